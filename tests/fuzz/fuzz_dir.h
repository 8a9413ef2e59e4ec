// The temporary folder of one fuzz process: each input is written to a file
// in it, and a target checks what its code left there.
#pragma once

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class FuzzDir {
  public:
    FuzzDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/sxfuzz.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = buffer.data();
    }
    ~FuzzDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FuzzDir(const FuzzDir&) = delete;
    FuzzDir& operator=(const FuzzDir&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Writes the bytes as the file `name` (replacing it) and returns its path.
    std::string write(const std::string& name, const uint8_t* data, size_t size) const {
        const std::string path = file(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::abort();
        }
        return path;
    }

    std::vector<uint8_t> read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Aborts when the file `name` no longer holds exactly these bytes.
    void expectUnchanged(const std::string& name, const uint8_t* data, size_t size,
                         const char* what) const {
        const std::vector<uint8_t> now = read(name);
        if (now.size() != size || !std::equal(now.begin(), now.end(), data)) {
            std::fprintf(stderr, "ERROR: %s changed the file (%zu bytes, now %zu)\n", what, size,
                         now.size());
            std::abort();
        }
    }

    // Aborts when anything but these names is in the folder (a temporary
    // file left behind).
    void expectOnly(const std::vector<std::string>& names, const char* what) const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            const std::string name = entry.path().filename().string();
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                std::fprintf(stderr, "ERROR: %s left %s behind\n", what, name.c_str());
                std::abort();
            }
        }
    }

  private:
    std::string path_;
};
