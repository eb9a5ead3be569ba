#include "KGE/lua/net/luaSerializer.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"

extern "C" {
#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
}
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/luaWatchdog.h"
#include "KSL/math/crPoint.h"

namespace KGE {

namespace {

enum Tag : uint8_t {
    kTagUnsupported = 0,
    kTagNil = 1,
    kTagZero = 2,
    kTagInt1 = 3, // ... kTagInt4 = 6: 1 to 4 byte fields
    kTagString1 = 7,
    kTagString2 = 8,
    kTagString4 = 9,
    kTagEmptyString = 10,
    kTagTableStart = 11,
    kTagTableEnd = 12,
    kTagPoint2 = 13,
    kTagPoint2Z = 14,
    kTagPoint4 = 15,
    kTagPoint4Z = 16,
    kTagTrue = 17,
    kTagFalse = 18,
    kTagSync2 = 19,
    kTagSync4 = 20,
    kTagNet2 = 21,
    kTagNet4 = 22,
    kTagNetZero = 23,
    kTagFirstWord = 100,
};

// The message dictionary: these words travel as one byte, tags 100 onwards.
constexpr std::array<std::string_view, 7> kWords = {"Tick",   "KeepAlive",     "SetCommand", "Spawn",
                                                    "Damage", "NetHandleFree", "CheckHash"};

// Tables written at this depth come out empty.
constexpr int kMaxWriteDepth = 9;
// Stack slots one level of reading may use: table, key, value and a lookup's intermediates.
constexpr int kReadStackSlots = 6;

bool Fits(int32_t value, int bytes)
{
    int64_t half = int64_t{1} << (8 * bytes - 1);
    return value >= -half && value < half;
}

int IntFieldSize(int32_t value)
{
    for (int n = 1; n < 4; ++n)
        if (Fits(value, n))
            return n;
    return 4;
}

void WriteLength(uint32_t length, std::string& buffer, int n)
{
    for (int i = 0; i < n; ++i)
        buffer.push_back(static_cast<char>(length >> (8 * i)));
}

void WriteString(std::string& buffer, const char* bytes, size_t length)
{
    if (length == 0) {
        buffer.push_back(static_cast<char>(kTagEmptyString));
        return;
    }
    std::string_view text(bytes, length);
    for (size_t i = 0; i < kWords.size(); ++i) {
        if (text == kWords[i]) {
            buffer.push_back(static_cast<char>(kTagFirstWord + i));
            return;
        }
    }
    int lengthBytes = length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : 4;
    buffer.push_back(static_cast<char>(lengthBytes == 1 ? kTagString1 : lengthBytes == 2 ? kTagString2 : kTagString4));
    WriteLength(static_cast<uint32_t>(length), buffer, lengthBytes);
    buffer.append(bytes, length);
}

void WritePoint(std::string& buffer, const KSL::Point& point)
{
    bool hasHeight = point.HasHeight();
    bool narrow = Fits(point.x, 2) && Fits(point.y, 2) && (!hasHeight || Fits(point.z, 2));
    Tag tag = narrow ? (hasHeight ? kTagPoint2Z : kTagPoint2) : (hasHeight ? kTagPoint4Z : kTagPoint4);
    int n = narrow ? 2 : 4;
    buffer.push_back(static_cast<char>(tag));
    WriteBiasedInt(point.x, buffer, n);
    WriteBiasedInt(point.y, buffer, n);
    if (hasHeight)
        WriteBiasedInt(point.z, buffer, n);
}

// A table whose "class" names an entry of g_Classes travels as its handles. False when it is a
// plain table. `classKey` is the stack slot of the string "class", so that the read of each table's
// field does not build the key again.
bool WriteObject(std::string& buffer, lua_State* L, int index, int classKey)
{
    lua_pushvalue(L, classKey);
    lua_gettable(L, index);
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getglobal(L, "g_Classes");
    lua_insert(L, -2);
    lua_gettable(L, -2);
    bool registered = !lua_isnil(L, -1);
    lua_pop(L, 2);
    if (!registered)
        return false;

    lua_pushliteral(L, "SyncHandle");
    lua_rawget(L, index);
    if (!lua_isnil(L, -1)) {
        if (lua_isboolean(L, -1)) {
            buffer.push_back(static_cast<char>(kTagNil));
        } else {
            auto handle = static_cast<int32_t>(lua_tointeger(L, -1));
            int n = Fits(handle, 2) ? 2 : 4;
            buffer.push_back(static_cast<char>(n == 2 ? kTagSync2 : kTagSync4));
            WriteBiasedInt(handle, buffer, n);
        }
        lua_pop(L, 1);
        return true;
    }
    lua_pop(L, 1);

    lua_pushliteral(L, "NetHandle");
    lua_rawget(L, index);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    if (lua_isboolean(L, -1)) {
        buffer.push_back(static_cast<char>(kTagNil));
        lua_pop(L, 1);
        return true;
    }
    auto handle = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_pushliteral(L, "Authority");
    lua_rawget(L, index);
    auto authority = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_pop(L, 2);
    if (handle == 0) {
        buffer.push_back(static_cast<char>(kTagNetZero));
        WriteBiasedInt(authority, buffer, 4);
    } else {
        int n = Fits(handle, 2) ? 2 : 4;
        buffer.push_back(static_cast<char>(n == 2 ? kTagNet2 : kTagNet4));
        WriteBiasedInt(authority, buffer, 4);
        WriteBiasedInt(handle, buffer, n);
    }
    return true;
}

void WriteSlot(std::string& buffer, lua_State* L, const TValue& value, int depth, int classKey);

// The table at `index` (an absolute stack index), its pairs in the table's own traversal order (the
// order of `next`: the array part, then the hash part). The parts are read straight from the table,
// not through `next`, which would look each key up again to find the one after it. A script run
// meanwhile (a "class" read of a nested table) may change the table: each step reads the parts
// afresh and stays inside them.
void WriteTable(std::string& buffer, lua_State* L, int index, int depth, int classKey)
{
    luaL_checkstack(L, 4, "nested tables");
    if (WriteObject(buffer, L, index, classKey))
        return;
    buffer.push_back(static_cast<char>(kTagTableStart));
    if (depth + 1 <= kMaxWriteDepth) {
        Table* table = hvalue(L->base + (index - 1));
        for (int i = 0; i < table->sizearray; ++i) {
            const TValue value = table->array[i];
            if (ttisnil(&value))
                continue;
            TValue key;
            setnvalue(&key, static_cast<lua_Number>(i + 1));
            WriteSlot(buffer, L, key, depth + 1, classKey);
            WriteSlot(buffer, L, value, depth + 1, classKey);
        }
        for (int i = 0; i < sizenode(table); ++i) {
            const Node* node = gnode(table, i);
            if (ttisnil(gval(node)))
                continue;
            const TValue key = *key2tval(node);
            const TValue value = *gval(node);
            WriteSlot(buffer, L, key, depth + 1, classKey);
            WriteSlot(buffer, L, value, depth + 1, classKey);
        }
    }
    buffer.push_back(static_cast<char>(kTagTableEnd));
}

void WriteValue(std::string& buffer, lua_State* L, int index, int depth, int classKey)
{
    WriteSlot(buffer, L, *(L->base + (index - 1)), depth, classKey);
}

// One value of a table or of the arguments. Tables and userdata are pushed to be worked on through
// the stack (where they also stay anchored while scripts may run).
void WriteSlot(std::string& buffer, lua_State* L, const TValue& value, int depth, int classKey)
{
    switch (ttype(&value)) {
    case LUA_TNIL: buffer.push_back(static_cast<char>(kTagNil)); break;
    case LUA_TBOOLEAN: buffer.push_back(static_cast<char>(bvalue(&value) ? kTagTrue : kTagFalse)); break;
    case LUA_TNUMBER: {
        auto number = static_cast<int32_t>(nvalue(&value));
        if (number == 0) {
            buffer.push_back(static_cast<char>(kTagZero));
        } else {
            int n = IntFieldSize(number);
            buffer.push_back(static_cast<char>(kTagInt1 + n - 1));
            WriteBiasedInt(number, buffer, n);
        }
        break;
    }
    case LUA_TSTRING: WriteString(buffer, svalue(&value), tsvalue(&value)->len); break;
    case LUA_TUSERDATA:
    case LUA_TTABLE: {
        luaL_checkstack(L, 1, "nested tables");
        setobj2s(L, L->top, &value);
        L->top++;
        const int top = lua_gettop(L);
        if (ttistable(&value)) {
            WriteTable(buffer, L, top, depth, classKey);
        } else if (auto* point = static_cast<KSL::Point*>(LuaToUserdataByKey(L, top, kLuaPointMetaKey))) {
            WritePoint(buffer, *point);
        } else {
            buffer.push_back(static_cast<char>(kTagNil));
        }
        lua_settop(L, top - 1);
        break;
    }
    default: buffer.push_back(static_cast<char>(kTagUnsupported)); break;
    }
}

// Checks that `size` more bytes are there and hands out where they start.
const uint8_t* Take(std::span<const uint8_t> message, size_t& position, size_t size)
{
    if (size > message.size() - position)
        return nullptr;
    const uint8_t* bytes = message.data() + position;
    position += size;
    return bytes;
}

bool TakeBiasedInt(std::span<const uint8_t> message, size_t& position, int n, int32_t& value)
{
    const uint8_t* bytes = Take(message, position, static_cast<size_t>(n));
    if (!bytes)
        return false;
    value = ReadBiasedInt(bytes, n);
    return true;
}

bool ReadString(lua_State* L, std::span<const uint8_t> message, size_t& position, int lengthBytes)
{
    const uint8_t* field = Take(message, position, static_cast<size_t>(lengthBytes));
    if (!field)
        return false;
    uint32_t length = 0;
    for (int i = 0; i < lengthBytes; ++i)
        length |= static_cast<uint32_t>(field[i]) << (8 * i);
    const uint8_t* bytes = Take(message, position, length);
    if (!bytes)
        return false;
    // The caller made room on the stack; the collector steps at the next table made.
    setsvalue2s(L, L->top, luaS_newlstr(L, reinterpret_cast<const char*>(bytes), length));
    L->top++;
    return true;
}

bool ReadPoint(lua_State* L, std::span<const uint8_t> message, size_t& position, int n, bool hasHeight)
{
    KSL::Point point;
    if (!TakeBiasedInt(message, position, n, point.x) || !TakeBiasedInt(message, position, n, point.y))
        return false;
    if (hasHeight && !TakeBiasedInt(message, position, n, point.z))
        return false;
    *LuaNewPoint(L) = point;
    return true;
}

bool ReadValue(lua_State* L, std::span<const uint8_t> message, size_t& position, int depth);

// A table's pairs are read onto the stack first, up to this many: a table that ends by then is made
// with room for exactly its pairs and filled at once; a larger one is made then and grows as it fills.
constexpr int kHeldPairs = 32;

// Makes the table of the `held` pairs standing above `base` on the stack, in their order (the keys
// that run 1, 2, 3 ... from the first pair on go to its array part), and leaves it alone above base.
// A new table has no metatable, so storing raw is the ordinary assignment.
void MakeTable(lua_State* L, int base, int held)
{
    const TValue* pairs = L->base + base;
    int sequence = 0;
    while (sequence < held && ttisnumber(&pairs[2 * sequence]) && nvalue(&pairs[2 * sequence]) == sequence + 1)
        ++sequence;
    lua_createtable(L, sequence, held - sequence);
    Table* table = hvalue(L->top - 1);
    pairs = L->base + base;
    for (int i = 0; i < held; ++i) {
        const TValue* value = &pairs[2 * i + 1];
        if (ttisnil(value))
            continue;
        setobj2t(L, luaH_set(L, table, &pairs[2 * i]), value);
        luaC_barriert(L, table, value);
    }
    if (held > 0) {
        lua_replace(L, base + 1);
        lua_settop(L, base + 1);
    }
}

bool ReadTable(lua_State* L, std::span<const uint8_t> message, size_t& position, int depth)
{
    if (depth >= kMaxUnserializeDepth || position >= message.size() ||
        !lua_checkstack(L, 2 * kHeldPairs + kReadStackSlots))
        return false;
    const int base = lua_gettop(L);
    int held = 0;
    bool made = false;
    while (position < message.size()) {
        if (message[position] == kTagTableEnd) {
            ++position;
            if (!made)
                MakeTable(L, base, held);
            return true;
        }
        if (!made && held == kHeldPairs) {
            MakeTable(L, base, held);
            made = true;
        }
        if (!ReadValue(L, message, position, depth + 1) || ttisnil(L->top - 1) ||
            !ReadValue(L, message, position, depth + 1)) {
            lua_settop(L, base);
            return false;
        }
        if (made)
            lua_rawset(L, base + 1);
        else
            ++held;
    }
    lua_settop(L, base);
    return false;
}

// Decodes one value as UnserializeValue does, into room on the stack that the caller made: the
// value's own slots (kReadStackSlots).
bool ReadValue(lua_State* L, std::span<const uint8_t> message, size_t& position, int depth)
{
    if (position >= message.size())
        return false;
    size_t start = position;
    uint8_t tag = message[position++];
    int32_t value = 0;
    int32_t handle = 0;
    bool ok = true;
    switch (tag) {
    case kTagNil:
        setnilvalue(L->top);
        L->top++;
        break;
    case kTagZero:
        setnvalue(L->top, 0);
        L->top++;
        break;
    case kTagInt1:
    case kTagInt1 + 1:
    case kTagInt1 + 2:
    case kTagInt1 + 3:
        ok = TakeBiasedInt(message, position, tag - kTagInt1 + 1, value);
        if (ok) {
            setnvalue(L->top, value);
            L->top++;
        }
        break;
    case kTagString1: ok = ReadString(L, message, position, 1); break;
    case kTagString2: ok = ReadString(L, message, position, 2); break;
    case kTagString4: ok = ReadString(L, message, position, 4); break;
    case kTagEmptyString: lua_pushliteral(L, ""); break;
    case kTagTableStart: ok = ReadTable(L, message, position, depth); break;
    case kTagPoint2:
    case kTagPoint2Z:
    case kTagPoint4:
    case kTagPoint4Z:
        ok = ReadPoint(L, message, position, tag <= kTagPoint2Z ? 2 : 4, tag == kTagPoint2Z || tag == kTagPoint4Z);
        break;
    case kTagTrue:
    case kTagFalse:
        setbvalue(L->top, tag == kTagTrue);
        L->top++;
        break;
    case kTagSync2:
    case kTagSync4:
        ok = TakeBiasedInt(message, position, tag == kTagSync2 ? 2 : 4, handle);
        if (ok)
            ResolveSyncHandle(L, handle);
        break;
    case kTagNet2:
    case kTagNet4:
    case kTagNetZero:
        ok = TakeBiasedInt(message, position, 4, value);
        if (ok && tag != kTagNetZero)
            ok = TakeBiasedInt(message, position, tag == kTagNet2 ? 2 : 4, handle);
        if (ok)
            ResolvePlayerHandle(L, value, handle);
        break;
    default:
        if (tag >= kTagFirstWord && tag < kTagFirstWord + kWords.size()) {
            std::string_view word = kWords[tag - kTagFirstWord];
            lua_pushlstring(L, word.data(), word.size());
        } else {
            ok = false;
        }
        break;
    }
    if (!ok)
        position = start;
    return ok;
}

} // namespace

void WriteBiasedInt(int32_t value, std::string& buffer, int n)
{
    uint32_t biased = static_cast<uint32_t>(value) + (1u << (8 * n - 1));
    for (int i = 0; i < n; ++i)
        buffer.push_back(static_cast<char>(biased >> (8 * i)));
}

int32_t ReadBiasedInt(const uint8_t* bytes, int n)
{
    uint32_t biased = 0;
    for (int i = 0; i < n; ++i)
        biased |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return static_cast<int32_t>(biased - (1u << (8 * n - 1)));
}

void SerializeValue(std::string& buffer, lua_State* L, int index, int depth)
{
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + 1 + index;
    lua_pushliteral(L, "class");
    WriteValue(buffer, L, index, depth, lua_gettop(L));
    lua_pop(L, 1);
}

void ResolveSyncHandle(lua_State* L, int32_t handle)
{
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "SyncHandles");
    lua_pushinteger(L, handle);
    lua_gettable(L, -2);
    lua_replace(L, -3);
    lua_pop(L, 1);
}

