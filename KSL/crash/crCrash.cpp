/*
 * Turns a fatal signal into a written report and then ends the process. GuardedCall prepares the
 * state, guards the calling thread and runs the given function. On a fault OnCrash runs
 * ExceptionFilter, where the first faulting thread writes the report through PrintErrorInfo and
 * calls the crash hook, and then CrashHandler, which deals with the crash files and exits. Hooks
 * and switches are atomics, and the names are kept in fixed static buffers, so reading them during
 * a crash needs neither a lock nor the heap. The dump and the map file are handled under a fault
 * guard of their own.
 */
#include "KSL/crash/crCrash.h"
#include "KSL/crash/crMemoryLine.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crSystem.h"
#include "KSL/crash/crCrashState.h"
#include "KSL/crash/crParsemap.h"
#include "KSL/crash/crSymbolNames.h"
#include "platform/crash/crashDump.h"
#include "platform/crash/crashModules.h"
#include "platform/crash/crashSignals.h"
#include "platform/crash/crashText.h"
#include "platform/sys/sysClock.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace KSL {
namespace Debug {

namespace {

constexpr int kMaxFrames = 64;
constexpr uintptr_t kStackDumpBytes = 1024;
// How long a thread that faults while another reports waits before it ends the process itself.
constexpr uint32_t kSecondFaultWaitMs = 3000;

std::atomic<CrashHook> s_crashHook{nullptr};
std::atomic<CrashHook> s_scriptSection{nullptr};
std::atomic<bool> s_memoryDump{false};
// Set by the first fault; a later one finds it true and writes no second report.
std::atomic<bool> s_reportWritten{false};
std::atomic<bool> s_hookOnce{true};
char s_functionName[1024] = "";
char s_userName[256] = "UNKNOWN";
CrashPaths s_paths;

// The report's lines go to the log only while the "Debug" category is on.
void Line(const char* text)
{
    if (g_catDebug.enabled)
        WriteLogFromCrash(text, strlen(text));
}

void Line(const plat::CrashText& text)
{
    if (g_catDebug.enabled)
        WriteLogFromCrash(text.Text(), text.Length());
}

const char* FileNameOf(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A path where the map file is, or null: as configured, then inside the map folder.
const char* FindMapFile(char* buffer, size_t size)
{
    // Returns the configured name itself when it exists as given. The joined path is copied into
    // `buffer` because the CrashText holding it ends with this function; one that does not fit
    // counts as not found.
    const char* file = GetMapFile();
    struct stat st;
    if (file[0] && stat(file, &st) == 0)
        return file;
    plat::CrashText path;
    path.Add(GetMapFolder()).Add(file);
    if (!file[0] || path.Length() + 1 > size || stat(path.Text(), &st) != 0)
        return nullptr;
    memcpy(buffer, path.Text(), path.Length() + 1);
    return buffer;
}

// What the report's steps share. `info` must be set before a guarded step runs, since such a step
// receives nothing but a pointer to this record.
struct Report {
    const plat::CrashInfo* info;
    plat::StackFrame frames[kMaxFrames];
    int frameCount = 0;
    bool mapLoaded = false;
};

// One frame as a call line: from the map file when one was read, else from the program's symbols.
void FormatFrame(const Report& report, int index, plat::CrashText& text)
{
    const plat::StackFrame& frame = report.frames[index];
    // Once a map is loaded the program's symbols are not consulted, even for an address the map
    // cannot name.
    if (report.mapLoaded) {
        char line[512];
        if (MapFile::FormatSymbol(MapFile::Find(frame.address), frame.address, line, sizeof line))
            text.Add(line);
        else
            text.Add("Unknown Function");
        return;
    }
    char module[1024];
    const bool known = plat::FindModule(frame.address, module, sizeof module);
    text.Hex(frame.address, 8).Add(' ');
    if (frame.name[0]) {
        char name[256];
        ShortSymbolName(frame.name, name, sizeof name);
        text.Add(name).Add("+0x").Hex(frame.offset, 4);
    } else {
        text.Add("Unknown Function");
    }
    text.Add(" (").Add(known ? FileNameOf(module) : "Unknown").Add(')');
}

// Hands over the frames and, with the memory dump on, two blocks: the stack from rsp upwards and
// 32 bytes at rip. The stack block is 1024 bytes, or less if the stack's base comes sooner: rsp
// 0x1000 and base 0x1200 give 512. A base of 0 or one not above rsp is ignored.
void WriteDumpStep(void* arg)
{
    const Report& report = *static_cast<const Report*>(arg);
    const plat::CrashInfo& info = *report.info;
    plat::MemoryBlock blocks[2];
    int blockCount = 0;
    if (s_memoryDump) {
        const uintptr_t sp = info.registers.rsp;
        const uintptr_t top = info.stackBase && info.stackBase > sp && info.stackBase - sp < kStackDumpBytes
                                  ? info.stackBase
                                  : sp + kStackDumpBytes;
        blocks[blockCount++] = {sp, uint32_t(top - sp)};
        blocks[blockCount++] = {uintptr_t(info.registers.rip), 32};
    }
    plat::WriteCrashDump(GetMinidumpPath(), info, report.frames, report.frameCount, blocks, blockCount);
}

void ParseMapStep(void* arg)
{
    Report& report = *static_cast<Report*>(arg);
    char buffer[2048];
    // `mapLoaded` is assigned after Load returns, so a fault inside Load leaves it false and the
    // frames fall back to the program's symbols.
    if (const char* path = FindMapFile(buffer, sizeof buffer))
        report.mapLoaded = MapFile::Load(path, plat::ProgramLoadBias());
}

void CodeBytesStep(const plat::CrashInfo& info)
{
    Line("\r\nCS:RIP:\r\n");
    for (int row = 0; row < 2; ++row) {
        plat::CrashText text;
        for (int i = 0; i < 16; ++i) {
            uint8_t byte;
            if (plat::ReadMemorySafely(uintptr_t(info.registers.rip) + uintptr_t(row * 16 + i), &byte, 1))
                text.Hex(byte, 2).Add(' ');
            else
                text.Add("?? ");
        }
        text.Add(row == 0 ? "\r\n" : "\r\n\r\n");
        Line(text);
    }
}

void StackBytesStep(const plat::CrashInfo& info)
{
    Line("Stack:\r\n");
    const uintptr_t sp = info.registers.rsp;
    // The same range as the stack block in WriteDumpStep, so log and dump cover the same bytes; a
    // change to one belongs in both.
    uintptr_t top = sp + kStackDumpBytes;
    if (info.stackBase && info.stackBase > sp && info.stackBase < top)
        top = info.stackBase;
    for (uintptr_t line = sp; line < top; line += kMemoryLineBytes) {
        // The last line may be shorter, so that the read does not go past `top`.
        const size_t count = top - line < kMemoryLineBytes ? size_t(top - line) : kMemoryLineBytes;
        uint8_t bytes[kMemoryLineBytes];
        // The first unreadable line ends this section, but the report goes on.
        if (!plat::ReadMemorySafely(line, bytes, count)) {
            Line("Error dumping stack!!!\r\n");
            return;
        }
        plat::CrashText text;
        FormatMemoryLine(text, line, bytes, count);
        Line(text);
    }
    Line("\r\n\r\n");
}

void RegistersStep(const plat::CrashRegisters& r)
{
    Line("Registers:\r\n");
    struct Pair {
        const char* name;
        uint64_t value;
    };
    const Pair rows[][4] = {
        {{"RAX", r.rax}, {"RBX", r.rbx}, {"RCX", r.rcx}, {"RDX", r.rdx}},
        {{"RSI", r.rsi}, {"RDI", r.rdi}, {"RBP", r.rbp}, {"RSP", r.rsp}},
        {{"R8 ", r.r8}, {"R9 ", r.r9}, {"R10", r.r10}, {"R11", r.r11}},
        {{"R12", r.r12}, {"R13", r.r13}, {"R14", r.r14}, {"R15", r.r15}},
    };
    for (const auto& row : rows) {
        plat::CrashText text;
        for (int i = 0; i < 4; ++i)
            text.Add(i ? " " : "").Add(row[i].name).Add('=').Hex(row[i].value, 16);
        text.Add("\r\n");
        Line(text);
    }
    plat::CrashText text;
    text.Add("RIP=")
        .Hex(r.rip, 16)
        .Add(" EFLAGS=")
        .Hex(r.eflags, 8)
        .Add(" CS=")
        .Hex(r.cs, 4)
        .Add(" FS=")
        .Hex(r.fs, 4)
        .Add(" GS=")
        .Hex(r.gs, 4)
        .Add("\r\n\r\n");
    Line(text);
}

void ModulesStep()
{
    Line("\r\nModules:\r\n");
    plat::ForEachModule(
        [](const plat::ModuleInfo& module, void*) {
            struct stat st;
            // A module whose path cannot be examined is still listed, with size 0.
            const int64_t size = stat(module.path, &st) == 0 ? int64_t(st.st_size) : 0;
            plat::CrashText text;
            text.Add(module.path).Add(", loaded at 0x").Hex(module.base).Add(", size ").Dec(size).Add(" bytes\r\n");
            Line(text);
        },
        nullptr);
}

} // namespace

CrashPaths& CrashFilePaths()
{
    return s_paths;
}
const char* CrashUserName()
{
    return s_userName;
}

// Does ahead of time what should not wait for a fault, such as GetUserName, whose std::string may
// allocate. GuardedCall runs this on each use; call_once lets the first caller do the work and
// makes simultaneous ones wait until it is done.
void PrepareCrashState()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snprintf(s_userName, sizeof s_userName, "%s", GetUserName().c_str());
        plat::PrepareStackWalk();
    });
}

