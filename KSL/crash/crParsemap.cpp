#include "KSL/crash/crParsemap.h"

#include "KSL/core/crDebug.h"
#include "KSL/crash/crSymbolNames.h"
#include "platform/crash/crashText.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace KSL {
namespace MapFile {

namespace {

constexpr size_t kLineSize = 10240;
constexpr size_t kChunkSize = 1 << 20;

// Symbols live in chunks taken from the system, so a crash in the C library's heap cannot stop
// the parse.
struct Chunk {
    Chunk* next;
    size_t used;
};

struct Table {
    Chunk* chunks = nullptr;
    TAddress* list = nullptr;
    TAddress** sorted = nullptr;
    size_t sortedBytes = 0;
    size_t count = 0;
};

struct Reader {
    int file = -1;
    uint64_t position = 0;
    bool endOfFile = false;
    char line[kLineSize];
};

Table s_table;
Reader s_reader;

void* SystemAlloc(size_t size)
{
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

TAddress* NewSymbol()
{
    Chunk* chunk = s_table.chunks;
    if (!chunk || chunk->used + sizeof(TAddress) > kChunkSize) {
        chunk = static_cast<Chunk*>(SystemAlloc(kChunkSize));
        if (!chunk)
            return nullptr;
        chunk->next = s_table.chunks;
        chunk->used = sizeof(Chunk) + (alignof(TAddress) - sizeof(Chunk) % alignof(TAddress)) % alignof(TAddress);
        s_table.chunks = chunk;
    }
    TAddress* symbol = reinterpret_cast<TAddress*>(reinterpret_cast<char*>(chunk) + chunk->used);
    chunk->used += sizeof(TAddress);
    return symbol;
}

// The next line, terminated; null at the end. A last line without a line end is not returned,
// and neither is a line that does not fit the buffer: both end the reading.
char* ReadLine()
{
    Reader& r = s_reader;
    if (lseek(r.file, off_t(r.position), SEEK_SET) < 0) {
        r.endOfFile = true;
        return nullptr;
    }
    const ssize_t n = read(r.file, r.line, kLineSize - 1);
    const size_t got = n > 0 ? size_t(n) : 0;
    size_t i = 0;
    while (i < got && r.line[i] != '\n' && r.line[i] != '\r')
        ++i;
    r.position += i;
    if (i == got) {
        r.endOfFile = true;
        return nullptr;
    }
    const char end = r.line[i];
    const bool pair = i + 1 < got && (r.line[i + 1] == '\n' || r.line[i + 1] == '\r') && r.line[i + 1] != end;
    r.position += pair ? 2 : 1;
    r.line[i] = 0;
    return r.line;
}

const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// "0x" and hexadecimal digits; null when there are none.
const char* ReadHex(const char* p, uint64_t& value)
{
    if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X'))
        return nullptr;
    p += 2;
    const char* start = p;
    value = 0;
    for (;; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            break;
        value = value << 4 | uint64_t(digit);
    }
    return p == start ? nullptr : p;
}

// Copies one blank-separated word, cut to the size; returns the position after the whole word.
const char* ReadWord(const char* p, char* out, size_t size)
{
    size_t n = 0;
    for (; *p && *p != ' ' && *p != '\t'; ++p)
        if (n + 1 < size)
            out[n++] = *p;
    out[n] = 0;
    return p;
}

// The last word of the text.
void LastWord(const char* p, char* out, size_t size)
{
    const char* end = p + strlen(p);
    while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    const char* start = end;
    while (start > p && start[-1] != ' ' && start[-1] != '\t')
        --start;
    size_t n = 0;
    for (; start < end && n + 1 < size; ++start)
        out[n++] = *start;
    out[n] = 0;
}

// Where the lines of the map stand, as the parse walks down the memory map.
struct ParseState {
    uint32_t outputSections = 0;
    uint32_t section = 0; // number of the current output section; 1 is the code section
    uint64_t sectionStart = 0;
    bool pendingInput = false; // an input section name whose addresses follow on the next line
    char object[64] = "";
};

bool IsCodeSection(const char* name)
{
    return strncmp(name, ".text", 5) == 0 && (name[5] == 0 || name[5] == ' ' || name[5] == '\t');
}

// One line of the memory map; false when memory ran out (the parse keeps what it has).
bool ParseLine(const char* line, ParseState& state, uintptr_t bias)
{
    if (line[0] == '.') { // an output section: ".text   0x...   0x..."
        state.section = IsCodeSection(line) ? 1 : ++state.outputSections + 1;
        const char* p = SkipBlanks(ReadWord(line, state.object, sizeof state.object));
        uint64_t start = 0;
        if (ReadHex(p, start))
            state.sectionStart = start;
        state.object[0] = 0;
        state.pendingInput = false;
        return true;
    }
    if (line[0] == ' ' && (line[1] == '.' || strncmp(line + 1, "COMMON", 6) == 0)) { // an input section
        char name[256];
        const char* p = SkipBlanks(ReadWord(line + 1, name, sizeof name));
        uint64_t address, size;
        const char* q = ReadHex(p, address);
        q = q ? ReadHex(SkipBlanks(q), size) : nullptr;
        state.pendingInput = q == nullptr;
        if (q)
            LastWord(q, state.object, sizeof state.object);
        return true;
    }
    const char* p = SkipBlanks(line);
    if (p == line)
        return true;
    uint64_t address;
    const char* q = ReadHex(p, address);
    if (!q)
        return true;
    q = SkipBlanks(q);
    uint64_t second;
    if (const char* r = ReadHex(q, second)) { // the addresses of a long input section name
        if (state.pendingInput)
            LastWord(r, state.object, sizeof state.object);
        state.pendingInput = false;
        return true;
    }
    // The rest of the line is the name; the linker may print it demangled, blanks included.
    size_t length = strlen(q);
    while (length && (q[length - 1] == ' ' || q[length - 1] == '\t'))
        --length;
    if (!length || state.section == 0 || strstr(q, " = ") || strncmp(q, "PROVIDE", 7) == 0)
        return true; // assignments and lines outside any section are not symbols
    TAddress* symbol = NewSymbol();
    if (!symbol) {
        static const char kMessage[] = "new TAddress returned NULL, using partially parsed map file\r\n";
        if (g_catDebug.enabled)
            Debug::WriteLogFromCrash(kMessage, sizeof kMessage - 1);
        return false;
    }
    symbol->section = state.section;
    symbol->offset = uint32_t(address - state.sectionStart);
    symbol->address = uintptr_t(address) + bias;
    if (length > sizeof symbol->name - 1)
        length = sizeof symbol->name - 1;
    memcpy(symbol->name, q, length);
    symbol->name[length] = 0;
    memcpy(symbol->object, state.object, sizeof symbol->object);
    symbol->next = s_table.list;
    s_table.list = symbol;
    ++s_table.count;
    return true;
}

void SiftDown(TAddress** a, size_t root, size_t count)
{
    for (size_t child; (child = 2 * root + 1) < count; root = child) {
        if (child + 1 < count && a[child + 1]->address > a[child]->address)
            ++child;
        if (a[root]->address >= a[child]->address)
            return;
        TAddress* t = a[root];
        a[root] = a[child];
        a[child] = t;
    }
}

// Heap sort: no memory beyond the array.
void SortByAddress(TAddress** a, size_t count)
{
    for (size_t i = count / 2; i-- > 0;)
        SiftDown(a, i, count);
    for (size_t end = count; end-- > 1;) {
        TAddress* t = a[0];
        a[0] = a[end];
        a[end] = t;
        SiftDown(a, 0, end);
    }
}

} // namespace

bool Load(const char* path, uintptr_t bias)
{
    Free();
    s_reader = Reader{};
    s_reader.file = open(path, O_RDONLY | O_CLOEXEC);
    if (s_reader.file < 0)
        return false;
    bool inMemoryMap = false;
    ParseState state;
    while (char* line = ReadLine()) {
        if (!inMemoryMap) {
            inMemoryMap = strncmp(line, "Linker script and memory map", 28) == 0;
            continue;
        }
        if (!ParseLine(line, state, bias))
            break;
    }
    close(s_reader.file);
    s_reader.file = -1;
    if (!s_reader.endOfFile || !inMemoryMap) {
        Free();
        return false;
    }
    if (s_table.count) {
        s_table.sortedBytes = s_table.count * sizeof(TAddress*);
        s_table.sorted = static_cast<TAddress**>(SystemAlloc(s_table.sortedBytes));
        if (!s_table.sorted) {
            Free();
            return false;
        }
        size_t i = 0;
        for (TAddress* symbol = s_table.list; symbol; symbol = symbol->next)
            s_table.sorted[i++] = symbol;
        SortByAddress(s_table.sorted, s_table.count);
    }
    return true;
}

const TAddress* Find(uintptr_t address)
{
    if (!s_table.sorted || s_table.count == 0 || address < s_table.sorted[0]->address)
        return nullptr;
    size_t low = 0, high = s_table.count; // the answer is in [low, high)
    while (high - low > 1) {
        const size_t middle = low + (high - low) / 2;
        if (s_table.sorted[middle]->address <= address)
            low = middle;
        else
            high = middle;
    }
    return s_table.sorted[low];
}

bool FormatSymbol(const TAddress* symbol, uintptr_t address, char* out, size_t size)
{
    if (!symbol || symbol->section != 1 || symbol->address == address || size == 0)
        return false;
    char name[128];
    Debug::ShortSymbolName(symbol->name, name, sizeof name);
    plat::CrashText text;
    text.Hex(address, 8)
        .Add(' ')
        .Add(name)
        .Add("+0x")
        .Hex(address - symbol->address, 4)
        .Add(" (")
        .Add(symbol->object)
        .Add(')');
    const size_t n = text.Length() < size ? text.Length() : size - 1;
    memcpy(out, text.Text(), n);
    out[n] = 0;
    return true;
}

void GetPlainName(const TAddress* symbol, char* out, size_t size)
{
    if (symbol)
        Debug::PlainSymbolName(symbol->name, out, size);
    else if (size)
        out[0] = 0;
}

size_t GetSymbolCount()
{
    return s_table.count;
}

void Free()
{
    if (s_table.sorted)
        munmap(s_table.sorted, s_table.sortedBytes);
    for (Chunk* chunk = s_table.chunks; chunk;) {
        Chunk* next = chunk->next;
        munmap(chunk, kChunkSize);
        chunk = next;
    }
    s_table = Table{};
}

} // namespace MapFile
} // namespace KSL
