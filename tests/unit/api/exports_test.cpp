// The built library exports exactly the public functions, by name.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "test_support.h"

namespace {

// Every function of the library's interface that is built, one a line.
// clang-format off
const std::set<std::string> kExports = {
    "FillWaveFormatEx",
    "FillWaveHeader",
    "SXConvertFile",
    "SXGetInputInfo",
    "SXDetectInputType",
    "SXGetFormatInfo",
    "GetFileStatus",
    "Pause",
    "Cancel",
    "SXSetThreadCount",
    "SXJobCreate",
    "SXJobRun",
    "SXJobStatus",
    "SXJobPause",
    "SXJobCancel",
    "SXJobLastError",
    "SXJobFree",
    "ReadWriteOggTags",
    "ReadWriteTags",
    "ReadWritePicture",
    "ReleaseMemory",
    "SXReadTagList",
    "SXWriteTagList",
    "SXFreeTagList",
    "SXGetLastError",
    "SXFormatError",
    "SXGetErrorCategory",
    "SXSetMessageHandler",
    "SXMeasureLoudness",
    "SXWriteLoudnessTags",
    "SXSetLoudnessTarget",
};
// clang-format on

std::set<std::string> definedDynamicSymbols(const std::vector<uint8_t>& image) {
    std::set<std::string> names;
    // Too short an image gives an empty set, which then fails the comparison, instead of a read
    // past the end.
    if (image.size() < sizeof(Elf64_Ehdr)) {
        return names;
    }
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    for (int i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        // Headers and symbols are copied out, since the byte buffer promises no alignment for
        // these structs.
        std::memcpy(&section, image.data() + header.e_shoff + i * sizeof(Elf64_Shdr),
                    sizeof section);
        // The dynamic symbol table is the one the loader uses, and it stays when a library is
        // stripped.
        if (section.sh_type != SHT_DYNSYM) {
            continue;
        }
        Elf64_Shdr strings;
        // For a symbol table, sh_link is the index of the section that holds its names.
        std::memcpy(&strings, image.data() + header.e_shoff + section.sh_link * sizeof(Elf64_Shdr),
                    sizeof strings);
        for (size_t off = 0; off + sizeof(Elf64_Sym) <= section.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + off, sizeof symbol);
            const int bind = ELF64_ST_BIND(symbol.st_info);
            // Undefined entries are what the library imports from others, and local ones cannot be
            // linked to. Weak symbols count as exports, because inline functions and templates
            // that leak out of C++ code are usually weak.
            if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) {
                continue;
            }
            names.insert(
                reinterpret_cast<const char*>(image.data() + strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

TEST(Exports, ExactlyThePublicFunctions) {
    const std::string path = sxtest::libDir() + "/libsxconvert.so";
    const std::set<std::string> found = definedDynamicSymbols(sxtest::readFile(path));
    // The sets must be equal, so a leaked symbol fails the test just as a missing function does.
    EXPECT_EQ(found, kExports);

    // RTLD_NOW resolves the functions at load time, so an import that cannot be found fails here
    // and not at a later call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : kExports) {
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    }
    dlclose(library);
}

}  // namespace
