/*
 * Writes a crash report as a flat binary file with little-endian integers: a header, registers,
 * stack addresses, loaded modules and copies of memory blocks. Each of the four lists comes after
 * its count, so the code settles the number first and then holds itself to it. Output is gathered
 * in a buffer on the stack, and nothing here allocates from the heap.
 */
#include "platform/crash/crashDump.h"

#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {

// Collects the file in a fixed buffer and writes it out in pieces.
class DumpWriter {
public:
    explicit DumpWriter(int file) : m_file(file) {}
    ~DumpWriter() { Flush(); }

    void Bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        while (size--) {
            // The buffer is emptied only when another byte needs room, so m_used stays within 4096
            // and the last part waits for the destructor.
            if (m_used == sizeof m_buffer)
                Flush();
            m_buffer[m_used++] = *p++;
        }
    }
    void U16(uint16_t v) { Little(v, 2); }
    void U32(uint32_t v) { Little(v, 4); }
    void U64(uint64_t v) { Little(v, 8); }

private:
    void Little(uint64_t v, int bytes)
    {
        // Shifting puts the low byte first whatever the machine's own order: 0x1234 as two bytes
        // becomes 34, then 12.
        uint8_t data[8];
        for (int i = 0; i < bytes; ++i)
            data[i] = uint8_t(v >> (8 * i));
        Bytes(data, size_t(bytes));
    }
    void Flush()
    {
        WriteFully(m_file, reinterpret_cast<const char*>(m_buffer), m_used);
        m_used = 0;
    }

    int m_file;
    uint8_t m_buffer[4096];
    size_t m_used = 0;
};

} // namespace

bool WriteCrashDump(const char* path, const CrashInfo& info, const StackFrame* frames, int frameCount,
                    const MemoryBlock* blocks, int blockCount)
{
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    {
        // The inner block ends this object's life before the close below, because its destructor
        // writes the remaining bytes to the descriptor.
        DumpWriter out(file);
        out.Bytes(kCrashDumpMagic, 4);
        out.U32(kCrashDumpVersion);
        out.U32(uint32_t(info.signal));
        out.U32(uint32_t(info.code));
        out.U64(info.faultAddress);
        out.U32(info.threadId);
        // Both flags share one word: a write that overflowed the stack gives 3.
        out.U32((info.writeAccess ? 1u : 0u) | (info.stackOverflow ? 2u : 0u));
        const CrashRegisters& r = info.registers;
        // The order here is the order in the file, so moving an entry changes what a reader finds
        // at each place.
        const uint64_t registers[] = {r.rax, r.rbx, r.rcx, r.rdx, r.rsi, r.rdi, r.rbp,    r.rsp, r.r8, r.r9, r.r10,
                                      r.r11, r.r12, r.r13, r.r14, r.r15, r.rip, r.eflags, r.cs,  r.fs, r.gs};
        out.U32(uint32_t(sizeof registers / sizeof registers[0]));
        for (uint64_t value : registers)
            out.U64(value);
        out.U32(uint32_t(frameCount));
        for (int i = 0; i < frameCount; ++i)
            out.U64(frames[i].address);

        uint32_t moduleCount = 0;
        ForEachModule([](const ModuleInfo&, void* arg) { ++*static_cast<uint32_t*>(arg); }, &moduleCount);
        out.U32(moduleCount);
        // The callback captures nothing, so its state travels through the void pointer.
        struct Visit {
            DumpWriter* out;
            uint32_t left;
        } visit{&out, moduleCount};
        ForEachModule(
            [](const ModuleInfo& module, void* arg) {
                Visit& v = *static_cast<Visit*>(arg);
                if (v.left == 0)
                    return; // a library loaded meanwhile: the count is already written
                --v.left;
                size_t length = 0;
                // The length is stored in 16 bits, so a longer path is cut at 65535 bytes.
                while (module.path[length] && length < 0xFFFF)
                    ++length;
                v.out->U64(module.base);
                v.out->U64(module.size);
                v.out->U16(uint16_t(length));
                v.out->Bytes(module.path, length);
            },
            &visit);
        for (; visit.left; --visit.left) { // a library unloaded meanwhile: keep the count true
            out.U64(0);
            out.U64(0);
            out.U16(0);
        }

        uint32_t readable = 0;
        uint8_t probe;
        // One readable byte at the start is enough for a block to count; the loop below repeats
        // the same test to choose what it writes.
        for (int i = 0; i < blockCount; ++i)
            readable += blocks[i].length && ReadMemorySafely(blocks[i].address, &probe, 1) ? 1 : 0;
        out.U32(readable);
        for (int i = 0; i < blockCount && readable; ++i) {
            if (!blocks[i].length || !ReadMemorySafely(blocks[i].address, &probe, 1))
                continue;
            out.U64(blocks[i].address);
            out.U32(blocks[i].length);
            uint8_t chunk[256];
            // A block of 600 bytes goes out as 256, 256 and 88. A piece that cannot be read is
            // written as zeros, so the stored length still matches the bytes that follow.
            for (uint32_t done = 0; done < blocks[i].length;) {
                const uint32_t n = blocks[i].length - done < sizeof chunk ? blocks[i].length - done : sizeof chunk;
                if (!ReadMemorySafely(blocks[i].address + done, chunk, n))
                    for (uint32_t k = 0; k < n; ++k)
                        chunk[k] = 0;
                out.Bytes(chunk, n);
                done += n;
            }
        }
    }
    close(file);
    return true;
}

} // namespace plat