void ResolvePlayerHandle(lua_State* L, int32_t player, int32_t handle)
{
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "PlayerResolve");
    lua_remove(L, -2);
    lua_pushinteger(L, player);
    lua_call(L, 1, 1);
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, -1, "Handles");
    lua_pushinteger(L, handle);
    lua_gettable(L, -2);
    lua_replace(L, -3);
    lua_pop(L, 1);
}

bool UnserializeValue(lua_State* L, std::span<const uint8_t> message, size_t& position, int depth)
{
    return lua_checkstack(L, kReadStackSlots) && ReadValue(L, message, position, depth);
}

namespace {

// The outermost Serialize call writes into a buffer that keeps its storage for the next call, so that
// a large message does not fault in fresh memory every time; storage beyond kKeptBufferBytes is
// given back. A call nested in it (a "class" read that runs a script) writes into a buffer of its own.
constexpr size_t kKeptBufferBytes = size_t(16) << 20;
std::string g_keptBuffer;
bool g_keptBufferInUse = false;

// Serialize's writing runs under its own protected call, so that the buffer is freed before a
// script error raised while writing travels on to the caller.
struct WriteJob {
    WriteJob() : keepsBuffer(!g_keptBufferInUse)
    {
        if (keepsBuffer) {
            g_keptBufferInUse = true;
            buffer.swap(g_keptBuffer);
            buffer.clear();
        }
    }
    ~WriteJob()
    {
        if (!keepsBuffer)
            return;
        if (buffer.capacity() <= kKeptBufferBytes)
            g_keptBuffer.swap(buffer);
        g_keptBufferInUse = false;
    }
    std::string buffer;
    const bool keepsBuffer;
};

int WriteArguments(lua_State* L)
{
    auto* job = static_cast<WriteJob*>(lua_touserdata(L, 1));
    const int count = lua_gettop(L);
    for (int i = 2; i <= count; ++i)
        SerializeValue(job->buffer, L, i, 0);
    return 0;
}

int Serialize(lua_State* L)
{
    int count = lua_gettop(L);
    luaL_checkstack(L, 2, "Serialize");
    bool failed = false;
    {
        WriteJob job;
        lua_pushcfunction(L, WriteArguments);
        lua_insert(L, 1);
        lua_pushlightuserdata(L, &job);
        lua_insert(L, 2);
        if (LuaWatchedPcall(L, count + 1, 0, 0) != 0)
            failed = true;
        else
            lua_pushlstring(L, job.buffer.data(), job.buffer.size());
    }
    if (failed)
        lua_error(L);
    return 1;
}

int Unserialize(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    size_t length = 0;
    // The message stays on the stack in argument 1 while it is read in place.
    const char* bytes = lua_tolstring(L, 1, &length);
    std::span<const uint8_t> message(reinterpret_cast<const uint8_t*>(bytes), length);
    int base = lua_gettop(L);
    size_t position = 0;
    while (UnserializeValue(L, message, position)) {}
    // Messages come from peers: a bad one is theirs, not a script error of this game, so it goes to
    // the log with the caller's position and never to the script-error dialog.
    if (position < message.size()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Unserialize: no valid value at byte %zu of a %zu-byte message; the rest is dropped", position,
                      message.size());
        ConsoleError(LuaFormatErrorLocation(L, text, 1).c_str());
    }
    return lua_gettop(L) - base;
}

int SerTest(lua_State* L)
{
    lua_getglobal(L, "Network");
    lua_getfield(L, -1, "HandleResolve");
    lua_pushinteger(L, 678);
    lua_pushinteger(L, 9);
    lua_call(L, 2, 1);
    lua_pushliteral(L, "s1234");
    return 2;
}

const luaL_Reg kMessageFunctions[] = {
    {"Serialize", Serialize},      {"Serialize2", Serialize}, {"Unserialize", Unserialize},
    {"Unserialize2", Unserialize}, {"SerTest", SerTest},
};

} // namespace

namespace Serializer {

void RegisterMessageFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kMessageFunctions);
}

} // namespace Serializer

void LuaRegisterSerializer(lua_State* L)
{
    Serializer::RegisterMessageFunctions(L);
    Serializer::RegisterHashFunctions(L);
    Serializer::RegisterCompressFunctions(L);
}

} // namespace KGE
