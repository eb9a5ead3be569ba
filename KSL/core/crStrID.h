#pragma once
#include <cstddef>

namespace KSL {

// An interned text: equal texts give the same pointer, so ids compare, hash and copy as pointers.
class StrID {
public:
    StrID();                          // the empty text
    explicit StrID(const char* text); // text must not be null
    StrID(const StrID&) = default;
    StrID& operator=(const StrID&) = default;

    const char* c_str() const { return m_text; }
    operator const char*() const { return m_text; }
    bool operator==(const StrID& other) const { return m_text == other.m_text; }
    bool operator!=(const StrID& other) const { return m_text != other.m_text; }

    // Logs the table's statistics. The texts stay allocated: ids held by static objects are read
    // by their destructors after the application has shut down.
    static void Done();
    static int GetCount();

private:
    const char* m_text;
};

extern const StrID g_NullStrID;  // "___null_string___": the answer that no such name exists
extern const StrID g_EmptyStrID; // ""

struct StrIDHash {
    size_t operator()(const StrID& id) const { return reinterpret_cast<size_t>(id.c_str()) >> 3; }
};

} // namespace KSL
