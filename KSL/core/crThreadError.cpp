/*
 * Keeps the last error message of each thread in a fixed table and turns it into a line for the
 * debugger. A failing function calls SetThreadError or SetThreadErrorF, which claim a slot on the
 * thread's first use and return the kind; TraceError, called later on the same thread, reads the
 * message back and puts the source location before it. Slots are matched by thread id and claimed
 * with atomics, so a thread writes its own text without a lock. InitRoot supplies the folder that
 * completes relative source paths.
 */
#include "KSL/core/crThreadError.h"

#include "KSL/core/crSystem.h"
#include "platform/sys/sysFolders.h"
#include "platform/sys/sysThread.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace KSL::Debug {

namespace {

// A `threadId` of 0 marks a slot that is free or whose claim has not finished.
struct Slot {
    std::atomic<uint32_t> threadId{0};
    char text[kThreadMessageSize];
};

Slot s_slots[kThreadMessageSlots];
std::atomic<int> s_slotsClaimed{0}; // slots whose claim has started
char s_sourceRoot[1024] = "../";
const char* s_errorFile = "";
int s_errorLine = 0;
std::mutex s_traceLock;

Slot* FindSlot(uint32_t id)
{
    const int claimed = s_slotsClaimed.load(std::memory_order_acquire);
    // The second bound matters because the count can pass the table's size for a moment while a
    // late thread is turned away.
    for (int i = 0; i < claimed && i < kThreadMessageSlots; ++i)
        if (s_slots[i].threadId.load(std::memory_order_acquire) == id)
            return &s_slots[i];
    return nullptr;
}

} // namespace

char* GetThreadMessageBuffer()
{
    const uint32_t id = plat::CurrentThreadId();
    if (Slot* slot = FindSlot(id))
        return slot->text;
    // fetch_add gives two threads different slots. A thread beyond the last slot sets the count
    // back and gets null; slots are not handed back when a thread ends.
    const int index = s_slotsClaimed.fetch_add(1, std::memory_order_acq_rel);
    if (index >= kThreadMessageSlots) {
        s_slotsClaimed.store(kThreadMessageSlots, std::memory_order_release);
        return nullptr;
    }
    s_slots[index].threadId.store(id, std::memory_order_release);
    return s_slots[index].text;
}

const char* FindThreadMessageBuffer()
{
    Slot* slot = FindSlot(plat::CurrentThreadId());
    return slot ? slot->text : nullptr;
}

const char* SetThreadError(const char* kind, const char* detail)
{
    if (char* text = GetThreadMessageBuffer()) {
        // A caller passing the thread's last message on as the detail hands over this very buffer.
        const std::string copied = detail ? detail : "";
        if (detail)
            snprintf(text, kThreadMessageSize, "%s -> %s", kind, copied.c_str());
        else
            snprintf(text, kThreadMessageSize, "%s -> no other information available", kind);
    }
    return kind;
}

const char* SetThreadErrorF(const char* kind, const char* detailFormat, ...)
{
    char* text = GetThreadMessageBuffer();
    if (!text)
        return kind;
    // Formats straight into the buffer, without the copy SetThreadError makes, so the arguments
    // must not point into it.
    const int prefix = snprintf(text, kThreadMessageSize, "%s -> ", kind);
    if (prefix >= 0 && prefix < kThreadMessageSize) {
        va_list args;
        va_start(args, detailFormat);
        vsnprintf(text + prefix, size_t(kThreadMessageSize - prefix), detailFormat, args);
        va_end(args);
    }
    return kind;
}

void TraceError(const char* file, int line)
{
    std::lock_guard<std::mutex> lock(s_traceLock);
    s_errorFile = file;
    s_errorLine = line;
    const char* message = FindThreadMessageBuffer();
    // Relative paths start with ".."; absolute ones are already whole.
    const bool relative = strncmp(file, "..", 2) == 0;
    char trace[5120];
    // With the root "/work", "../KSL/a.cpp" loses its ".." and prints as "/work/KSL/a.cpp".
    snprintf(trace, sizeof trace, "%s%s(%d) :[ERROR] %s\n", relative ? s_sourceRoot : "", relative ? file + 2 : file,
             line, message ? message : "(null)");
    plat::DebuggerOutput(trace);
}

const char* GetErrorFile()
{
    return s_errorFile;
}
int GetErrorLine()
{
    return s_errorLine;
}

void DeriveSourceRoot(const char* executablePath, char* root, int rootSize)
{
    // "/work/game/Bin/app" gives "/work": from "/Bin/" the loop goes back to the slash before
    // "game". "/Bin/app" has no such slash and gives "../".
    const char* bin = strstr(executablePath, "/Bin/");
    const char* cut = nullptr;
    if (bin)
        for (const char* p = bin - 1; p >= executablePath; --p)
            if (*p == '/') {
                cut = p;
                break;
            }
    if (!cut) {
        snprintf(root, size_t(rootSize), "../");
        return;
    }
    snprintf(root, size_t(rootSize), "%.*s", int(cut - executablePath), executablePath);
}

void InitRoot()
{
    for (Slot& slot : s_slots) {
        slot.threadId.store(0);
        slot.text[0] = 0;
    }
    DeriveSourceRoot(plat::ExecutablePath().c_str(), s_sourceRoot, sizeof s_sourceRoot);
}

} // namespace KSL::Debug