// Returns the previous hook so that a caller can put it back; null switches the hook off.
CrashHook SetCrashHook(CrashHook hook)
{
    return s_crashHook.exchange(hook);
}
CrashHook SetCrashScriptSection(CrashHook hook)
{
    return s_scriptSection.exchange(hook);
}
void SetCrashMemoryDump(bool on)
{
    s_memoryDump = on;
}
const char* GetCrashingFunctionName()
{
    return s_functionName;
}

// Cuts after 1023 characters and turns null into an empty name.
void SetCrashingFunctionName(const char* name)
{
    size_t n = 0;
    for (; name && name[n] && n + 1 < sizeof s_functionName; ++n)
        s_functionName[n] = name[n];
    s_functionName[n] = 0;
}

// `code` refines the signal: SIGFPE with FPE_INTDIV is an integer division by zero.
// `stackOverflow` matters for SIGSEGV alone, and an unlisted signal gives "Unknown exception".
const char* GetExceptionName(int signal, int code, bool stackOverflow)
{
    switch (signal) {
    case SIGSEGV: return stackOverflow ? "Stack overflow" : "Access violation";
    case SIGBUS: return code == BUS_ADRALN ? "Datatype misalignment" : "In page error";
    case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? "Privilege instruction" : "Illegal instruction";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return "Integer divide by zero";
        case FPE_INTOVF: return "Integer overflow";
        case FPE_FLTDIV: return "Float divide by zero";
        case FPE_FLTOVF: return "Float overflow";
        case FPE_FLTUND: return "Float underflow";
        case FPE_FLTRES: return "Float inexact result";
        case FPE_FLTINV: return "Float invalid operation";
        case FPE_FLTSUB: return "Array bounds exceeded";
        default: return "Unknown exception";
        }
    default: return "Unknown exception";
    }
}

