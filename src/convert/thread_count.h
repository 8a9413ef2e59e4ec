// The threads one conversion may use: the host's setting, kept for the
// process, and the count it stands for, fixed at the start of a conversion.
#pragma once

#include <cstdint>

// The most threads a conversion uses, whatever the setting asks.
constexpr uint32_t kMaxConversionThreads = 256;

// Stores the setting: 0 all cores, n that many (up to kMaxConversionThreads).
// False, keeping the old one, for a negative n.
bool setThreadSetting(int32_t n);
// The setting as stored; 1 until the host sets one.
int32_t threadSetting();
// The threads the setting stands for on this machine: at least 1.
uint32_t threadsFor(int32_t setting);
