#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct lua_State;

namespace KGE {

// Script values travel between peers as byte messages: one tag byte per value, integers in the
// fewest of four biased widths, the frequent message words in one byte, objects as handles.

// Registers the ten globals: Serialize/Unserialize (and their second names), SerTest, the two
// hashes and the compressed container.
void LuaRegisterSerializer(lua_State* L);

// The signed value v stored in n bytes (1..4) as v + 2^(8n-1), little-endian.
void WriteBiasedInt(int32_t value, std::string& buffer, int n);
int32_t ReadBiasedInt(const uint8_t* bytes, int n);

// Appends the encoding of the value at `index`; tables below depth 9 carry their contents.
// May raise a script error (a failing "class" read or a g_Classes that is not a table).
void SerializeValue(std::string& buffer, lua_State* L, int index, int depth);

// Decodes one value at `position`, pushes it and advances the position. False, with nothing
// pushed, when the bytes there are not one complete valid encoding or nest tables deeper than
// kMaxUnserializeDepth. Callback errors of the Network table travel out as script errors.
constexpr int kMaxUnserializeDepth = 32;
bool UnserializeValue(lua_State* L, std::span<const uint8_t> message, size_t& position, int depth = 0);

// Push the values that handles of synchronised and networked objects stand for.
void ResolveSyncHandle(lua_State* L, int32_t handle);
void ResolvePlayerHandle(lua_State* L, int32_t player, int32_t handle);

// The hashes that peers compare game state with.
uint32_t HashStringStep(uint32_t hash, const char* bytes, size_t length);

// The compressed container: an 8-byte magic, the uncompressed length, a zlib stream.
constexpr size_t kCompressedHeaderSize = 12;
// The largest uncompressed length that Decompress accepts: the declared length comes from
// outside and is allocated before inflating.
constexpr uint32_t kMaxDecompressedSize = 64u << 20;

namespace Serializer {
// The three function lists that LuaRegisterSerializer puts into the globals table.
void RegisterMessageFunctions(lua_State* L);
void RegisterHashFunctions(lua_State* L);
void RegisterCompressFunctions(lua_State* L);
} // namespace Serializer

} // namespace KGE
