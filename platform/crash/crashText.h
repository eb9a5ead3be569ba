#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Builds text in a fixed buffer without allocating, locking or calling the C library's formatting:
// safe inside a signal handler. Text past the capacity is dropped.
class CrashText {
public:
    CrashText& Add(const char* text)
    {
        while (text && *text && m_length + 1 < sizeof m_buffer)
            m_buffer[m_length++] = *text++;
        m_buffer[m_length] = 0;
        return *this;
    }
    CrashText& Add(char c)
    {
        const char text[2] = {c, 0};
        return Add(text);
    }
    // Lower-case hexadecimal, at least `digits` digits.
    CrashText& Hex(uint64_t value, int digits = 1)
    {
        char text[17];
        int n = 0;
        do {
            text[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value || n < digits);
        while (n)
            Add(text[--n]);
        return *this;
    }
    CrashText& Dec(int64_t value)
    {
        char text[21];
        int n = 0;
        uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        do {
            text[n++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0)
            Add('-');
        while (n)
            Add(text[--n]);
        return *this;
    }
    void Clear()
    {
        m_length = 0;
        m_buffer[0] = 0;
    }
    const char* Text() const { return m_buffer; }
    size_t Length() const { return m_length; }

private:
    char m_buffer[2048] = "";
    size_t m_length = 0;
};

} // namespace plat
