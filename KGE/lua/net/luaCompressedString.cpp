// The compressed container for long script strings: Compress, Decompress, IsCompressed.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/net/luaSerializer.h"

namespace KGE {

namespace {

constexpr char kMagic[8] = {'T', 'S', 'C', 'L', 'G', 'L', '-', 'J'};

bool HasMagic(const char* bytes, size_t length)
{
    return length >= sizeof kMagic && std::memcmp(bytes, kMagic, sizeof kMagic) == 0;
}

// The container's contents; a number counts as its decimal text, anything else as "".
const char* SourceBytes(lua_State* L, size_t& length)
{
    int type = lua_type(L, 1);
    length = 0;
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        return lua_tolstring(L, 1, &length);
    return "";
}

int Compress(lua_State* L)
{
    size_t length = 0;
    const char* source = SourceBytes(L, length);
    if (length > UINT32_MAX)
        return 0;
    // zlib's own bound: incompressible input still fits.
    uLong capacity = compressBound(static_cast<uLong>(length));
    std::unique_ptr<Bytef[]> work(new Bytef[kCompressedHeaderSize + capacity]);
    std::memcpy(work.get(), kMagic, sizeof kMagic);
    for (int i = 0; i < 4; ++i)
        work[sizeof kMagic + i] = static_cast<Bytef>(length >> (8 * i));
    uLongf packed = capacity;
    if (compress2(work.get() + kCompressedHeaderSize, &packed, reinterpret_cast<const Bytef*>(source),
                  static_cast<uLong>(length), Z_DEFAULT_COMPRESSION) != Z_OK)
        return 0;
    lua_pushlstring(L, reinterpret_cast<const char*>(work.get()), kCompressedHeaderSize + packed);
    return 1;
}

int Decompress(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    size_t length = 0;
    const char* container = lua_tolstring(L, 1, &length);
    if (length < kCompressedHeaderSize || !HasMagic(container, length))
        return 0;
    uint32_t declared = 0;
    for (int i = 0; i < 4; ++i)
        declared |= static_cast<uint32_t>(static_cast<uint8_t>(container[sizeof kMagic + i])) << (8 * i);
    // Containers come from peers: a bad one is theirs, not a script error of this game, so it goes to
    // the log with the caller's position, never to the script-error dialog, and gives no result.
    if (declared > kMaxDecompressedSize) {
        char text[128];
        std::snprintf(text, sizeof text, "Decompress: declared length %u is above the limit of %u bytes", declared,
                      kMaxDecompressedSize);
        ConsoleError(LuaFormatErrorLocation(L, text, 1).c_str());
        return 0;
    }
    std::unique_ptr<Bytef[]> output(new Bytef[declared == 0 ? 1 : declared]);
    uLongf produced = declared;
    int result = uncompress(output.get(), &produced, reinterpret_cast<const Bytef*>(container + kCompressedHeaderSize),
                            static_cast<uLong>(length - kCompressedHeaderSize));
    if (result != Z_OK) {
        ConsoleError(LuaFormatErrorLocation(
            L, "Decompress: the compressed string is corrupt, cut short or longer than it declares", 1)
                         .c_str());
        return 0;
    }
    lua_pushlstring(L, reinterpret_cast<const char*>(output.get()), produced);
    return 1;
}

int IsCompressed(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return 0;
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 1, &length);
    if (!HasMagic(bytes, length))
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

const luaL_Reg kCompressFunctions[] = {
    {"Compress", Compress},
    {"Decompress", Decompress},
    {"IsCompressed", IsCompressed},
};

} // namespace

namespace Serializer {

void RegisterCompressFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kCompressFunctions);
}

} // namespace Serializer

} // namespace KGE
