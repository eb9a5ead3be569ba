/*
 * Loads Lua chunks from the engine's file system, for scripts and for the engine itself. loadfile,
 * dofile and the module searcher go through LuaLoadFile, which checks the path, streams the file
 * into lua_load and leaves a chunk or a message on the stack. LuaDoFile serves C++ callers: it
 * reads the whole file into memory, runs it on the global state under the watchdog and sends
 * errors to the console. Both let precompiled chunks in through BinaryChunkScope while the load
 * lasts; outside developer mode that needs the boot pack test installed first.
 */
#include "KGE/lua/luaLoadFile.h"

#include <cstring>
#include <vector>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaScriptPaths.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaWatchdog.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"

extern "C" void luaInt_AllowBinaryChunks(int allowed);

namespace KGE {

namespace {

constexpr uint32_t kOpenForScript = KSL::FS::kRead | KSL::FS::kShareRead;
constexpr uint32_t kReadChunk = 32768;

LuaBootPackTest g_bootPackTest = nullptr;

struct ChunkReader {
    KSL::RCPtr<KSL::IBlock> block;
    uint32_t position = 0;
    char buffer[kReadChunk];
    // Tells LuaLoadFile that the data stopped at a failed read; to lua_load it looks like the end
    // of the file.
    bool readError = false;
};

const char* ReadChunk(lua_State*, void* data, size_t* size)
{
    auto* reader = static_cast<ChunkReader*>(data);
    uint32_t total = reader->block->GetSize();
    *size = 0;
    if (reader->readError || reader->position >= total)
        return nullptr;
    uint32_t length = total - reader->position;
    if (length > kReadChunk)
        length = kReadChunk;
    if (reader->block->Read(reader->position, reader->buffer, length)) {
        reader->readError = true;
        return nullptr;
    }
    const char* bytes = reader->buffer;
    // A UTF-8 byte order mark is no Lua token, so it is cut from the first piece. For a 10-byte
    // file the parser gets 7 bytes from buffer + 3, and position still ends at 3 + 7 = 10.
    if (reader->position == 0 && length >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        length -= 3;
        reader->position += 3;
    }
    reader->position += length;
    *size = length;
    return bytes;
}

// Allows precompiled chunks while one file of a boot pack loads.
class BinaryChunkScope {
public:
    explicit BinaryChunkScope(const char* path)
    {
        bool allowed = g_bDeveloper || (g_bootPackTest && g_bootPackTest(path));
        luaInt_AllowBinaryChunks(allowed ? 1 : 0);
    }
    // Switches off rather than back to the former value, so scopes must not nest.
    ~BinaryChunkScope() { luaInt_AllowBinaryChunks(0); }
    BinaryChunkScope(const BinaryChunkScope&) = delete;
    BinaryChunkScope& operator=(const BinaryChunkScope&) = delete;
};

int LoadFile(lua_State* L)
{
    const char* path = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, path);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return 0;
    }
    if (LuaLoadFile(L, path) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

int DoFile(lua_State* L)
{
    const char* path = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, path);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return 0;
    }
    if (LuaLoadFile(L, path) != 0)
        return lua_error(L);
    // Counts from below the chunk, which the call replaces by its results: with the path at 1 and
    // the chunk at 2, base is 1, and three results leave the top at 4, so 3 are returned.
    int base = lua_gettop(L) - 1;
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - base;
}

// Returns the loaded chunk, or a text of the files tried, which require adds to its own message.
// Module a.b with the path "x/?.lua;y/?.lua" tries x/a/b.lua, then y/a/b.lua; the first that
// exists is taken.
int SearchModule(lua_State* L)
{
    std::string name = luaL_checkstring(L, 1);
    for (char& c : name)
        if (c == '.')
            c = '/';
    lua_getfield(L, LUA_ENVIRONINDEX, "path");
    const char* templates = lua_tostring(L, -1);
    if (!templates)
        return luaL_error(L, LUA_QL("package.%s") " must be a string", "path");
    std::string notFound;
    std::string found;
    for (const char* start = templates; *start && found.empty();) {
        const char* end = std::strchr(start, ';');
        std::string piece = end ? std::string(start, end) : std::string(start);
        start = end ? end + 1 : start + piece.size();
        if (piece.empty())
            continue;
        std::string fileName;
        for (char c : piece) {
            if (c == '?')
                fileName += name;
            else
                fileName += c;
        }
        if (!fileName.empty() && KSL::FS::Exists(fileName.c_str()))
            found = fileName;
        else
            notFound += "\n\tno file '" + fileName + "'";
    }
    if (found.empty()) {
        lua_pushstring(L, notFound.c_str());
        return 1;
    }
    // A file that exists but does not load raises an error, so require does not go on to the next
    // searcher.
    if (LuaLoadFile(L, found.c_str()) != 0)
        return luaL_error(L, "error loading module " LUA_QS " from file " LUA_QS ":\n\t%s", lua_tostring(L, 1),
                          found.c_str(), lua_tostring(L, -1));
    return 1;
}

} // namespace