void PrintErrorInfo(const plat::CrashInfo& info)
{
    static Report report; // too large for the signal stack's comfort; one crash report per run
    report.info = &info;
    report.mapLoaded = false;
    report.frameCount = plat::WalkStack(info.context, report.frames, kMaxFrames);
    // A stack that cannot be walked still yields one frame, the faulting address, so the code
    // below can rely on frames[0].
    if (report.frameCount == 0) {
        report.frames[0] = plat::StackFrame{uintptr_t(info.registers.rip), 0, ""};
        report.frameCount = 1;
    }

    Line("-- PrintErrorInfo() start --\r\n");
    Line("Writing minidump (if there's no 'Minidump Done' below, it crashed)\r\n");
    if (!plat::RunFaultGuarded(WriteDumpStep, &report))
        Line("\t\tMinidump Crashed\r\n");
    Line("\t\tMinidump Done\r\n");
    Line("Parsing map file (if there's no 'ParseMap Done' below, it crashed)\r\n");
    // Has to precede the function name and the call list, which look addresses up in the map;
    // MapFile::Free follows after both.
    if (!plat::RunFaultGuarded(ParseMapStep, &report))
        Line("\t\tParseMap Crashed\r\n");
    Line("\t\tParseMap Done\r\n");
    Line("--------------------------------------------------------------\r\n");
    Line("-- Exception Information\r\n");
    Line("--\r\n");
    Line("\r\n");

    const uintptr_t ip = uintptr_t(info.registers.rip);
    char module[1024];
    plat::CrashText text;
    text.Add("Module:        \t")
        .Add(plat::FindModule(ip, module, sizeof module) ? FileNameOf(module) : "Unknown")
        .Add("\r\n");
    Line(text);
    text.Clear();
    text.Add("Address:       \t").Hex(info.registers.cs, 4).Add(':').Hex(ip, 8).Add("\r\n");
    Line(text);

    // If neither source knows the function, GetCrashingFunctionName returns an empty text while
    // the report prints "Unknown".
    char plain[1024] = "";
    if (report.mapLoaded)
        MapFile::GetPlainName(MapFile::Find(ip), plain, sizeof plain);
    else if (report.frames[0].name[0])
        PlainSymbolName(report.frames[0].name, plain, sizeof plain);
    SetCrashingFunctionName(plain);
    text.Clear();
    text.Add("Function:      \t").Add(plain[0] ? plain : "Unknown").Add("\r\n");
    Line(text);

    text.Clear();
    text.Add("Error:         \t").Add(GetExceptionName(info.signal, info.code, info.stackOverflow)).Add("\r\n");
    Line(text);
    text.Clear();
    text.Add("Remarks:       \t");
    if (info.signal == SIGSEGV)
        text.Add(info.writeAccess ? "Write to" : "Read from").Add(" location ").Hex(info.faultAddress, 8).Add("\r\n");
    else
        text.Add("none\r\n");
    Line(text);

    if (s_memoryDump)
        CodeBytesStep(info);
    Line("\r\n");
    RegistersStep(info.registers);
    if (s_memoryDump)
        StackBytesStep(info);

    Line("Calls:\r\n");
    for (int i = 0; i < report.frameCount; ++i) {
        text.Clear();
        FormatFrame(report, i, text);
        text.Add(i == 0 ? " --> exception fired here.\r\n" : "\r\n");
        Line(text);
    }
    ModulesStep();
    Line("\r\nLast lua lines:\r\n");
    // Loaded once into a local, so a section cleared by another thread in between is not called as
    // null.
    if (CrashHook section = s_scriptSection.load())
        section();
    Line("\r\n");
    MapFile::Free();
    Line("-- PrintErrorInfo() end --\r\n");
}

