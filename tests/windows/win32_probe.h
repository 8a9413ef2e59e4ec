// What the Windows tests ask of the system directly, with plain types, so
// the tests need not see <windows.h> beside the library's own names.
#pragma once

#include <string>
#include <vector>

namespace win32probe {

unsigned codePage();               // GetACP
std::u16string temporaryFolder();  // GetTempPathW, with its final '\'
bool makeFolder(const std::u16string& path);
void removeFolder(const std::u16string& path);
void removeFile(const std::u16string& path);
bool exists(const std::u16string& path);
// The names FindFirstFileW and FindNextFileW give for folder\*, in order.
std::vector<std::u16string> list(const std::u16string& folder);

}  // namespace win32probe
