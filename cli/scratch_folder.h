// A private folder under the system's temporary folder for the files a run
// of the tool needs beside the user's: standard input saved to a file, an
// output to be copied to standard output, a link that gives an input the
// name the library reads. Removed with its contents when the object goes.
#pragma once

#include <string>

class ScratchFolder {
  public:
    ScratchFolder() = default;
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Makes the folder on first use; false with *error set when it cannot.
    bool make(std::string* error);
    // The path of name inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Copies everything from one descriptor to another. Stops early, returning
// false, when stopped() becomes true or a read or write fails (*error says which).
bool copyStream(int from, int to, bool (*stopped)(), std::string* error);
