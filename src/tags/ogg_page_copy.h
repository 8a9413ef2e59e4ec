// Copies the pages of an Ogg file, renumbering those of one logical stream.
#pragma once

#include <cstdint>

#include "util/file_wrapper.h"

// Copies `from`, from `offset` to its end, to the current position of `to`.
// The pages of stream `serial` up to and including its last page (the one
// flagged end-of-stream) get `sequenceShift` added to their sequence numbers
// and a fresh checksum; with a shift the old checksum must be right, so that a
// damaged page is not given a valid one. Pages of other streams go through
// unchanged. Whatever follows the end-of-stream page is copied as it is.
// False when something before that end is not a whole page (damaged or
// truncated input), a checksum is wrong, or a read or write fails.
bool copyOggPages(FileWrapper& from, uint64_t offset, FileWrapper& to, uint32_t serial,
                  int64_t sequenceShift);
