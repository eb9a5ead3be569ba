#pragma once
// The scripts' part of a save game: after the session's records, the tag "LUA\0", four reserved
// bytes and one persistence stream of the value the scripts hand over. The scripts decide what is
// saved through three hooks: GetLuaSaveGameData (permanents table and data value),
// GetLuaLoadGamePermanents (permanents table) and LuaLoadGameData (the data value read).
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace KSL {
class IPersistStream;
}

namespace KGE {

// The stream of the block being written or read; set only meanwhile.
extern KSL::IPersistStream* g_pLuaSaveStream;
extern KSL::IPersistStream* g_pLuaLoadStream;
// The first stream error of the block being written.
extern const char* g_LuaSaveError;

// Writes the block into the stream: null, or the stream's first error, or the error of a hook or
// of a value the scripts' data holds that cannot be saved (the save must then fail: the block
// would be incomplete).
const char* LuaSaveGameData(KSL::IPersistStream* stream);
// Reads the block and hands its value to LuaLoadGameData: null, or the reason the scripts' state
// could not be restored (stream error, no script block, failing permanents hook, damaged data).
// A failure of LuaLoadGameData itself is logged, since the state has been read by then.
const char* LuaLoadGameData(KSL::IPersistStream* stream);
// Registers the global functions __indexSavePermanents and __indexLoadPermanents, the __index
// metamethods of the scripts' permanents tables. Returns 1.
int LuaRegisterSavegamePermanents(lua_State* L);

// The persistence stream's writer: passes the bytes to g_pLuaSaveStream's byte operation until
// the first error, which it records in g_LuaSaveError.
int LuaSaveBlockWrite(lua_State* L, const void* data, size_t size, void* stream);

struct LuaSaveBlockReader {
    static constexpr size_t kBufferSize = 4096;
    KSL::IPersistStream* stream;
    const char* error; // the stream's read error, which ends the block
    char buffer[kBufferSize];
};
// The persistence stream's reader: reads as many bytes as the field being read still needs (at
// most the buffer), so it never reads past the block.
const char* LuaSaveBlockRead(lua_State* L, void* reader, size_t* size);

} // namespace KGE