void ExceptionFilter(const plat::CrashInfo& info)
{
    MarkProcessCrashed();
    // The exchange lets exactly one thread through, even when two fault at the same moment.
    if (s_reportWritten.exchange(true)) {
        // Another thread is reporting and will end the process; this one waits for that, but not
        // for ever: a report that hangs must not keep a crashed process alive.
        const timespec step{0, 10 * 1000 * 1000};
        // 300 steps of 10 ms make up the 3000; a signal that interrupts a sleep only shortens the
        // wait.
        for (uint32_t waited = 0; waited < kSecondFaultWaitMs; waited += 10)
            nanosleep(&step, nullptr);
        // _exit skips exit handlers and static destructors, which could pull state away from the
        // thread still reporting.
        _exit(plat::kCrashExitCode);
    }
    PrintErrorInfo(info);
    // PrintErrorInfo has finished before the hook gets control, so a hook that hangs or faults
    // does not cost the report.
    if (s_hookOnce.exchange(false))
        if (CrashHook hook = s_crashHook.load())
            hook();
}

// Does not return. The closing line is logged before CollectCrashFiles and CopyCrashLog run, and a
// new step has to go before _exit to have an effect.
void CrashHandler()
{
    plat::CrashText text;
    text.Add("\r\n\r\n*** Debug::Done()\r\nTime (ms)\t")
        .Dec(plat::TickCount() - GetStartTickCount())
        .Add("\r\n\r\n\r\n");
    Line(text);
    WriteLogFromCrash("", 0);
    CollectCrashFiles();
    CopyCrashLog();
    SilenceAllocatorReports();
    // The file layer's and the sound system's threads still run: no clean-up that could wait on them.
    _exit(plat::kCrashExitCode);
}

namespace {

// Control does not come back from here: ExceptionFilter ends a second faulting thread itself, and
// the first goes on to CrashHandler.
void OnCrash(const plat::CrashInfo& info)
{
    ExceptionFilter(info);
    CrashHandler();
}

} // namespace

// The state is prepared before the guard is set, so OnCrash cannot run without it. After a normal
// return the thread is unguarded only if this call guarded it.
int GuardedCall(int (*function)())
{
    PrepareCrashState();
    const bool guarded = plat::GuardCurrentThread(OnCrash);
    const int result = function();
    if (guarded)
        plat::UnguardCurrentThread();
    return result;
}

} // namespace Debug
} // namespace KSL
