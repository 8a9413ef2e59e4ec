// What the targets over the library's exports share: they call only what
// sxconvert.h declares, as a host does, on files in a FuzzDir.
#pragma once

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_dir.h"
#include "sxconvert.h"

namespace fuzz {

inline void check(bool condition, const char* what, const std::string& file) {
    if (!condition) {
        std::fprintf(stderr, "ERROR: %s: %s\n", file.c_str(), what);
        std::abort();
    }
}

// Removes a file at the end of its scope: the next input may be of another
// type, under another name.
class Removed {
  public:
    explicit Removed(std::string path) : path_(std::move(path)) {}
    ~Removed() { std::remove(path_.c_str()); }
    Removed(const Removed&) = delete;
    Removed& operator=(const Removed&) = delete;

  private:
    std::string path_;
};

// The paths here are ASCII (TMPDIR and fixed names).
inline std::u16string utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

inline std::string utf8(const SXCHAR* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return out;
}

// A file past this size ends the run as a finding (libFuzzer reports
// SIGXFSZ): no input of a few kilobytes may write more.
inline void limitFileSize() {
    constexpr rlim_t kLimit = rlim_t{256} << 20;
    const rlimit limit{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Loads the MP3 encoder beside the library and keeps it. A conversion to MP3
// loads it and unloads it at the end; libFuzzer reads the coverage counters of
// every instrumented module it saw loaded after each input, so an encoder
// loaded again at another address leaves it reading unmapped memory (a SEGV
// in libFuzzer that no input shows when replayed alone). Held here, every
// load finds the encoder where it was.
inline void keepEncoderLoaded() {
    Dl_info library{};
    const auto anchor = reinterpret_cast<const void*>(&SXConvertFile);
    check(dladdr(anchor, &library) != 0 && library.dli_fname != nullptr,
          "the library's file is not known", "libsxconvert");
    std::string path = library.dli_fname;
    path.erase(path.find_last_of('/') + 1);
    path += "lame_enc.so";
    check(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) != nullptr,
          "the MP3 encoder cannot be loaded", path);
}

// The type a conversion gives the input, by its name, as a host asks for it.
inline int32_t probedType(const std::string& path, SXInputInfo* info) {
    *info = SXInputInfo{};
    info->structSize = sizeof(SXInputInfo);
    const std::u16string name = utf16(path);
    return SXGetInputInfo(name.c_str(), info) == 0 ? info->inputType : SX_INPUT_UNKNOWN;
}

// Converts in to out (names in dir) with the request; checks what every
// conversion must leave: the input as it was, no temporary file, an output
// only on success and a failure code otherwise. Returns SXConvertFile's result.
inline int32_t convertChecked(const FuzzDir& dir, const std::string& in, const std::string& out,
                              ConvertParams params, const uint8_t* data, size_t size) {
    const std::u16string input = utf16(dir.file(in));
    const std::u16string output = utf16(dir.file(out));
    params.inputName = input.c_str();
    params.outputName = output.c_str();
    const int32_t result = SXConvertFile(&params, nullptr);
    check(params.outputName == output.c_str(), "the output name was not restored", in);
    dir.expectUnchanged(in, data, size, "the conversion");
    if (result == -1) {
        check(SXGetLastError() != 0, "a failed conversion gives no code", in);
        SXCHAR text[200];
        check(SXFormatError(SXGetLastError(), text, 200) > 0, "a failure code has no text", in);
        dir.expectOnly({in}, "a failed conversion");
    } else {
        check(result == 0, "an uncancelled conversion returns neither 0 nor -1", in);
        dir.expectOnly({in, out}, "a conversion");
        check(!dir.read(out).empty(), "a conversion wrote an empty output", in);
    }
    return result;
}

}  // namespace fuzz
