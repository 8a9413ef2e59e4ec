// Whether a NAS server is there to answer, asked before libout123's nas
// module is tried: with no server, libaudio tries its connection six times,
// a second apart, before it gives up.
#pragma once

#include <string>

// True when the NAS server that libaudio would connect to for `device` (the
// module's device; empty: AUDIOSERVER, else DISPLAY, else ":0") refuses one
// connection or does not take it within a quarter of a second. False when
// it takes it, and for names libaudio refuses at once by itself.
bool nasServerUnreachable(const std::string& device);
