/*
 * Keeps what the program learns at start-up (command line, desktop size, the executable's path)
 * and wraps the platform layer's clocks, folders, user name and thread calls for its callers. The
 * start-up values sit in plain statics without a lock, so they have to be set before other threads
 * read them. SetDesktopSizeQuery must come before InitTimerAndScreen, which calls the query once
 * and stores the result for the getters. The executable's name and folder are worked out on first
 * request and cached.
 */
#include "KSL/core/crSystem.h"

#include "platform/sys/sysClock.h"
#include "platform/sys/sysFolders.h"
#include "platform/sys/sysThread.h"

#include <cstring>

namespace KSL {

namespace {
std::string s_cmdLine;
DesktopSizeQuery s_desktopSizeQuery = nullptr;
int s_desktopWidth = 0;
int s_desktopHeight = 0;
} // namespace

void SetCmdLine(const char* commandLine)
{
    s_cmdLine = commandLine ? commandLine : "";
}

void SetDesktopSizeQuery(DesktopSizeQuery query)
{
    s_desktopSizeQuery = query;
}

void InitTimerAndScreen()
{
    // Zeroed first, so a run without a query, or with one that leaves its arguments alone, reports
    // 0 x 0.
    s_desktopWidth = s_desktopHeight = 0;
    if (s_desktopSizeQuery)
        s_desktopSizeQuery(s_desktopWidth, s_desktopHeight);
}

const char* GetCmdLine()
{
    return s_cmdLine.c_str();
}
int GetInitialDesktopWidth()
{
    return s_desktopWidth;
}
int GetInitialDesktopHeight()
{
    return s_desktopHeight;
}

uint32_t GetPreciseTime()
{
    // Divided before narrowing: the cast keeps the low 32 bits, so the unsigned difference of two
    // readings stays right across a wrap.
    return uint32_t(plat::MonotonicNanoseconds() / 10000u);
}

uint32_t GetTimeMs()
{
    return uint32_t(plat::MonotonicNanoseconds() / 1000000u);
}

// Platform 2 goes by major and minor: 5.1 gives 8, 6.0 and later give 10. Platform 1 with major 4
// gives 1 to 4, where minors 10 to 89 are split by the low 16 bits of the build: 2221 gives 2,
// 2222 gives 3. Other combinations, such as platform 2 with 5.3, give 0.
int OSVersionCode(int platformId, int major, int minor, int build)
{
    if (platformId == 2) {
        if (major <= 3)
            return 5;
        if (major == 4)
            return minor == 0 ? 6 : 0;
        if (major == 5)
            return minor == 0 ? 7 : minor == 1 ? 8 : minor == 2 ? 9 : 0;
        return 10;
    }
    if (platformId == 1 && major == 4) {
        if (minor >= 90)
            return 4;
        if (minor < 10)
            return 1;
        return (build & 0xFFFF) < 2222 ? 2 : 3;
    }
    return 0;
}

int GetOSVersion()
{
    return OSVersionCode(2, 6, 0, 0);
}

bool IsWin9x()
{
    const int code = GetOSVersion();
    return code >= 1 && code <= 4;
}

std::string GetSpecialFolderPath(int csidl)
{
    switch (csidl) {
    case CSIDL_APPDATA: return plat::GetSpecialFolder(plat::SpecialFolder::AppData);
    case CSIDL_PERSONAL: return plat::GetSpecialFolder(plat::SpecialFolder::Documents);
    case CSIDL_MYPICTURES: return plat::GetSpecialFolder(plat::SpecialFolder::Pictures);
    default: return "";
    }
}

std::string GetUserName()
{
    const std::string name = plat::UserName();
    return name.empty() ? "UNKNOWN" : name;
}

std::string AnsiToUtf8(const char* text)
{
    return text ? text : "";
}

// A pair of backslashes is skipped as a unit, so three in a row become two backslashes and a '/'.
void ForwardSlashesInPlace(char* text)
{
    for (char* p = text; *p; ++p) {
        if (*p != '\\')
            continue;
        if (p[1] == '\\')
            ++p; // a doubled backslash stays as it is
        else
            *p = '/';
    }
}

void SetThreadName(const char* name)
{
    plat::SetCurrentThreadName(name);
}

bool IsDebuggerPresent()
{
    return plat::IsDebuggerPresent();
}

} // namespace KSL

namespace {

constexpr size_t kExecPathSize = 1024;

struct ExecPathCache {
    char buffer[kExecPathSize];
    bool valid = false;
};

// Fills the cache from the executable's path; `keepFolder` selects the folder (with its trailing
// '/') over the file name. Paths that do not fit are refused rather than cut.
const char* ComputeExecPath(ExecPathCache& cache, bool keepFolder)
{
    if (cache.valid)
        return cache.buffer;
    const std::string path = plat::ExecutablePath();
    const size_t slash = path.find_last_of('/');
    // On this and the next refusal `valid` stays false: the caller gets the buffer's initial text
    // and the next call tries again.
    if (path.empty() || slash == std::string::npos)
        return cache.buffer;
    const std::string part = keepFolder ? path.substr(0, slash + 1) : path.substr(slash + 1);
    if (part.size() >= kExecPathSize)
        return cache.buffer;
    memcpy(cache.buffer, part.c_str(), part.size() + 1);
    KSL::ForwardSlashesInPlace(cache.buffer);
    cache.valid = true;
    return cache.buffer;
}

ExecPathCache s_execFile{"GetExecFilename doesnt work in console builds"};
ExecPathCache s_execDir{"GetExecDirectory doesnt work in console builds"};

} // namespace

const char* GetExecFilename()
{
    return ComputeExecPath(s_execFile, false);
}

const char* GetExecDirectory()
{
    return ComputeExecPath(s_execDir, true);
}

std::string KSL::JoinCommandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i)
            line += ' ';
        // An empty argument is quoted too, since it would otherwise vanish between two blanks.
        const bool quote = strchr(argv[i], ' ') || strchr(argv[i], '\t') || !*argv[i];
        if (quote)
            line += '"';
        line += argv[i];
        if (quote)
            line += '"';
    }
    return line;
}
