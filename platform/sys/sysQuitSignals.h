#pragma once
#include <cstdint>

namespace plat {

// SIGTERM and SIGINT ask the program to quit. The first one calls `onQuit` with the signal on a
// thread of the watch's own; a second one, or a quit that has not ended the process `graceMs` after the first,
// calls `onForcedEnd` with the signal there and ends the process with status 128 + the signal's
// number. `onForcedEnd` gets two seconds: a callback that hangs itself cannot keep the process alive.
// Installed once per process, before any library that would otherwise install its own handlers
// for these signals (such libraries leave handlers alone that are already installed).
bool WatchQuitSignals(void (*onQuit)(int signal), void (*onForcedEnd)(int signal), uint32_t graceMs);

} // namespace plat
