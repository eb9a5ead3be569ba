/*
 * Text helpers on plain character pointers: UTF-8 and UTF-16 conversion, Base64, formatting,
 * comparison, wildcards, paths, a buffer hash and a search for source references in messages. They
 * share no changing state; the decoder's table is derived from g_Base64Alphabet, so it agrees with
 * the encoder. The two UTF converters return null on success, otherwise an error kind, with the
 * message left in the calling thread's buffer. Results that point into a text (file name,
 * extension, reference) live only as long as the text passed in.
 */
#include "KSL/core/crText.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <array>
#include <vector>

namespace KSL {

// ---- UTF-8 and UTF-16 ------------------------------------------------------------------------

const char* WideToUtf8(const char16_t* text, char* out, const char* outEnd)
{
    // Encodes unit by unit, terminator included, and checks the room for a whole sequence before
    // writing its first byte. 0x20AC becomes the three bytes E2 82 AC. The halves of a surrogate
    // pair are encoded separately, three bytes each. On overflow the output is left without a
    // terminator.
    for (;; ++text) {
        const uint32_t u = *text;
        const int size = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (outEnd - out < size)
            return Debug::SetThreadError(Error::Utf8BufferOverflow);
        if (size == 1) {
            *out++ = char(u);
        } else if (size == 2) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        }
        if (u == 0)
            return nullptr;
    }
}

std::string WideToUtf8String(const char16_t* text)
{
    size_t units = 0;
    while (text[units])
        ++units;
    // A unit takes at most three bytes, so this size cannot overflow and the result of WideToUtf8
    // needs no check.
    std::vector<char> buffer(4 * units + 1);
    WideToUtf8(text, buffer.data(), buffer.data() + buffer.size());
    return buffer.data();
}

const char* Utf8ToWide(const char* text, char16_t* out, const char16_t* outEnd, int count)
{
    // The extra one is the terminator. With an explicit count the output is terminated only if the
    // text ends within that many characters.
    if (count < 0)
        count = Utf8Length(text) + 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < count; ++i) {
        if (out >= outEnd)
            return Debug::SetThreadError(Error::Utf8BufferOverflow);
        const unsigned lead = *p;
        if (lead < 0x80) {
            *out++ = char16_t(lead);
            if (lead == 0)
                return nullptr; // never decode past the terminator
            ++p;
            continue;
        }
        // The number of leading one bits is the sequence length k; the mask drops them and the
        // zero that follows. For C3 A9, k is 2: C3 leaves 3, shifted by 6 to C0, and A9 adds 29,
        // giving E9.
        int k = 0;
        while (k < 8 && (lead & (0x80u >> k)))
            ++k;
        // Needs 64 bits: a lead byte of FF gives k = 8 and a shift of 42.
        uint64_t value = uint64_t(lead & (0xFFu >> (k + 1 > 8 ? 8 : k + 1))) << (6 * (k - 1));
        ++p;
        // A sequence cut short by the terminator keeps what it has; the terminator is decoded next.
        for (int j = 1; j < k && *p; ++j, ++p)
            value |= uint64_t(*p & 0x3F) << (6 * (k - 1 - j));
        *out++ = char16_t(value & 0xFFFF);
    }
    return nullptr;
}

// Counts the bytes that are not of the form 10xxxxxx, so a character counts once however long its
// sequence is. The terminator is not counted.
int Utf8Length(const char* text)
{
    int count = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if ((*p & 0xC0) != 0x80)
            ++count;
    return count;
}

// Moves by whole characters without checking either end of the text, so the caller must know that
// `count` characters lie in that direction. Going back, it passes continuation bytes until it
// reaches the byte that starts the character.
const char* Utf8Advance(const char* text, int count)
{
    auto continuation = [](const char* p) { return (static_cast<unsigned char>(*p) & 0xC0) == 0x80; };
    for (; count > 0; --count) {
        ++text;
        while (continuation(text))
            ++text;
    }
    for (; count < 0; ++count) {
        --text;
        while (continuation(text))
            --text;
    }
    return text;
}

// ---- Base64 -------------------------------------------------------------------------------------

const char g_Base64Alphabet[66] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

