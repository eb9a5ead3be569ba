#pragma once

// Runs the whole game; returns the process exit code.
int GameMain();

namespace KGE {
// The fatal-error hook: logs, closes the log and ends the process with exit code -1.
[[noreturn]] void CriticalErrorHandler(const char* text, const char* file, int line);
} // namespace KGE