void LuaSetBootPackTest(LuaBootPackTest test)
{
    g_bootPackTest = test;
}

int LuaLoadFile(lua_State* L, const char* path)
{
    std::string lowered = KSL::ToLower(path);
    // The stack slot keeps the chunk name alive during lua_load; each return removes it, so the
    // caller finds one new value.
    lua_pushfstring(L, "@%s", lowered.c_str());
    int nameIndex = lua_gettop(L);
    ChunkReader* reader = new ChunkReader;
    // Scripts name files of the engine's file system, read by the same path rules as they write.
    std::string checked;
    const char* error = LuaCheckScriptPath(path, checked);
    if (!error)
        error = KSL::FS::Open(reader->block, checked.c_str(), kOpenForScript);
    if (error) {
        delete reader;
        lua_pushfstring(L, "cannot read %s: %s", lowered.c_str(), error);
        lua_remove(L, nameIndex);
        return LUA_ERRFILE;
    }
    int status = 0;
    {
        BinaryChunkScope binary(lowered.c_str());
        status = lua_load(L, ReadChunk, reader, lua_tostring(L, nameIndex));
    }
    bool readError = reader->readError;
    delete reader;
    // The text before a failed read may still compile, so what lua_load left is dropped whatever
    // its status.
    if (readError) {
        lua_settop(L, nameIndex);
        lua_pushfstring(L, "cannot read %s: %s", lowered.c_str(), "fff");
        lua_remove(L, nameIndex);
        return LUA_ERRFILE;
    }
    lua_remove(L, nameIndex);
    return status;
}

void LuaRegisterFileFunctions(lua_State* L)
{
    lua_register(L, "loadfile", LoadFile);
    lua_register(L, "dofile", DoFile);
    lua_register(L, "pc_dofile", DoFile);

    // The package library has to be open by now: its loaders table is changed in place, and slot 1
    // stays as it is.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    lua_pushcfunction(L, SearchModule);
    // The searcher reads package.path from its environment, the package table.
    lua_pushvalue(L, -3);
    lua_setfenv(L, -2);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
}

// On success the script's results stay on the stack. On failure one error value stays there if
// popError is false, and nothing otherwise.
bool LuaDoFile(const char* path, bool popError)
{
    lua_State* L = g_pLuaState;
    std::string lowered = KSL::ToLower(path);
    KSL::RCPtr<KSL::IBlock> block;
    const char* unread = nullptr;
    {
        KSL::FSLockScope lock;
        unread = KSL::FS::Open(block, lowered.c_str(), kOpenForScript);
    }
    uint32_t size = unread ? 0 : block->GetSize();
    // The extra byte gives an empty file a real buffer too; the loader is passed size, so that
    // byte is not compiled.
    std::vector<char> bytes(size + 1);
    if (!unread)
        unread = block->Read(0, bytes.data(), size);
    if (unread) {
        // A caller that keeps the error is told why, as for a script that does not run.
        if (!popError)
            lua_pushfstring(L, "%s cannot be read: %s", path, unread);
        return false;
    }
    int status = 0;
    {
        // The scope ends before the chunk runs, so files the script loads in turn are tested by
        // their own paths.
        BinaryChunkScope binary(lowered.c_str());
        status = luaL_loadbuffer(L, bytes.data(), size, path);
    }
    if (status == 0)
        status = LuaWatchedPcall(L, 0, LUA_MULTRET, 0);
    if (status != 0) {
        const char* text = lua_tostring(L, -1);
        ConsoleError(text ? text : "(error value without text)");
        if (popError)
            lua_pop(L, 1);
        return false;
    }
    return true;
}

} // namespace KGE
