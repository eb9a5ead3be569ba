#pragma once
#include "platform/crash/crashModules.h"
#include "platform/crash/crashSignals.h"

#include <cstdint>

namespace plat {

// The crash dump file, our own format, all numbers little-endian:
//   "KCDP", u32 version (1)
//   u32 signal, i32 signal code, u64 fault address, u32 thread id,
//   u32 flags (bit 0: write access, bit 1: stack overflow)
//   u32 register count (21), then u64 each: rax rbx rcx rdx rsi rdi rbp rsp r8-r15 rip eflags cs fs gs
//   u32 frame count, then u64 each: the faulting address and the return addresses
//   u32 module count, then each: u64 base, u64 size, u16 path length, the path's bytes
//   u32 memory block count, then each: u64 address, u32 length, the bytes
// Memory blocks are written only when the caller asks for them: stack memory can hold secrets.
constexpr char kCrashDumpMagic[4] = {'K', 'C', 'D', 'P'};
constexpr uint32_t kCrashDumpVersion = 1;

struct MemoryBlock {
    uintptr_t address;
    uint32_t length;
};

// Writes the dump in a signal-safe way, replacing the file. Unreadable memory blocks are left out.
bool WriteCrashDump(const char* path, const CrashInfo& info, const StackFrame* frames, int frameCount,
                    const MemoryBlock* blocks, int blockCount);

} // namespace plat
