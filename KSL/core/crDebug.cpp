/*
 * Formats diagnostic text and sends it to the debugger, to a buffered log file and to optional
 * console sinks or a message hook. Printf, ErrorPrintf and Message all pass their text to
 * WriteLog, which collects it in the one LogState under its lock and writes it out at the end of a
 * line. Init settles the folders, prunes old logs, opens the new file and records the system data;
 * Done writes the closing lines and closes the file. Text logged outside that span still reaches
 * the debugger, but is not kept for the file.
 */
#include "KSL/core/crDebug.h"
#include "KSL/core/crDebugHook.h"

#include "KSL/core/crSystem.h"
#include "platform/sys/sysClock.h"
#include "platform/sys/sysFolders.h"
#include "platform/sys/sysInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace KSL {

// Constant-initialised to null, so categories constructed during static initialisation can link
// themselves in, whatever their order.
DebugCategory* g_DebugCategories = nullptr;

DebugCategory::DebugCategory(uint32_t flags_, const char* name_)
    : flags(flags_), enabled(true), name(name_), next(g_DebugCategories)
{
    g_DebugCategories = this;
}

DebugCategory::~DebugCategory()
{
    // Walks the links rather than the nodes, so that removing the head needs no case of its own.
    for (DebugCategory** link = &g_DebugCategories; *link; link = &(*link)->next)
        if (*link == this) {
            *link = next;
            return;
        }
}

DebugCategory g_catAssert(5, "Assert");
DebugCategory g_catDebug(5, "Debug");
DebugCategory g_catSystem(5, "System");
DebugCategory g_catVersion(5, "Version");
DebugCategory g_catFsPool(5, "fsPool");
DebugCategory g_catMemDbgAlloc(5, "memDbgAlloc");
DebugCategory g_catAllocStats(5, "AllocStats");
DebugCategory g_catSnd(DebugCategory::kAll, "snd");
DebugCategory g_catLocCat(5, "LocCat");
DebugCategory g_catCore(1, "Core");

CPUInfo* GetCPUInfo(CPUInfo* out)
{
    memset(out, 0, sizeof *out);
    const plat::CpuDescription cpu = plat::DescribeCpu();
    snprintf(out->vendor, sizeof out->vendor, "%s", cpu.vendor.c_str());
    snprintf(out->name, sizeof out->name, "%s", cpu.name.c_str());
    out->mhz = cpu.mhz;
    return out;
}

std::string GetCPUName(const CPUInfo& info)
{
    // The processor's own name wins; the vendor id serves only when that name is empty.
    if (info.name[0])
        return info.name;
    const char* vendor = "Unknown processor";
    const char* model = "";
    if (strcasecmp(info.vendor, "AuthenticAMD") == 0)
        vendor = "AMD", model = "unknown family and model";
    else if (strcasecmp(info.vendor, "CyrixInstead") == 0)
        vendor = "Cyrix", model = "unknown family and model";
    else if (strcasecmp(info.vendor, "GenuineIntel") == 0)
        vendor = "Intel", model = "unknown family and model";
    return std::string(vendor) + " " + model;
}