std::string Base64Encode(const void* data, size_t length, bool backslashBreaks)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(length / 3 * 4 + length / 38 + 8);
    for (size_t i = 0; i < length; i += 3) {
        const size_t available = length - i < 3 ? length - i : 3;
        // The group's bytes fill the top 24 bits, so the shifts 26, 20, 14 and 8 pick its four
        // symbols. A single byte 4D gives 19 and 16, that is 'T' and 'Q', and then two '=' because
        // k exceeds `available`.
        uint32_t value = uint32_t(bytes[i]) << 24;
        if (available > 1)
            value |= uint32_t(bytes[i + 1]) << 16;
        if (available > 2)
            value |= uint32_t(bytes[i + 2]) << 8;
        for (size_t k = 0; k < 4; ++k) {
            out += k > available ? '=' : g_Base64Alphabet[(value >> (26 - 6 * k)) & 63];
            // The size includes the breaks themselves: the first line holds 76 symbols, later full
            // ones 75, or 74 with backslashes.
            if (out.size() % 76 == 0) {
                if (backslashBreaks)
                    out += '\\';
                out += '\n';
            }
        }
    }
    return out;
}

int Base64Decode(const char* text, void* out, int capacity)
{
    // Built once, on the first call: symbols map to 0 to 63, '=' to 64, and other bytes to -1,
    // which the loop skips. That is how the line feeds and backslashes from Base64Encode drop out.
    static const auto values = [] {
        std::array<signed char, 256> table;
        table.fill(-1);
        for (int i = 0; i < 65; ++i)
            table[static_cast<unsigned char>(g_Base64Alphabet[i])] = static_cast<signed char>(i);
        return table;
    }();
    unsigned char* bytes = static_cast<unsigned char*>(out);
    int written = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t accumulator = 0;
        int position = 0;
        int symbols = 0;
        for (; position < 4 && *p; ++p) {
            const int value = values[*p];
            if (value < 0)
                continue;
            if (value != 64) {
                accumulator |= uint32_t(value) << (26 - 6 * position);
                ++symbols;
            }
            // '=' takes up a position without adding a symbol, so a padded group still closes
            // after four.
            ++position;
        }
        // Only whole bytes carry data: two symbols make one byte, three make two, with or without
        // the '=' that pads them.
        for (int shift = 24, count = symbols * 6 / 8; count > 0; shift -= 8, --count, ++written)
            if (bytes && written < capacity)
                bytes[written] = static_cast<unsigned char>(accumulator >> shift);
    }
    // Bytes beyond `capacity` are counted too, so a first call with a null `out` tells how much
    // room is needed.
    return written;
}

// ---- Formatting and comparison ------------------------------------------------------------------

