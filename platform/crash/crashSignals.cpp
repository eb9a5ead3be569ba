/*
 * Turns fault signals into a CrashInfo and hands it to the callback of the thread that faulted.
 * The signal handlers belong to the whole process, but what they do depends on t_guard, which
 * GuardCurrentThread fills and UnguardCurrentThread clears for the calling thread. Handler either
 * jumps back into RunFaultGuarded, exits, restores the default action or reports. RunFaultGuarded,
 * ReadMemorySafely and WriteFully are tools for the callback while it reports.
 */
#include "platform/crash/crashSignals.h"

#include "platform/sys/sysThread.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The report unwinds and formats on this stack, so it is far above the system's minimum.
constexpr size_t kAltStackSize = 256 * 1024;
// Faults this close below a thread's stack are taken for a stack overflow.
constexpr uintptr_t kGuardSpan = 64 * 1024;

// The state of one thread. `depth` counts nested guards, and a stackLow of 0 means the stack's
// bounds are unknown, which turns overflow detection off.
struct ThreadGuard {
    int depth = 0;
    CrashCallback callback = nullptr;
    void* altStack = nullptr;
    uintptr_t stackLow = 0, stackHigh = 0;
    // The innermost running RunFaultGuarded's return point; null outside one.
    sigjmp_buf* faultJump = nullptr;
    bool reporting = false;
};

thread_local ThreadGuard t_guard;

void Handler(int signal, siginfo_t* info, void* context)
{
    ThreadGuard& guard = t_guard;
    // Tested before `reporting`, so that a fault in one guarded step of a report ends that step
    // and not the process. siglongjmp does not return.
    if (guard.faultJump)
        siglongjmp(*guard.faultJump, 1);
    // A fault inside the callback that no guarded step catches. _exit skips the exit handlers,
    // which could fault again or wait for a lock.
    if (guard.reporting)
        _exit(kCrashExitCode);
    if (guard.depth == 0 || !guard.callback) {
        // Not ours: let the system end the process as it would have.
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
        // A faulting instruction runs again after the return and meets the default action. A
        // signal sent by kill or raise would not come back by itself.
        if (info->si_code <= 0)
            raise(signal); // sent, not caused by an instruction: send it again
        return;
    }
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    const greg_t* g = uc->uc_mcontext.gregs;
    CrashInfo crash;
    memset(&crash, 0, sizeof crash);
    crash.signal = signal;
    crash.code = info->si_code;
    crash.faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);
    // Bit 1 of the x86 page fault error code is set for a write.
    crash.writeAccess = signal == SIGSEGV && (g[REG_ERR] & 2) != 0;
    // With stackLow at 0x7f0000100000, addresses from 0x7f00000f0000 up to just below stackLow
    // count as an overflow.
    crash.stackOverflow = signal == SIGSEGV && guard.stackLow && crash.faultAddress < guard.stackLow &&
                          crash.faultAddress + kGuardSpan >= guard.stackLow;
    crash.threadId = CurrentThreadId();
    crash.stackBase = guard.stackHigh;
    CrashRegisters& r = crash.registers;
    r.rax = uint64_t(g[REG_RAX]), r.rbx = uint64_t(g[REG_RBX]), r.rcx = uint64_t(g[REG_RCX]);
    r.rdx = uint64_t(g[REG_RDX]), r.rsi = uint64_t(g[REG_RSI]), r.rdi = uint64_t(g[REG_RDI]);
    r.rbp = uint64_t(g[REG_RBP]), r.rsp = uint64_t(g[REG_RSP]);
    r.r8 = uint64_t(g[REG_R8]), r.r9 = uint64_t(g[REG_R9]), r.r10 = uint64_t(g[REG_R10]);
    r.r11 = uint64_t(g[REG_R11]), r.r12 = uint64_t(g[REG_R12]), r.r13 = uint64_t(g[REG_R13]);
    r.r14 = uint64_t(g[REG_R14]), r.r15 = uint64_t(g[REG_R15]);
    r.rip = uint64_t(g[REG_RIP]), r.eflags = uint64_t(g[REG_EFL]);
    // One register slot packs the selectors, 16 bits each from the lowest: cs, gs, fs.
    const uint64_t segments = uint64_t(g[REG_CSGSFS]);
    r.cs = uint16_t(segments), r.gs = uint16_t(segments >> 16), r.fs = uint16_t(segments >> 32);
    crash.context = context;
    guard.reporting = true;
    guard.callback(crash);
    guard.reporting = false;
}

void InstallHandlers()
{
    // Signal actions are shared by the process, so later threads need only their own stack and
    // guard.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_sigaction = Handler;
        // NODEFER: a fault while reporting reaches the handler again and ends only that step.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (int signal : kSignals)
            sigaction(signal, &action, nullptr);
    });
}

} // namespace

bool GuardCurrentThread(CrashCallback callback)
{
    ThreadGuard& guard = t_guard;
    // A nested call only replaces the callback; the alternate stack and the bounds of the
    // outermost call stay in use.
    if (guard.depth++ > 0) {
        guard.callback = callback;
        return true;
    }
    InstallHandlers();
    void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        // Takes the count back, so that a later call tries the whole setup again.
        guard.depth = 0;
        return false;
    }
    stack_t alt;
    memset(&alt, 0, sizeof alt);
    alt.ss_sp = stack;
    alt.ss_size = kAltStackSize;
    if (sigaltstack(&alt, nullptr) != 0) {
        munmap(stack, kAltStackSize);
        guard.depth = 0;
        return false;
    }
    guard.altStack = stack;
    guard.callback = callback;
    pthread_attr_t attributes;
    // Failing to learn the bounds is no error: they stay 0 and the thread is still guarded.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
            guard.stackLow = reinterpret_cast<uintptr_t>(low);
            guard.stackHigh = guard.stackLow + size;
        }
        pthread_attr_destroy(&attributes);
    }
    return true;
}

void UnguardCurrentThread()
{
    ThreadGuard& guard = t_guard;
    // Only the call that matches the outermost guard tears down; a surplus call does nothing.
    if (guard.depth == 0 || --guard.depth > 0)
        return;
    stack_t alt;
    memset(&alt, 0, sizeof alt);
    alt.ss_flags = SS_DISABLE;
    // Must come before munmap, or a signal could be delivered onto unmapped memory.
    sigaltstack(&alt, nullptr);
    munmap(guard.altStack, kAltStackSize);
    guard = ThreadGuard{};
}

bool RunFaultGuarded(void (*body)(void*), void* arg)
{
    ThreadGuard& guard = t_guard;
    sigjmp_buf jump;
    sigjmp_buf* outer = guard.faultJump;
    // The 1 saves the signal mask for siglongjmp to restore. `outer` is set before this point and
    // not changed after it, so it still holds its value after a jump. A fault leaves `body`
    // without running destructors, so it should own nothing that needs them.
    if (sigsetjmp(jump, 1) != 0) {
        t_guard.faultJump = outer;
        return false;
    }
    guard.faultJump = &jump;
    body(arg);
    guard.faultJump = outer;
    return true;
}

bool ReadMemorySafely(uintptr_t address, void* out, size_t size)
{
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    // The kernel does the copying and reports a bad address as an error or a short count instead
    // of a fault. A partial copy counts as failure.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(size);
}

void WriteFully(int file, const char* text, size_t size)
{
    while (size) {
        const ssize_t n = write(file, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        size -= size_t(n);
    }
}

} // namespace plat
