/*
 * Walks script tables directly on the Lua stack. A factory creates the enumerator, which notes the
 * stack top, then finds its table and pushes nil as the starting key; Finish makes the first step.
 * From then on Step keeps the current key and value as the top two slots, where the getters read
 * them, so callers must leave the stack as they found it between calls. Destroying the enumerator
 * drops what it pushed.
 */
#include "KGE/lua/luaTableEnum.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crThreadError.h"

namespace KGE {

namespace {

constexpr size_t kPathSize = 256;

bool IsTable(int type)
{
    return type == LUA_TTABLE;
}

bool IsNumberOrString(int type)
{
    return type == LUA_TNUMBER || type == LUA_TSTRING;
}

const char* ReaderError()
{
    return KSL::Debug::SetThreadError(kLuaTableReaderError);
}

// Formats the path; a path that does not fit names no table of ours and fails like a missing one.
bool FormatPath(char (&path)[kPathSize], const char* format, va_list args)
{
    std::memset(path, 0, sizeof path);
    int length = std::vsnprintf(path, sizeof path, format, args);
    // vsnprintf reports the length the whole text would have, so 255 characters pass and 256 fail.
    return length >= 0 && static_cast<size_t>(length) < sizeof path;
}

// The new enumerator is counted from its creation, so a script error raised while it walks
// releases it.
template <class Enum>
const char* Finish(KSL::RCPtr<Enum>& out, KSL::RCPtr<Enum>& created, const char* error)
{
    // Dropping the last reference runs the destructor, which puts the stack top back before the
    // caller sees the error.
    if (error) {
        created.Reset();
        out = nullptr;
        return error;
    }
    out = created;
    // An empty table, or one without a wanted entry, is no error: the enumerator is returned and
    // HasEntry is false.
    created->Next();
    return nullptr;
}

} // namespace

// The stack top at creation is where destruction returns to, whatever the walk did.
CBaseTableEnum::CBaseTableEnum() : m_saved(g_pLuaState) {}

const char* CBaseTableEnum::WalkPath(const char* path)
{
    lua_State* L = g_pLuaState;
    const char* segment = path;
    bool first = true;
    for (;;) {
        const char* dot = std::strchr(segment, '.');
        size_t length = dot ? static_cast<size_t>(dot - segment) : std::strlen(segment);
        char name[kPathSize];
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(length), segment);
        int number = 0;
        char rest = 0;
        // Each segment's table stays on the stack, and the key and value come on top of the last:
        // a long path needs more room than a native call is given.
        if (!lua_checkstack(L, 3)) {
            lua_settop(L, m_saved.Level());
            return ReaderError();
        }
        if (first) {
            lua_pushstring(L, name);
            lua_rawget(L, LUA_GLOBALSINDEX);
        } else {
            // The trailing %c catches leftovers: "12" converts one item and becomes the number key
            // 12, while "12a" converts two and stays a string key. The first segment is looked up
            // among the globals as a string in either case.
            if (std::sscanf(name, "%d%c", &number, &rest) == 1)
                lua_pushinteger(L, number);
            else
                lua_pushstring(L, name);
            lua_rawget(L, -2);
        }
        // Checked before going deeper, because the next raw lookup needs a table beneath its key.
        if (!lua_istable(L, -1)) {
            lua_settop(L, m_saved.Level());
            return ReaderError();
        }
        if (!dot)
            break;
        segment = dot + 1;
        first = false;
    }
    // An absolute index, since keys and values come and go above the table; the nil makes lua_next
    // begin with the first entry.
    m_tableIndex = lua_gettop(L);
    lua_pushnil(L);
    return nullptr;
}

const char* CBaseTableEnum::TakeTopTable()
{
    lua_State* L = g_pLuaState;
    if (!lua_istable(L, -1))
        return ReaderError();
    // The table was on the stack before the enumerator noted the top, so it stays there for the
    // caller when the enumerator ends.
    m_tableIndex = lua_gettop(L);
    lua_pushnil(L);
    return nullptr;
}

bool CBaseTableEnum::Step(bool (*wanted)(int type))
{
    lua_State* L = g_pLuaState;
    for (;;) {
        // Only the value goes; lua_next needs the key left on top to find the following entry.
        if (m_valuePushed)
            lua_pop(L, 1);
        m_valuePushed = lua_next(L, m_tableIndex) != 0;
        // At the end lua_next has popped the key and pushed nothing, so neither Step nor the
        // getters may be called again.
        if (!m_valuePushed)
            return false;
        if (!wanted || wanted(lua_type(L, -1)))
            return true;
    }
}

std::string CBaseTableEnum::GetKey() const
{
    lua_State* L = g_pLuaState;
    // The type is tested first because lua_tostring would turn a number key into a string in
    // place, and lua_next could then no longer find it. Keys of other types give an empty text.
    if (lua_type(L, -2) == LUA_TNUMBER) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(lua_tointeger(L, -2)));
        return text;
    }
    const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
    return key ? key : "";
}

std::string CBaseTableEnum::GetValueString(int level) const
{
    lua_State* L = g_pLuaState;
    // The conversion is done on a copy, so a number value keeps its type in the current slot.
    lua_pushvalue(L, -1);
    const char* text = lua_tostring(L, -1);
    std::string value = text ? text : "";
    // Removes the copy; a `level` below the top at entry would also take the value or key that the
    // next Step relies on.
    lua_settop(L, level);
    return value;
}

const char* CBaseTableEnum::GetValueInt(int32_t& out, int level) const
{
    lua_State* L = g_pLuaState;
    const char* error = nullptr;
    out = 0;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        out = lua_tointeger(L, -1);
    } else if (lua_type(L, -1) == LUA_TSTRING) {
        const char* text = lua_tostring(L, -1);
        bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        unsigned int hexValue = 0;
        // Read as unsigned, then cast, so "0x1F" gives 31 and "0xFFFFFFFF" gives -1.
        if (hex && std::sscanf(text, "%x", &hexValue) == 1)
            out = static_cast<int32_t>(hexValue);
        else if (std::sscanf(text, "%d", &out) != 1) {
            out = 0;
            error = ReaderError();
        }
    } else {
        error = ReaderError();
    }
    lua_settop(L, level);
    return error;
}

bool CTableEnum::Next()
{
    return Step(IsTable);
}

bool CValueEnum::Next()
{
    return Step(IsNumberOrString);
}

const char* CreateTableEnum(KSL::RCPtr<CTableEnum>& out, const char* format, ...)
{
    char path[kPathSize];
    va_list args;
    va_start(args, format);
    bool formatted = FormatPath(path, format, args);
    va_end(args);
    KSL::RCPtr<CTableEnum> created(new CTableEnum);
    return Finish(out, created, formatted ? created->WalkPath(path) : ReaderError());
}

const char* CreateValueEnum(KSL::RCPtr<CValueEnum>& out, const char* format, ...)
{
    char path[kPathSize];
    va_list args;
    va_start(args, format);
    bool formatted = FormatPath(path, format, args);
    va_end(args);
    KSL::RCPtr<CValueEnum> created(new CValueEnum);
    return Finish(out, created, formatted ? created->WalkPath(path) : ReaderError());
}

const char* CreateValueEnumAt(KSL::RCPtr<CValueEnum>& out)
{
    KSL::RCPtr<CValueEnum> created(new CValueEnum);
    return Finish(out, created, created->TakeTopTable());
}

} // namespace KGE
