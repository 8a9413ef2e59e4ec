// Where the loaded program or library files are, for finding the files
// installed beside them.
#pragma once

#include <string>

// The folder of the loaded file (program or shared library) that holds
// address, with its final '/'; "" when it cannot be told.
std::string moduleFolder(const void* address);

// The folder that holds the library file `name` beside a library in folder:
// its "sxconvert/" subfolder when the file is there (the installed layout),
// else folder itself (the build's layout). Both with their final '/'.
std::string encoderFolderBeside(const std::string& folder, const char* name);
