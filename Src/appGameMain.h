#pragma once

#include <cstdint>

// How long a quit asked for by a signal may take before the process is ended. The sanitizers
// slow the teardown of a quit (threads joined, pools and files let go) several times over.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kQuitGraceMs = 8000;
#else
constexpr uint32_t kQuitGraceMs = 3000;
#endif

// Runs the whole game; returns the process exit code.
int GameMain();
