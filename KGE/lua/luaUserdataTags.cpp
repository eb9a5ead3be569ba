// Engine userdata carry their type's tag in a header before the payload. A script can give any
// userdata any metatable (debug.setmetatable) and a save can bring a block of any bytes, so neither
// the metatable nor the bytes say what a block holds; the tag is made from secrets drawn when the
// process starts, which no script sees: the persistence writer refuses to write an engine block's
// bytes.
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaStackValue.h"

#include <cstring>
#include <random>

namespace KGE {

namespace {

struct Header {
    uint64_t marker;
    uint64_t tag;
};
static_assert(sizeof(Header) % alignof(double) == 0, "the payload keeps the block's alignment");

struct Secrets {
    uint64_t marker;
    uint64_t tag;
};

const Secrets& ProcessSecrets()
{
    static const Secrets secrets = [] {
        std::random_device device;
        const auto draw = [&device] { return (uint64_t(device()) << 32) ^ device(); };
        return Secrets{draw(), draw()};
    }();
    return secrets;
}

// FNV-1a: a name's type number, kept apart from the registry keys of the value types.
uint64_t TypeOfName(const char* name)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char* c = name; *c; ++c)
        hash = (hash ^ uint8_t(*c)) * 0x100000001B3ull;
    return hash | (1ull << 63);
}

uint64_t TypeOfKey(int32_t key)
{
    return uint32_t(key);
}

void* NewTagged(lua_State* L, size_t size, uint64_t type)
{
    auto* header = static_cast<Header*>(lua_newuserdata(L, sizeof(Header) + size));
    header->marker = ProcessSecrets().marker;
    header->tag = type ^ ProcessSecrets().tag;
    void* payload = header + 1;
    std::memset(payload, 0, size);
    return payload;
}

// Every point a script hands over is read through here: a value on the stack is read in place, a
// pseudo-index through the interface.
const Header* EngineHeader(lua_State* L, int index)
{
    const Header* header = nullptr;
    if (const TValue* value = LuaStackValue(L, index)) {
        if (!ttisuserdata(value) || uvalue(value)->len < sizeof(Header))
            return nullptr;
        header = reinterpret_cast<const Header*>(rawuvalue(value) + 1);
    } else {
        if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(Header))
            return nullptr;
        header = static_cast<const Header*>(lua_touserdata(L, index));
    }
    return header->marker == ProcessSecrets().marker ? header : nullptr;
}

void* PayloadOf(lua_State* L, int index, uint64_t type)
{
    const Header* header = EngineHeader(L, index);
    if (!header || header->tag != (type ^ ProcessSecrets().tag))
        return nullptr;
    return const_cast<Header*>(header + 1);
}

} // namespace

void* LuaNewUserdataByKey(lua_State* L, size_t size, int32_t key)
{
    void* payload = NewTagged(L, size, TypeOfKey(key));
    lua_rawgeti(L, LUA_REGISTRYINDEX, key);
    lua_setmetatable(L, -2);
    return payload;
}

void* LuaNewUserdataByName(lua_State* L, size_t size, const char* name)
{
    void* payload = NewTagged(L, size, TypeOfName(name));
    luaL_getmetatable(L, name);
    lua_setmetatable(L, -2);
    return payload;
}

void* LuaToUserdataByKey(lua_State* L, int index, int32_t key)
{
    return PayloadOf(L, index, TypeOfKey(key));
}

void* LuaToUserdataByName(lua_State* L, int index, const char* name)
{
    return PayloadOf(L, index, TypeOfName(name));
}

bool LuaIsEngineUserdata(lua_State* L, int index)
{
    return EngineHeader(L, index) != nullptr;
}

} // namespace KGE
