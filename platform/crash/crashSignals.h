#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Exit code of a process that crashed (the engine's -1 as the system reports it).
constexpr int kCrashExitCode = 255;

// The registers of the faulting thread (x86-64).
struct CrashRegisters {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, eflags;
    uint16_t cs, fs, gs;
};

struct CrashInfo {
    int signal;
    int code;               // si_code
    uintptr_t faultAddress; // si_addr
    bool writeAccess;       // a memory fault on a write
    bool stackOverflow;     // the fault hit the guard area below the thread's stack
    uint32_t threadId;
    uintptr_t stackBase; // highest address of the thread's stack (0 when unknown)
    CrashRegisters registers;
    void* context; // the signal's ucontext_t, for unwinding
};

// Called on the faulting thread, on its alternate stack, with every other signal still possible.
// It must use only async-signal-safe calls and should end the process; a fault inside it that no
// RunFaultGuarded catches ends the process with kCrashExitCode.
using CrashCallback = void (*)(const CrashInfo& info);

// Installs the fault handlers (once per process) and prepares the calling thread: an alternate
// signal stack and the mark that faults on it go to `callback`. Faults on threads that were never
// guarded take the system's default action. Guards nest; false when the thread cannot be guarded.
bool GuardCurrentThread(CrashCallback callback);
void UnguardCurrentThread();

// Runs `body(arg)` so that a fault inside it ends only the body, on a guarded thread that is
// reporting a crash; true when the body finished.
bool RunFaultGuarded(void (*body)(void* arg), void* arg);

// Copies memory that may not be readable without faulting; false when it is not.
bool ReadMemorySafely(uintptr_t address, void* out, size_t size);

// Writes all of `text`; signal-safe.
void WriteFully(int file, const char* text, size_t size);

} // namespace plat
