#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

struct ModuleInfo {
    const char* path; // valid during the visit only
    uintptr_t base;   // lowest mapped address
    size_t size;      // span of its loaded segments
    uintptr_t bias;   // what its link-time addresses are moved by
};

// Visits every loaded module, the program first.
void ForEachModule(void (*visit)(const ModuleInfo& module, void* arg), void* arg);
// The module holding `address`; its path is copied into `path`. False when none holds it.
bool FindModule(uintptr_t address, char* path, size_t pathSize, uintptr_t* base = nullptr);
// How far the program's own link-time addresses are moved at run time.
uintptr_t ProgramLoadBias();

struct StackFrame {
    uintptr_t address; // the faulting instruction first, then return addresses
    uintptr_t offset;  // of the address inside its function
    char name[128];    // the program's own (mangled) name of the function; empty when unknown
};

// Walks the calling thread's stack once, so that the unwinder has read what it needs (module
// tables, symbol sections) before a crash asks it to work inside a signal handler.
void PrepareStackWalk();

// Walks the faulting thread's stack from a signal's context; returns the number of frames.
int WalkStack(void* signalContext, StackFrame* frames, int maxFrames);

} // namespace plat
