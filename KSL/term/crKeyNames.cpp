/*
 * Maps key names to virtual key codes and back through one table, built on first lookup and kept
 * until ClearKeyNameTable. The entries keep the order of insertion, which is the order in which
 * GetKeyNames lists them, and an index from name to position makes GetKeyCode a single hash
 * lookup. One mutex guards building, clearing and both lookups.
 */
#include "KSL/term/crKeyNames.h"

#include <cctype>
#include <mutex>
#include <unordered_map>

namespace KSL {
namespace Terminal {

namespace {

struct NameTable {
    std::mutex lock;
    bool built = false;
    KeyNameTable entries;
    std::unordered_map<std::string, size_t> index;

    // A later insertion of a name replaces the earlier value and keeps its place.
    void Add(const std::string& name, int vk)
    {
        // try_emplace leaves an existing name alone and returns its position, so entries and index
        // stay the same length and no position ever shifts.
        auto [it, inserted] = index.try_emplace(name, entries.size());
        if (inserted)
            entries.emplace_back(name, vk);
        else
            entries[it->second].second = vk;
    }
};

NameTable& Names()
{
    static NameTable* table = new NameTable; // read by static destructors of targets
    return *table;
}

void Fill(NameTable& t)
{
    // Single characters are looked up without changing case, so each letter needs both forms: "a"
    // and "A" both give 0x41, and GetKeyNames(0x41) returns "a,A".
    for (int i = 0; i < 26; ++i) {
        t.Add(std::string(1, char('a' + i)), 0x41 + i);
        t.Add(std::string(1, char('A' + i)), 0x41 + i);
    }
    for (int i = 0; i < 10; ++i)
        t.Add(std::string(1, char('0' + i)), 0x30 + i);
    // Several names may share one key; the order here decides the answer, so 0x0D reads back as
    // "RETURN,ENTER".
    const std::pair<const char*, int> named[] = {
        {"LBUTTON", 0x01},   {"RBUTTON", 0x02}, {"CONTROLBREAK", 0x03}, {"MBUTTON", 0x04},
        {"BACKSPACE", 0x08}, {"TAB", 0x09},     {"CLEAR", 0x0C},        {"RETURN", 0x0D},
        {"ENTER", 0x0D},     {"SHIFT", 0x10},   {"CONTROL", 0x11},      {"ALT", 0x12},
        {"PAUSE", 0x13},     {"CAPITAL", 0x14}, {"CAPSLOCK", 0x14},     {"ESC", 0x1B},
        {"SPACE", 0x20},     {" ", 0x20},       {"PAGEUP", 0x21},       {"PAGEDOWN", 0x22},
        {"END", 0x23},       {"HOME", 0x24},    {"LEFT", 0x25},         {"UP", 0x26},
        {"RIGHT", 0x27},     {"DOWN", 0x28},    {"SELECT", 0x29},       {"EXECUTE", 0x2B},
        {"SNAPSHOT", 0x2C},  {"INSERT", 0x2D},  {"DELETE", 0x2E},       {"HELP", 0x2F},
    };
    for (const auto& [name, vk] : named)
        t.Add(name, vk);
    for (int i = 0; i < 10; ++i)
        t.Add("NUMPAD" + std::to_string(i), 0x60 + i);
    const std::pair<const char*, int> numpad[] = {
        {"NUMPAD*", 0x6A},     {"MULTIPLY", 0x6A},  {"NUMPAD+", 0x6B}, {"ADD", 0x6B},
        {"NUMPADENTER", 0x6C}, {"SEPARATOR", 0x6C}, {"NUMPAD-", 0x6D}, {"SUBTRACT", 0x6D},
        {"NUMPAD.", 0x6E},     {"DECIMAL", 0x6E},   {"NUMPAD/", 0x6F}, {"DIVIDE", 0x6F},
    };
    for (const auto& [name, vk] : numpad)
        t.Add(name, vk);
    // F1 is 0x70, which is why 1 is taken off: F24 becomes 0x70 + 24 - 1 = 0x87.
    for (int i = 1; i <= 24; ++i)
        t.Add("F" + std::to_string(i), 0x70 + i - 1);
    const std::pair<const char*, int> rest[] = {
        {"NUMLOCK", 0x90},   {"SCROLL", 0x91}, {"LSHIFT", 0xA0},   {"RSHIFT", 0xA1},    {"LCTRL", 0xA2},
        {"LCONTROL", 0xA2},  {"RCTRL", 0xA3},  {"RCONTROL", 0xA3}, {"LALT", 0xA4},      {"RALT", 0xA5},
        {"MINUS", 0xBD},     {"_", 0xBD},      {"-", 0xBD},        {"EQUALS", 0xBB},    {"PLUS", 0xBB},
        {"+", 0xBB},         {"=", 0xBB},      {"OPENSQ", 0xDB},   {"{", 0xDB},         {"[", 0xDB},
        {"CLOSESQ", 0xDD},   {"}", 0xDD},      {"]", 0xDD},        {"SEMICOLON", 0xBA}, {":", 0xBA},
        {";", 0xBA},         {"TILDE", 0xC0},  {"~", 0xC0},        {"QUOTE", 0xDE},     {"\"", 0xDE},
        {"'", 0xDE},         {"COMMA", 0xBC},  {"<", 0xBC},        {",", 0xBC},         {"DOT", 0xBE},
        {">", 0xBE},         {".", 0xBE},      {"SLASH", 0xBF},    {"?", 0xBF},         {"/", 0xBF},
        {"BACKSLASH", 0xDC}, {"|", 0xDC},      {"\\", 0xDC},
    };
    for (const auto& [name, vk] : rest)
        t.Add(name, vk);
}

} // namespace

void BuildKeyNameTable()
{
    NameTable& t = Names();
    std::lock_guard<std::mutex> lock(t.lock);
    if (t.built)
        return;
    // The flag may be set before filling, as the lock is held until the table is complete.
    t.built = true;
    Fill(t);
}

void ClearKeyNameTable()
{
    NameTable& t = Names();
    std::lock_guard<std::mutex> lock(t.lock);
    t.built = false;
    t.entries.clear();
    t.index.clear();
}

const KeyNameTable& GetKeyNameTable()
{
    BuildKeyNameTable();
    // The reference is used after the lock is released, so the table must not be cleared while a
    // caller still walks it.
    return Names().entries;
}

int GetKeyCode(const char* name)
{
    if (!name || !*name)
        return 0;
    std::string key = name;
    // Stored names longer than one character are in capitals, so "f1" finds "F1".
    if (key.size() > 1)
        for (char& c : key)
            c = char(toupper(static_cast<unsigned char>(c)));
    // Must come before the lock below: it takes the same mutex, which is not recursive.
    BuildKeyNameTable();
    NameTable& t = Names();
    std::lock_guard<std::mutex> lock(t.lock);
    const auto it = t.index.find(key);
    return it == t.index.end() ? 0 : t.entries[it->second].second;
}

std::string GetKeyNames(int vk)
{
    BuildKeyNameTable();
    NameTable& t = Names();
    std::lock_guard<std::mutex> lock(t.lock);
    std::string names;
    for (const auto& [name, value] : t.entries)
        if (value == vk) {
            if (!names.empty())
                names += ',';
            names += name;
        }
    return names;
}

} // namespace Terminal
} // namespace KSL
