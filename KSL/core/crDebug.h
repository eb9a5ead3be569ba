#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace KSL {

// One output category of debug messages. Callers test `enabled` before they format anything, so a
// disabled category costs one byte read; the console switches categories while other threads log,
// hence the atomic.
struct DebugCategory {
    enum : uint32_t { kToConsole = 2, kToDebugger = 4, kAll = 0x0FFFFFFF };

    DebugCategory(uint32_t flags, const char* name);
    ~DebugCategory(); // unlinks, so categories with a shorter life than the program are allowed
    DebugCategory(const DebugCategory&) = delete;
    DebugCategory& operator=(const DebugCategory&) = delete;

    uint32_t flags;
    std::atomic<bool> enabled;
    const char* name;
    DebugCategory* next;
};

// Head of the list of every category; the last one registered comes first.
extern DebugCategory* g_DebugCategories;

// The categories of the system library.
extern DebugCategory g_catAssert, g_catDebug, g_catSystem, g_catVersion, g_catFsPool, g_catMemDbgAlloc, g_catAllocStats,
    g_catSnd, g_catLocCat, g_catCore;

struct CPUInfo {
    char vendor[17];
    char name[49];
    uint32_t mhz;
};
CPUInfo* GetCPUInfo(CPUInfo* out);
std::string GetCPUName(const CPUInfo& info);

namespace Debug {

using MessageHook = void (*)(const char* text, const char* file, int line);
using ConsoleSink = void (*)(const char* text);

void SetSourceLocation(const char* file, int line);
const char* GetSourceFile();
int GetSourceLine();

void Printf(DebugCategory* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ErrorPrintf(DebugCategory* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A fatal message: logged, then handed to the message hook, which normally ends the program.
void Message(const char* format, ...) __attribute__((format(printf, 1, 2)));

MessageHook SetMessageHook(MessageHook hook);
// The game console's outputs: `plain` for ordinary messages, `locked` for errors (it takes the game
// lock itself). Installed by the application; until then console echoes are dropped.
void SetConsoleSinks(ConsoleSink plain, ConsoleSink locked);

DebugCategory* FindCategory(const char* name);
void EnableCategory(const char* name, bool enabled);
bool IsErrorRaised();

// Copy of messages to the debugger output ("config.OutputDebugString").
void SetOutputDebugString(bool on);
bool GetOutputDebugString();

// Opens this run's log in `logFolder` (which ends with '/') and writes the system report.
// Returns false when no log folder could be created; messages then reach only the debugger output.
bool Init(const char* logFolder, const char* minidumpPath, const char* crashFolder);
void WriteLog(const char* text, bool toDebugger);
void FlushLog();
// For the crash handler only: never waits and never allocates. What the log buffer holds is written
// first when its lock is free; then the text goes straight to the file.
void WriteLogFromCrash(const char* text, size_t length);
void Done();
void WriteSystemInfo(const char* executablePath);
void PruneOldLogs();

// Paths of the log state, read by the crash report and set by the debug configuration.
const char* GetLogFolder();
const char* GetLogPath();
const char* GetMinidumpPath();
const char* GetCrashFolder();
const char* GetMapFolder();
const char* GetMapFile();
void SetMinidumpPath(const char* path);
void SetCrashFolder(const char* path);
void SetMapFolder(const char* path);
void SetMapFile(const char* path);
uint32_t GetLinkTimestamp();
uint32_t GetStartTickCount();

constexpr int kKeptLogs = 20;

} // namespace Debug
} // namespace KSL

// Message sites: test the category, record the location, then format.
#define KSL_PRINTF(category, ...) \
    do { \
        if ((category).enabled) { \
            ::KSL::Debug::SetSourceLocation(__FILE__, __LINE__); \
            ::KSL::Debug::Printf(&(category), __VA_ARGS__); \
        } \
    } while (0)

#define KSL_ERROR(category, ...) \
    do { \
        if ((category).enabled) { \
            ::KSL::Debug::SetSourceLocation(__FILE__, __LINE__); \
            ::KSL::Debug::ErrorPrintf(&(category), __VA_ARGS__); \
        } \
    } while (0)

#define KSL_FATAL(...) \
    do { \
        ::KSL::Debug::SetSourceLocation(__FILE__, __LINE__); \
        ::KSL::Debug::Message(__VA_ARGS__); \
    } while (0)
