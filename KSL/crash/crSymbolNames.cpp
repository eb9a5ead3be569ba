#include "KSL/crash/crSymbolNames.h"

#include <cstring>

namespace KSL {
namespace Debug {

namespace {

struct Part {
    const char* text;
    size_t length;
    bool destructor;
};

// The scopes and name of a mangled name, outermost first; the count, 0 when it cannot be read.
// Handles the common forms: plain and nested names, "std", constructors and destructors;
// reading stops at template arguments and back-references, keeping what was read.
int ReadMangledParts(const char* symbol, Part* parts, int maxParts)
{
    const char* p = symbol + 2; // after "_Z"
    if (*p == 'L')
        ++p;
    const bool nested = *p == 'N';
    if (nested) {
        ++p;
        while (*p == 'r' || *p == 'V' || *p == 'K' || *p == 'R' || *p == 'O')
            ++p;
    }
    int count = 0;
    while (*p && count < maxParts) {
        if (*p >= '0' && *p <= '9') {
            size_t length = 0;
            while (*p >= '0' && *p <= '9')
                length = length * 10 + size_t(*p++ - '0');
            if (strnlen(p, length) < length)
                break;
            parts[count++] = {p, length, false};
            p += length;
        } else if (p[0] == 'S' && p[1] == 't') {
            parts[count++] = {"std", 3, false};
            p += 2;
        } else if ((p[0] == 'C' || p[0] == 'D') && p[1] >= '0' && p[1] <= '5' && count > 0) {
            parts[count] = parts[count - 1];
            parts[count].destructor = p[0] == 'D';
            ++count;
            p += 2;
        } else {
            break;
        }
        if (!nested)
            break;
    }
    return count;
}

void Copy(char* out, size_t size, size_t& used, const char* text, size_t length)
{
    while (length-- && used + 1 < size)
        out[used++] = *text++;
    out[used] = 0;
}

void WritePart(char* out, size_t size, size_t& used, const Part& part)
{
    if (part.destructor)
        Copy(out, size, used, "~", 1);
    Copy(out, size, used, part.text, part.length);
}

// A readable name: cut at the argument list, then keep the last `keep` "::" components.
void FromReadable(const char* symbol, int keep, char* out, size_t size)
{
    size_t end = strcspn(symbol, "(");
    size_t start = end;
    for (int found = 0; start > 0; --start)
        if (start >= 2 && symbol[start - 1] == ':' && symbol[start - 2] == ':' && ++found == keep)
            break;
    size_t used = 0;
    out[0] = 0;
    Copy(out, size, used, symbol + start, end - start);
}

void Name(const char* symbol, int keep, char* out, size_t size)
{
    if (!size)
        return;
    out[0] = 0;
    if (!symbol)
        return;
    if (symbol[0] == '_' && symbol[1] == 'Z') {
        Part parts[32];
        const int count = ReadMangledParts(symbol, parts, 32);
        if (count > 0) {
            size_t used = 0;
            for (int i = count > keep ? count - keep : 0; i < count; ++i) {
                if (used)
                    Copy(out, size, used, "::", 2);
                WritePart(out, size, used, parts[i]);
            }
            return;
        }
    }
    FromReadable(symbol, keep, out, size);
}

} // namespace

void PlainSymbolName(const char* symbol, char* out, size_t size)
{
    Name(symbol, 1, out, size);
}
void ShortSymbolName(const char* symbol, char* out, size_t size)
{
    Name(symbol, 2, out, size);
}

} // namespace Debug
} // namespace KSL
