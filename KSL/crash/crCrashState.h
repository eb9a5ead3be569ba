#pragma once
// State the crash handler's files share; prepared before any crash, so the handler never allocates.
#include <cstddef>

namespace KSL {
namespace Debug {

struct CrashPaths {
    char log[1024];     // the log, after its move
    char dump[1024];    // the dump, after its move
    char logCopy[1024]; // the crash folder's copy of the log
};

CrashPaths& CrashFilePaths();
// The user name for crash file names, read when the first guard is set up.
const char* CrashUserName();
void PrepareCrashState();

} // namespace Debug
} // namespace KSL
