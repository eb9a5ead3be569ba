/*
 * Finds the loaded modules and walks stacks for a crash report. The module lookups go through
 * ForEachModule, which turns the dynamic linker's program headers into address spans and passes
 * each to a visitor; FindModule and ProgramLoadBias are small visitors that keep their result in a
 * local struct. The stack side uses libunwind on the local process: PrepareStackWalk belongs
 * before a crash, and WalkStack then starts from the context a signal handler received.
 */
#include "platform/crash/crashModules.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

namespace plat {

namespace {

struct VisitContext {
    void (*visit)(const ModuleInfo&, void*);
    void* arg;
    bool first = true;
};

// Returns 0 on every path, because dl_iterate_phdr stops at the first other value.
int VisitOne(dl_phdr_info* info, size_t, void* data)
{
    VisitContext& context = *static_cast<VisitContext*>(data);
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        // With dlpi_addr 0x7000 and segments at 0 (size 0x1000) and 0x2000 (size 0x500), low is
        // 0x7000 and high 0x9500, so the size is 0x2500, gaps included.
        const uintptr_t start = info->dlpi_addr + header.p_vaddr;
        if (start < low)
            low = start;
        if (start + header.p_memsz > high)
            high = start + header.p_memsz;
    }
    if (high == 0)
        return 0;
    char self[1024];
    const char* path = info->dlpi_name;
    // The linker lists the program first and with an empty name, so its path is read from /proc.
    // readlink writes no terminator, hence the spare byte.
    if (context.first && (!path || !*path)) {
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        self[n > 0 ? n : 0] = 0;
        path = self;
    }
    // Cleared before the name test, so that a later nameless entry is not taken for the program.
    context.first = false;
    if (!path || !*path)
        return 0; // the kernel's own page of system calls
    context.visit(ModuleInfo{path, low, high - low, info->dlpi_addr}, context.arg);
    return 0;
}

} // namespace

void ForEachModule(void (*visit)(const ModuleInfo&, void*), void* arg)
{
    VisitContext context{visit, arg};
    dl_iterate_phdr(VisitOne, &context);
}

bool FindModule(uintptr_t address, char* path, size_t pathSize, uintptr_t* base)
{
    struct Search {
        uintptr_t address;
        char* path;
        size_t pathSize;
        uintptr_t base;
        bool found;
    } search{address, path, pathSize, 0, false};
    ForEachModule(
        [](const ModuleInfo& module, void* arg) {
            Search& s = *static_cast<Search*>(arg);
            // The end address is exclusive. A visitor cannot stop the walk, so `found` makes the
            // remaining visits do nothing.
            if (s.found || s.address < module.base || s.address >= module.base + module.size)
                return;
            s.found = true;
            s.base = module.base;
            size_t n = 0;
            // A long path is cut to leave room for the terminator; pathSize must be at least 1.
            for (; module.path[n] && n + 1 < s.pathSize; ++n)
                s.path[n] = module.path[n];
            s.path[n] = 0;
        },
        &search);
    if (base)
        *base = search.base;
    return search.found;
}

uintptr_t ProgramLoadBias()
{
    uintptr_t bias = 0;
    bool first = true;
    struct Take {
        uintptr_t* bias;
        bool* first;
    } take{&bias, &first};
    ForEachModule(
        [](const ModuleInfo& module, void* arg) {
            Take& t = *static_cast<Take*>(arg);
            if (*t.first)
                *t.bias = module.bias;
            *t.first = false;
        },
        &take);
    return bias;
}

void PrepareStackWalk()
{
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0)
        return;
    char name[128];
    unw_word_t offset;
    // The names are thrown away: asking for them is what makes the unwinder load its tables.
    do
        unw_get_proc_name(&cursor, name, sizeof name, &offset);
    while (unw_step(&cursor) > 0);
}

int WalkStack(void* signalContext, StackFrame* frames, int maxFrames)
{
    unw_cursor_t cursor;
    // The flag tells libunwind that the first address is the interrupted instruction itself, not a
    // return address.
    if (unw_init_local2(&cursor, static_cast<unw_context_t*>(signalContext), UNW_INIT_SIGNAL_FRAME) != 0)
        return 0;
    int count = 0;
    // The first frame is stored before the limit is tested, so maxFrames must be at least 1.
    do {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
            break;
        StackFrame& frame = frames[count++];
        frame.address = uintptr_t(ip);
        frame.offset = 0;
        unw_word_t offset = 0;
        const int result = unw_get_proc_name(&cursor, frame.name, sizeof frame.name, &offset);
        if (result == 0 || result == -UNW_ENOMEM) { // a cut name is still the right name
            frame.name[sizeof frame.name - 1] = 0;
            frame.offset = uintptr_t(offset);
        } else {
            frame.name[0] = 0;
        }
    } while (count < maxFrames && unw_step(&cursor) > 0);
    return count;
}

} // namespace plat