std::string FormatString(const char* format, ...)
{
    // Longer results are cut to 16383 characters.
    char buffer[16384];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string ToLower(const std::string& text)
{
    std::string lower(text);
    // tolower is undefined for most negative values, hence the cast: the bytes of a UTF-8 sequence
    // are negative where char is signed.
    for (char& c : lower)
        c = char(tolower(static_cast<unsigned char>(c)));
    return lower;
}

int StrNICmp(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int ca = tolower(static_cast<unsigned char>(a[i]));
        const int cb = tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

bool CharEqualNoCase(const char* a, const char* b)
{
    // Folds ASCII letters only, whatever the locale; other bytes must be equal.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    return fold(*a) == fold(*b);
}

// Walks both texts in step and, on a mismatch, returns to the latest star and lets it cover one
// more character. Earlier stars need no second try, since the latest can absorb what they would
// have. For "abcbd" and "a*bd" the star first covers nothing and fails at 'c', then grows to "b"
// and to "bc", which matches.
bool MatchWildcard(const char* text, const char* pattern)
{
    const char* starPattern = nullptr; // pattern position after the most recent star group
    const char* starText = nullptr;    // text position that star group covers up to
    for (;;) {
        if (*pattern == '*') {
            // A star and the '*' and '?' right after it are one star covering at least that many '?'.
            int minimum = 0;
            for (; *pattern == '*' || *pattern == '?'; ++pattern)
                minimum += *pattern == '?';
            for (; minimum > 0; --minimum, ++text)
                if (!*text)
                    return false;
            if (!*pattern)
                return true;
            starPattern = pattern;
            starText = text;
            continue;
        }
        if (!*text && !*pattern)
            return true;
        if (*text && *pattern && (*pattern == '?' || CharEqualNoCase(pattern, text))) {
            ++text;
            ++pattern;
            continue;
        }
        // A star that already reaches the end of the text cannot grow, which bounds the loop.
        if (!starPattern || !*starText)
            return false;
        text = ++starText;
        pattern = starPattern;
    }
}

// ---- Paths --------------------------------------------------------------------------------------

const char* GetFileName(const char* path)
{
    if (!path || !*path)
        return nullptr;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

const char* GetFileExt(const char* path)
{
    if (!path || !*path)
        return nullptr;
    const char* dot = strrchr(path, '.');
    return dot ? dot + 1 : nullptr;
}

void MakePath(const char* name, char* out, const char* folder, size_t outSize)
{
    if (outSize == 0)
        return;
    // Built in a string of its own because `out` may be `folder`. An empty folder adds no '/',
    // leaving the bare name.
    std::string path(folder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    path += name;
    snprintf(out, outSize, "%s", path.c_str());
}

// ---- Hash ---------------------------------------------------------------------------------------

uint32_t HashBuffer(const void* data, size_t length)
{
    // An empty buffer gives 0 as well: the length is the seed, and the final shifts leave 0
    // unchanged.
    if (!data)
        return 0;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Reads byte by byte as little-endian, so the hash depends neither on the buffer's alignment
    // nor on the host's byte order.
    auto get16 = [](const unsigned char* q) { return uint32_t(q[0]) | uint32_t(q[1]) << 8; };
    uint32_t h = uint32_t(length);
    for (size_t blocks = length >> 2; blocks; --blocks, p += 4) {
        h += get16(p);
        const uint32_t t = (get16(p + 2) << 11) ^ h;
        h = (h << 16) ^ t;
        h += h >> 11;
    }
    switch (length & 3) {
    case 3:
        h += get16(p);
        h ^= h << 16;
        h ^= uint32_t(p[2]) << 18;
        h += h >> 11;
        break;
    case 2:
        h += get16(p);
        h ^= h << 11;
        h += h >> 17;
        break;
    case 1:
        h += p[0];
        h ^= h << 10;
        h += h >> 1;
        break;
    }
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 2;
    h += h >> 15;
    h ^= h << 10;
    return h;
}

// ---- Source references in messages ------------------------------------------------------------

bool EndsWithIgnoringBlanks(const char* end, const char* word, const char* start)
{
    // `end` is exclusive. The comparison runs backwards and skips blanks in the message, so ".l
    // ua" ends with ".lua"; upper and lower case differ.
    const char* w = word + strlen(word);
    const char* p = end;
    while (w > word) {
        if (--p < start)
            return false;
        if (*p == ' ')
            continue;
        if (*p != *--w)
            return false;
    }
    return true;
}

const char* FindFileLineInText(const char* extension, const char* message, char* fileName, size_t fileNameSize,
                               int* line, const char** rest)
{
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isNameChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
               c == '_' || c == '\\' || c == '/';
    };
    const char* runEnd = nullptr; // last digit of the run being looked at
    for (const char* p = message + strlen(message) - 1; p >= message; --p) {
        if (isDigit(*p)) {
            if (!runEnd)
                runEnd = p;
            continue;
        }
        // The first non-digit before a run completes it; a number at the very start of the message
        // has no name in front and is passed over.
        if (!runEnd)
            continue;
        const char* runStart = p + 1;
        const char* mark = p;
        while (mark >= message && *mark == ' ')
            --mark;
        const char* after = nullptr;
        if (mark >= message && *mark == ':' && EndsWithIgnoringBlanks(mark, extension, message)) {
            after = runEnd + 1;
        } else if (mark >= message && *mark == '(' && EndsWithIgnoringBlanks(mark, extension, message)) {
            const char* close = runEnd + 1;
            while (*close == ' ')
                ++close;
            if (*close == ')')
                after = close + 1;
        }
        if (!after) {
            runEnd = nullptr;
            continue;
        }
        // Gives up on the whole message, earlier references included.
        if (runEnd - runStart + 1 > 11)
            return nullptr;
        long long value = 0;
        for (const char* d = runStart; d <= runEnd; ++d)
            value = value * 10 + (*d - '0');
        const char* nameEnd = mark - 1;
        while (nameEnd >= message && *nameEnd == ' ')
            --nameEnd;
        const char* nameStart = nameEnd;
        while (nameStart >= message && isNameChar(*nameStart))
            --nameStart;
        ++nameStart;
        if (fileNameSize)
            snprintf(fileName, fileNameSize, "%.*s", int(nameEnd - nameStart + 1), nameStart);
        *line = int(value);
        *rest = after;
        return nameStart;
    }
    return nullptr;
}

} // namespace KSL
