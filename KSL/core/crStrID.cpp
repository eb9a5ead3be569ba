#include "KSL/core/crStrID.h"

#include "KSL/core/crDebug.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace KSL {

namespace {

struct StringTable {
    std::mutex lock;
    std::unordered_set<std::string_view> texts;
};

// Built on first use, which happens during static initialisation, and never destroyed.
StringTable& Table()
{
    static StringTable* table = new StringTable;
    return *table;
}

// The texts this thread interned lately, by address. Interned texts never change and are never
// freed, so a text at one of these addresses is that interned text: names taken from one StrID
// into another (a shader's parameters and effects, asked for by every new render object) are
// then found without the table's lock.
thread_local const char* t_recent[64];

const char*& RecentSlot(const char* text)
{
    return t_recent[(reinterpret_cast<uintptr_t>(text) >> 4) % std::size(t_recent)];
}

const char* Intern(const char* text)
{
    if (RecentSlot(text) == text)
        return text;
    StringTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    const std::string_view key(text);
    auto found = table.texts.find(key);
    const char* interned = found != table.texts.end() ? found->data() : nullptr;
    if (!interned) {
        char* copy = new char[key.size() + 1];
        memcpy(copy, text, key.size() + 1);
        table.texts.insert(std::string_view(copy, key.size()));
        interned = copy;
    }
    RecentSlot(interned) = interned;
    return interned;
}

} // namespace

const StrID g_NullStrID("___null_string___");
const StrID g_EmptyStrID("");

StrID::StrID()
{
    static const char* const empty = Intern("");
    m_text = empty;
}

StrID::StrID(const char* text) : m_text(Intern(text)) {}

int StrID::GetCount()
{
    StringTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    return int(table.texts.size());
}

void StrID::Done()
{
    StringTable& table = Table();
    size_t count = 0;
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> lock(table.lock);
        count = table.texts.size();
        for (const std::string_view& text : table.texts)
            bytes += text.size();
    }
    KSL_PRINTF(g_catDebug, "StrID statistics:\n\tnumber of strings: %d\n\ttotal memory: %d Kb\n", int(count),
               int(bytes / 1024));
}

} // namespace KSL
