// Copies the pages of an Ogg file, renumbering those of one logical stream.
#pragma once

#include <cstdint>

#include "util/file_wrapper.h"

// Copies `from`, from `offset` to its end, to the current position of `to`.
// Without a shift the bytes are copied as they are. With one, the pages of
// stream `serial` up to and including its last page (the one flagged
// end-of-stream) get `sequenceShift` added to their sequence numbers and a
// fresh checksum. What was damaged already is copied as it is: a page whose
// checksum is wrong (it is not given a valid one), bytes between pages, a
// page cut by the end of the file. Pages of other streams, and whatever
// follows the end-of-stream page, go through unchanged. False when a read or
// a write fails.
bool copyOggPages(FileWrapper& from, uint64_t offset, FileWrapper& to, uint32_t serial,
                  int64_t sequenceShift);