namespace Debug {

namespace {

constexpr size_t kPathSize = 1024;
constexpr size_t kLogBufferSize = 65536;
constexpr size_t kPrintfSize = 16280;
constexpr size_t kErrorSize = 2048;

// The process-wide log: the open file, the text waiting for it and the paths the crash report
// uses. The first `used` bytes of `buffer` are pending; a `file` of -1 means no log is open.
struct LogState {
    std::mutex lock;           // keeps the buffer and the file consistent between threads
    std::atomic<int> file{-1}; // the crash path reads it without the lock
    char path[kPathSize] = "";
    char logFolder[kPathSize] = "";
    char minidumpPath[kPathSize] = "";
    char crashFolder[kPathSize] = "";
    char mapFolder[kPathSize] = "";
    char mapFile[kPathSize] = "";
    uint32_t linkTimestamp = 0;
    char buffer[kLogBufferSize];
    size_t used = 0;
};

LogState& Log()
{
    static LogState* state = new LogState; // outlives every static destructor that may log
    return *state;
}

const uint32_t s_startTicks = plat::TickCount();
// Kept per thread, so that a message carries the location set by its own thread and not by another
// one.
thread_local const char* t_sourceFile = "DEBUG";
thread_local int t_sourceLine = 0;
std::atomic<bool> s_toDebugger{true};
// Set by the first ErrorPrintf; nothing here clears it again.
std::atomic<bool> s_errorRaised{false};
std::atomic<MessageHook> s_messageHook{nullptr};
// True when the message hook writes the log itself, so that Message must not do so too.
std::atomic<bool> s_hookLogs{false};
std::atomic<ConsoleSink> s_consolePlain{nullptr};
std::atomic<ConsoleSink> s_consoleLocked{nullptr};

void SetPath(char* target, const char* value)
{
    // Null is stored as an empty string, and a longer value is cut to 1023 characters. The target
    // must have room for kPathSize bytes.
    snprintf(target, kPathSize, "%s", value ? value : "");
}

void WriteAll(int file, const char* data, size_t size)
{
    while (size) {
        const ssize_t n = write(file, data, size);
        if (n <= 0)
            return; // a failing write loses this buffer; the log is best effort
        // write may take only part of the data; the loop goes on with the rest.
        data += n;
        size -= size_t(n);
    }
}

// The caller holds the log's lock. Without an open file the pending text is dropped.
void FlushBufferLocked(LogState& log)
{
    if (log.file >= 0 && log.used)
        WriteAll(log.file, log.buffer, log.used);
    log.used = 0;
}

// Creates the folder and each missing parent. An empty path, or one made only of slashes, counts
// as present.
bool MakeFolder(const char* folder)
{
    std::string path = folder;
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    if (path.empty())
        return true;
    // Searching from index 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    // EEXIST is also what mkdir reports when a plain file has the name, so the final path must
    // prove to be a folder.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creation time where the file system keeps one, else the last change.
int64_t CreationTime(const std::string& path)
{
    struct statx st;
    // A file that cannot be queried gets time 0 and so sorts as the oldest in PruneOldLogs.
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0)
        return 0;
    const statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Opens a new log file at `name`; when a file of that name exists, tries "name-1.log", "name-2.log"...
int CreateLogFile(char* name)
{
    // O_EXCL makes the call fail on an existing file, so an earlier log, or one another process
    // has just made, is never written over.
    int file = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file >= 0 || errno != EEXIST)
        return file;
    // Cuts off the four characters of ".log", so `name` must end in it. It must also be a buffer
    // of kPathSize bytes, because the name finally chosen is written back to it.
    const std::string base(name, strlen(name) - 4);
    for (unsigned n = 1; n < 1000; ++n) {
        char candidate[kPathSize];
        snprintf(candidate, sizeof candidate, "%s-%u%s", base.c_str(), n, ".log");
        file = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (file >= 0) {
            SetPath(name, candidate);
            return file;
        }
        // Another number helps only against a name already taken; any other error would come back
        // each time.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void FormatCtime(int64_t seconds, char* out, size_t size)
{
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const plat::LocalTime t = plat::ToLocalTime(seconds);
    // The month counts from 1: (1 + 11) % 12 = 0 picks "Jan" and (12 + 11) % 12 = 11 picks "Dec".
    snprintf(out, size, "%s %s %02d %02d:%02d:%02d %d", days[t.dayOfWeek % 7], months[(t.month + 11) % 12], t.day,
             t.hour, t.minute, t.second, t.year);
}

} // namespace

void SetSourceLocation(const char* file, int line)
{
    // Only the pointer is kept, so the string must outlive every later message of this thread; a
    // literal does.
    t_sourceFile = file;
    t_sourceLine = line;
}

const char* GetSourceFile()
{
    return t_sourceFile;
}
int GetSourceLine()
{
    return t_sourceLine;
}

// Does not look at the category's `enabled`; WriteSystemInfo and Done test it before they call.
void Printf(DebugCategory* category, const char* format, ...)
{
    char text[kPrintfSize + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, kPrintfSize, format, args);
    va_end(args);
    // Measured on the buffer because vsnprintf returns the length the uncut text would have had.
    const size_t length = strlen(text);
    // The longest text is 16279 characters, which puts the newline at index 16279 and the null at
    // 16280, the last element.
    if (length == 0 || text[length - 1] != '\n') {
        text[length] = '\n';
        text[length + 1] = 0;
    }
    WriteLog(text, (category->flags & DebugCategory::kToDebugger) != 0);
    if (category->flags & DebugCategory::kToConsole)
        if (ConsoleSink sink = s_consolePlain.load())
            sink(text);
}

void ErrorPrintf(DebugCategory* category, const char* format, ...)
{
    // The category name goes into the format, so any '%' in it must print as itself.
    std::string name;
    for (const char* p = category->name; *p; ++p)
        name += *p == '%' ? std::string("%%") : std::string(1, *p);
    std::string newFormat;
    // A format that begins with a source location keeps it in front of the tag. Both conversions
    // stay first, so the arguments still match them.
    if (strncmp(format, "%s(%d)", 6) == 0)
        newFormat = "%s(%d): [" + name + " Error] " + (format + 6);
    else
        newFormat = "[" + name + " Error] " + format;
    // The tag is already in the string, so back() has a character to read even when the format is
    // empty.
    if (newFormat.back() != '\n')
        newFormat += '\n';

    char text[kErrorSize];
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(text, sizeof text, newFormat.c_str(), args);
#pragma GCC diagnostic pop
    va_end(args);
    WriteLog(text, (category->flags & DebugCategory::kToDebugger) != 0);
    s_errorRaised.store(true);
    if (category->flags & DebugCategory::kToConsole)
        if (ConsoleSink sink = s_consoleLocked.load())
            sink(text);
}

void Message(const char* format, ...)
{
    char text[kErrorSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Loaded once, so that the pointer tested is the one called even if another thread replaces
    // the hook meanwhile.
    MessageHook hook = s_messageHook.load();
    if (!hook || !s_hookLogs.load()) {
        WriteLog(text, true);
        // What the hook shows next begins a line of its own.
        if (text[0] && text[strlen(text) - 1] != '\n')
            WriteLog("\n", true);
    }
    if (hook)
        hook(text, t_sourceFile, t_sourceLine);
}

MessageHook SetMessageHook(MessageHook hook)
{
    // Returns the previous hook, so that the caller can put it back later.
    return s_messageHook.exchange(hook);
}

void SetMessageHookLogs(bool hookLogs)
{
    s_hookLogs.store(hookLogs);
}

void SetConsoleSinks(ConsoleSink plain, ConsoleSink locked)
{
    s_consolePlain.store(plain);
    s_consoleLocked.store(locked);
}

DebugCategory* FindCategory(const char* name)
{
    // The match is case-sensitive. New categories go to the front of the list, so of two with the
    // same name the one constructed last is found.
    for (DebugCategory* category = g_DebugCategories; category; category = category->next)
        if (strcmp(category->name, name) == 0)
            return category;
    return nullptr;
}

void EnableCategory(const char* name, bool enabled)
{
    // An unknown name is ignored.
    if (DebugCategory* category = FindCategory(name))
        category->enabled = enabled;
}

bool IsErrorRaised()
{
    return s_errorRaised.load();
}
void SetOutputDebugString(bool on)
{
    s_toDebugger.store(on);
}
bool GetOutputDebugString()
{
    return s_toDebugger.load();
}

void WriteLog(const char* text, bool toDebugger)
{
    // Comes before the lock and the file test, so the debugger gets text even when no log is open.
    if (toDebugger && s_toDebugger.load())
        plat::DebuggerOutput(text);
    LogState& log = Log();
    std::lock_guard<std::mutex> lock(log.lock);
    if (log.file < 0)
        return;
    const size_t length = strlen(text);
    // Makes room first: with 65000 bytes pending, a text of 1000 would end at 66000, past the
    // 65536 available.
    if (log.used + length > kLogBufferSize)
        FlushBufferLocked(log);
    // Text that could not fit even an empty buffer goes straight to the file. The flush above has
    // run in this case, so the order is kept.
    if (length > kLogBufferSize) {
        WriteAll(log.file, text, length);
        return;
    }
    memcpy(log.buffer + log.used, text, length);
    log.used += length;
    // Whole lines go to the file at once, so that the log can be followed while the game runs and
    // keeps every finished line when the process is killed; a line still being built waits for its end.
    if (length && text[length - 1] == '\n')
        FlushBufferLocked(log);
}

void WriteLogFromCrash(const char* text, size_t length)
{
    LogState& log = Log();
    // A thread stopped in the middle of logging may still hold the lock, and waiting for it could
    // hang the crash path. If the lock is not free, the pending text is left out and only `text`
    // is written.
    if (log.lock.try_lock()) {
        FlushBufferLocked(log);
        log.lock.unlock();
    }
    if (log.file >= 0)
        WriteAll(log.file, text, length);
}

void FlushLog()
{
    LogState& log = Log();
    std::lock_guard<std::mutex> lock(log.lock);
    FlushBufferLocked(log);
    if (log.file >= 0)
        fdatasync(log.file);
}

void PruneOldLogs()
{
    const std::string folder = GetLogFolder();
    // An empty folder means the current one, which agrees with the bare file names built below.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    std::vector<std::pair<int64_t, std::string>> logs;
    while (dirent* entry = readdir(dir)) {
        const size_t length = strlen(entry->d_name);
        // The length test comes first because the comparison reads from four characters before the
        // end.
        if (length < 4 || strcmp(entry->d_name + length - 4, ".log") != 0)
            continue;
        // Joined without a separator, so a log folder that is not empty must end in a slash.
        const std::string path = folder + entry->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            logs.emplace_back(CreationTime(path), path);
    }
    closedir(dir);
    if (logs.size() <= size_t(kKeptLogs))
        return;
    // Pairs sort by time, then by path, which puts the oldest logs first and settles equal times.
    std::sort(logs.begin(), logs.end());
    // With two logs more than kKeptLogs, indices 0 and 1 are removed. Adding on the left avoids an
    // unsigned subtraction.
    for (size_t i = 0; i + kKeptLogs < logs.size(); ++i)
        unlink(logs[i].second.c_str());
}

// Returns false only when neither the requested folder nor its fallback can be made. A log file
// that cannot be opened is not a failure: text for it is dropped.
bool Init(const char* logFolder, const char* minidumpPath, const char* crashFolder)
{
    LogState& log = Log();
    {
        std::lock_guard<std::mutex> lock(log.lock);
        SetPath(log.logFolder, logFolder);
        SetPath(log.minidumpPath, minidumpPath);
        SetPath(log.crashFolder, crashFolder);
        log.path[0] = 0;
        log.used = 0;
    }
    if (!MakeFolder(log.logFolder)) {
        // The whole requested path is placed below the temporary folder, not just its last part.
        const std::string fallback = plat::TempFolder() + log.logFolder;
        SetPath(log.logFolder, fallback.c_str());
        if (!MakeFolder(log.logFolder))
            return false;
    }
    // Needs the final log folder, and runs before the new file exists, so that file is not among
    // those counted.
    PruneOldLogs();

    const std::string executable = plat::ExecutablePath();
    // Must be set before the log's name and the system data are made, since both contain it.
    log.linkTimestamp = uint32_t(plat::BuildTimestamp());
    // The crash report looks for a symbol map named after the executable in its folder.
    const size_t slash = executable.find_last_of('/');
    // For "/opt/game/play.bin" the folder is "/opt/game/", with its slash, and the map file is
    // "play.map".
    const std::string exeFolder = slash == std::string::npos ? "" : executable.substr(0, slash + 1);
    std::string exeName = slash == std::string::npos ? executable : executable.substr(slash + 1);
    const size_t dot = exeName.find_last_of('.');
    exeName = (dot == std::string::npos ? exeName : exeName.substr(0, dot)) + ".map";
    SetPath(log.mapFolder, exeFolder.c_str());
    SetPath(log.mapFile, exeName.c_str());

    const plat::LocalTime now = plat::Now();
    char name[kPathSize];
    // The fields after the year are padded with zeros, so that names sort by time.
    snprintf(name, sizeof name, "%s%d%02d%02d-%02d.%02d.%02d-%08x.log", log.logFolder, now.year, now.month, now.day,
             now.hour, now.minute, now.second, log.linkTimestamp);
    const int file = CreateLogFile(name);
    {
        std::lock_guard<std::mutex> lock(log.lock);
        log.file = file;
        SetPath(log.path, file >= 0 ? name : "");
    }
    // Follows the assignment of the file, without which these lines would not reach the log.
    WriteSystemInfo(executable.c_str());
    return true;
}

void WriteSystemInfo(const char* executablePath)
{
    if (!g_catDebug.enabled)
        return;
    DebugCategory* cat = &g_catDebug;
    LogState& log = Log();
    char date[64];
    FormatCtime(int64_t(log.linkTimestamp), date, sizeof date);
    Printf(cat, "*** executable info\r\n");
    Printf(cat, "Name:          \t%s\r\n", executablePath);
    Printf(cat, "Timestamp:     \t%x\r\n", log.linkTimestamp);
    Printf(cat, "Date:          \t%s\r\n", date);
    Printf(cat, "\r\n");
    Printf(cat, "\r\n");

    CPUInfo cpu;
    const plat::MemoryStatus memory = plat::QueryMemory();
    const std::string dataFolder = GetSpecialFolderPath(CSIDL_APPDATA);
    // Without a log folder the free space of the root file system is reported.
    const char* diskFolder = log.logFolder[0] ? log.logFolder : "/";
    const uint64_t mb = 1u << 20;
    Printf(cat, "*** hardware info\r\n");
    Printf(cat, "CPU           \t%s\r\n", GetCPUName(*GetCPUInfo(&cpu)).c_str());
    Printf(cat, "CPU count     \t%d\r\n", plat::ProcessorCount());
    // Rounds up, so memory one byte above 1023 MB shows as 1024; the free disk space below rounds
    // down.
    Printf(cat, "Phys. Memory   \t%d MBytes\r\n", int((memory.totalPhysical + mb - 1) / mb));
    Printf(cat, "Memory In Use  \t%d%%\r\n", memory.loadPercent);
    Printf(cat, "Disk Free      \t%d MBytes\r\n", int(plat::FreeDiskBytes(diskFolder) / mb));
    Printf(cat, "\r\n");
    Printf(cat, "\r\n");

    const plat::OsDescription os = plat::DescribeOs();
    Printf(cat, "*** OS info\r\n");
    Printf(cat, "OS             \t%s\r\n", os.name.c_str());
    Printf(cat, "Version        \t%d.%d.%d %s\r\n", os.major, os.minor, os.patch, os.version.c_str());
    Printf(cat, "MyDocs folder: \t%s\r\n", GetSpecialFolderPath(CSIDL_PERSONAL).c_str());
    Printf(cat, "AppData folder:\t%s\r\n", dataFolder.c_str());
    Printf(cat, "\r\n");
    Printf(cat, "\r\n");

    Printf(cat, "*** Debug::Init()\r\n");
    Printf(cat, "Time           \t%u milliseconds\r\n", s_startTicks);
    Printf(cat, "\r\n");
    Printf(cat, "\r\n");
}

void Done()
{
    // The closing lines come before the lock is taken: Printf takes the same lock in WriteLog, and
    // std::mutex is not recursive.
    if (g_catDebug.enabled) {
        DebugCategory* cat = &g_catDebug;
        Printf(cat, "\r\n");
        Printf(cat, "\r\n");
        Printf(cat, "*** Debug::Done()\r\n");
        Printf(cat, "Time (ms)\t%u\r\n", plat::TickCount() - s_startTicks);
        Printf(cat, "\r\n");
        Printf(cat, "\r\n");
    }
    LogState& log = Log();
    std::lock_guard<std::mutex> lock(log.lock);
    if (log.file >= 0) {
        FlushBufferLocked(log);
        close(log.file);
        // Makes WriteLog drop later text and keeps a second Done from closing the descriptor
        // again.
        log.file = -1;
    }
}

const char* GetLogFolder()
{
    // Like the path getters below, returns a pointer into the log state. It stays valid until the
    // process ends, but its text changes in place when the path is set again.
    return Log().logFolder;
}
const char* GetLogPath()
{
    // Empty until Init has opened a file; Done leaves it set.
    return Log().path;
}
const char* GetMinidumpPath()
{
    return Log().minidumpPath;
}
const char* GetCrashFolder()
{
    return Log().crashFolder;
}
const char* GetMapFolder()
{
    return Log().mapFolder;
}
const char* GetMapFile()
{
    return Log().mapFile;
}
void SetMinidumpPath(const char* path)
{
    // Init overwrites this path and the three below, so a different value has to be set after it.
    SetPath(Log().minidumpPath, path);
}
void SetCrashFolder(const char* path)
{
    SetPath(Log().crashFolder, path);
}
void SetMapFolder(const char* path)
{
    SetPath(Log().mapFolder, path);
}
void SetMapFile(const char* path)
{
    SetPath(Log().mapFile, path);
}
uint32_t GetLinkTimestamp()
{
    // Zero until Init has read the build time.
    return Log().linkTimestamp;
}
uint32_t GetStartTickCount()
{
    return s_startTicks;
}

} // namespace Debug
} // namespace KSL
