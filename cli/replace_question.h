// Whether a command may replace a file that exists: -y replaces it, -n keeps
// it; without either a terminal asks, and any other run refuses.
#pragma once

#include <string>

enum class Overwrite { Go, Skip, Refuse, Declined };

// stdinTaken: standard input carries data, so nothing can be asked on it.
Overwrite replaceDecision(const std::string& path, bool overwrite, bool noClobber, bool stdinTaken);
