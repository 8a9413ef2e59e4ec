// The type of an audio file by what it holds: the first bytes of each type
// the library reads.
#pragma once

#include <cstdint>
#include <string>

// The type code (SX_OUTPUT_*) of the format path's content starts with; -1
// when it is none of them or cannot be read.
int contentTypeOf(const std::string& path);
// For a RIFF WAVE file whose data chunk says more bytes than the file holds
// (a copy cut short): the duration the chunk says. 0 for any other file.
uint64_t declaredWavMs(const std::string& path);
// The type's name for a user: "Ogg Vorbis".
std::string typeTitle(int type);
