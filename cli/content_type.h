// The type of an audio file by what it holds (the library's sniffer), and
// the link that lets the library, which goes by the name, read it so.
#pragma once

#include <cstdint>
#include <string>

// The type code (SX_OUTPUT_*) that path's content shows; -1 when it shows
// none or cannot be read.
int contentTypeOf(const std::string& path);
// The type path is read as: what it holds, else what its name says; -1 when
// neither tells. A name that says another type than the content adds a
// warning to *warning.
int readTypeOf(const std::string& path, std::string* warning);
// Links path (as an absolute path) under the name link, in a private folder,
// for a name the library reads as the type: "" or why it cannot.
std::string linkInput(const std::string& path, const std::string& link);
// For a RIFF WAVE file whose data chunk says more bytes than the file holds
// (a copy cut short): the duration the chunk says. 0 for any other file.
uint64_t declaredWavMs(const std::string& path);
// The type's name for a user: "Ogg Vorbis".
std::string typeTitle(int type);
