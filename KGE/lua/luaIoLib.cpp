/*
 * Provides the script library's io table and the methods of its file objects on top of the KSL
 * file system. A path is first checked for reading or writing, then opened as a block held by a
 * userdata; reads and writes pass the object's own position to that block. Closing drops the block
 * but leaves the object, which later operations refuse as closed. The io functions share the file
 * metatable as upvalue 1, and the default input and output are stored in it. LuaOpenIoOs must run
 * first, since it creates that metatable and binds it to the functions.
 */
#include "KGE/lua/luaIoLib.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaOsLib.h"
#include "KGE/lua/luaScriptPaths.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/data/crDateTime.h"
#include "KSL/fs/fsGlobal.h"

namespace KGE {

namespace {

constexpr char kFileHandle[] = "TFileHandle";
constexpr uint32_t kReadChunk = 0x8000;
constexpr uint32_t kLineChunk = 0x7fff;
// The most bytes "*n" looks at for one number.
constexpr uint32_t kNumberBytes = 128;

// A script's file object: each has its own position and goes straight to the block, unbuffered.
struct LuaFile {
    // Empty means closed; methods test this before they touch the file.
    KSL::RCPtr<KSL::IBlock> block;
    // Byte offset of the next read or write. A seek may put it past the end of the file.
    uint32_t position = 0;
    // Affects only how ReadLine recognises line breaks.
    bool textMode = false;
};

LuaFile* ToFile(lua_State* L, int index)
{
    return static_cast<LuaFile*>(LuaToUserdataByName(L, index, kFileHandle));
}

// Returns only for an open file object; both a wrong value and a closed file raise a script error,
// so callers need no test of their own.
LuaFile* CheckFile(lua_State* L, int index)
{
    LuaFile* file = ToFile(L, index);
    if (!file)
        luaL_argerror(L, index, "bad file");
    if (!file->block)
        luaL_error(L, "attempt to use a closed file");
    return file;
}

LuaFile* PushNewFile(lua_State* L)
{
    // Lua owns the memory, so the object is built in place; FileGc runs the matching destructor.
    return new (LuaNewUserdataByName(L, sizeof(LuaFile), kFileHandle)) LuaFile;
}

// The open bits of a mode text, found by substring as the scripts have always written them.
uint32_t ModeBits(const char* mode)
{
    // The "+" form is tested first because "r" is also found inside "r+". Other letters do not
    // disturb the search: "rb" gives 0x31, the same as "r".
    uint32_t bits = 0;
    if (std::strstr(mode, "r+"))
        bits = 3;
    else if (std::strstr(mode, "r"))
        bits = 0x31;
    if (std::strstr(mode, "w+"))
        bits += 0xf;
    else if (std::strstr(mode, "w"))
        bits += 0xe;
    if (std::strstr(mode, "a+"))
        bits += 7;
    else if (std::strstr(mode, "a"))
        bits += 6;
    return bits;
}

// Decides which path check applies: one of these bits is enough to demand a writable path.
bool ChangesFiles(uint32_t bits)
{
    return (bits & (KSL::FS::kWrite | KSL::FS::kCreate | KSL::FS::kTruncate)) != 0;
}

// Opens a script path into the file object; writing opens only under the writable roots.
const char* OpenFile(LuaFile* file, const char* path, const char* mode, uint32_t bits)
{
    std::string checked;
    // The file system is given the checked path, not the script's own text.
    const char* error = ChangesFiles(bits) ? LuaCheckScriptWritePath(path, checked) : LuaCheckScriptPath(path, checked);
    if (error)
        return error;
    if ((error = KSL::FS::Open(file->block, checked.c_str(), bits)) != nullptr)
        return error;
    // Appending only sets the starting position: a file of 100 bytes starts at 100, but a later
    // seek can move away from there.
    file->position = std::strstr(mode, "a") ? file->block->GetSize() : 0;
    file->textMode = std::strstr(mode, "t") != nullptr;
    return nullptr;
}

int PushFailure(lua_State* L, const char* error)
{
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

void CloseFile(LuaFile* file)
{
    // The userdata lives on until it is collected; the empty block is what marks it as closed.
    // Closing again does no harm here, which FileGc relies on for files already closed.
    file->block.Reset();
    file->position = 0;
}

uint32_t BytesLeft(LuaFile* file)
{
    uint32_t size = file->block->GetSize();
    // A position past the end gives 0 and not a wrapped difference: size 10 and position 12 leave
    // nothing to read.
    return file->position < size ? size - file->position : 0;
}

// Reads up to `count` bytes; a read error keeps what came before it. False when nothing was read.
bool ReadBytes(lua_State* L, LuaFile* file, uint32_t count)
{
    // Capping to what is left lets "*a" ask for UINT32_MAX bytes and still stop at the end of the
    // file.
    count = std::min(count, BytesLeft(file));
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    uint32_t got = 0;
    while (got < count) {
        uint32_t chunk = std::min(count - got, kReadChunk);
        char* target = luaL_prepbuffer(&buffer);
        // luaL_prepbuffer offers LUAL_BUFFERSIZE bytes of room, so a single read must not exceed
        // that, whatever kReadChunk says.
        chunk = std::min<uint32_t>(chunk, LUAL_BUFFERSIZE);
        if (const char* error = file->block->Read(file->position, target, chunk)) {
            KSL_PRINTF(KSL::g_catDebug, "io: read stopped early: %s", error);
            break;
        }
        luaL_addsize(&buffer, chunk);
        file->position += chunk;
        got += chunk;
    }
    // A string is pushed even when nothing was read. The counted read pops it and returns nil,
    // while "*a" keeps it as its empty result.
    luaL_pushresult(&buffer);
    return got > 0;
}

const char* FindBytes(const char* begin, const char* end, const char* what)
{
    size_t length = std::strlen(what);
    // std::search returns the end of the range when there is no match, which becomes null here.
    const char* found = std::search(begin, end, what, what + length);
    return found == end ? nullptr : found;
}

// Pushes the next line without its break and moves the position past the break. With "ab\r\nc",
// text mode gives "ab" and binary mode gives "ab\r"; both move the position by 4. Pushes nothing
// when it returns false.
bool ReadLine(lua_State* L, LuaFile* file)
{
    if (BytesLeft(file) == 0)
        return false;
    std::string line;
    std::vector<char> chunk;
    bool any = false;
    for (;;) {
        // The line is gathered chunk by chunk, so its length is not limited by the chunk size.
        uint32_t length = std::min(kLineChunk, BytesLeft(file));
        if (length == 0)
            break;
        chunk.resize(length);
        if (const char* error = file->block->Read(file->position, chunk.data(), length)) {
            KSL_PRINTF(KSL::g_catDebug, "io: line read stopped early: %s", error);
            break;
        }
        any = true;
        const char* begin = chunk.data();
        const char* end = begin + length;
        const char* match = nullptr;
        uint32_t matchLength = 1;
        if (file->textMode) {
            match = FindBytes(begin, end, "\r\n");
            if (match)
                matchLength = 2;
            else if (end[-1] == '\r' && length == kLineChunk) {
                // A "\r\n" that straddles two chunks still ends the line as one break.
                char next = 0;
                // Peeks at one byte beyond the chunk without moving the position.
                if (file->position + length < file->block->GetSize() &&
                    !file->block->Read(file->position + length, &next, 1) && next == '\n') {
                    // The match is the chunk's last byte, so the position advances by 0x7ffe + 2 =
                    // 0x8000, one more than the chunk, and the next line starts after the "\n".
                    match = end - 1;
                    matchLength = 2;
                }
            }
        }
        if (!match)
            match = FindBytes(begin, end, "\n");
        if (!match)
            match = FindBytes(begin, end, "\r");
        if (match) {
            line.append(begin, match);
            file->position += static_cast<uint32_t>(match - begin) + matchLength;
            break;
        }
        line.append(begin, end);
        file->position += length;
        // A short chunk was the last one, so a final line without a break is returned as it is.
        if (length < kLineChunk)
            break;
    }
    // An empty text alone does not mean failure, since a blank line is empty too; only a failed
    // first read ends here.
    if (!any && line.empty())
        return false;
    lua_pushlstring(L, line.data(), line.size());
    return true;
}

// "*n": a decimal integer parsed from the bytes actually read, never past them.
int ReadNumber(lua_State* L, LuaFile* file, bool& ok)
{
    ok = false;
    uint32_t length = std::min(kNumberBytes, BytesLeft(file));
    if (length == 0) {
        lua_pushnil(L);
        return 1;
    }
    char bytes[kNumberBytes + 1];
    if (const char* error = file->block->Read(file->position, bytes, length)) {
        lua_pushnil(L);
        lua_pushstring(L, error);
        return 2;
    }
    // The terminator stops strtoll inside the buffer when digits fill it to the end.
    bytes[length] = 0;
    long long value = std::strtoll(bytes, nullptr, 10);
    // Script integers have 32 bits, so larger values saturate: "3000000000" gives 2147483647.
    value = std::clamp<long long>(value, INT32_MIN, INT32_MAX);
    uint32_t digits = 0;
    while (digits < length && bytes[digits] >= '0' && bytes[digits] <= '9')
        ++digits;
    file->position += digits;
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    ok = true;
    return 1;
}

// Handles the formats from stack index `first` on and returns the number of results: 2 for a
// method, whose file is argument 1, and 1 for io.read. Without formats it reads one line.
int ReadFormats(lua_State* L, LuaFile* file, int first)
{
    int formats = lua_gettop(L) - first + 1;
    if (formats <= 0) {
        if (!ReadLine(L, file))
            lua_pushnil(L);
        return 1;
    }
    // Each format can leave a result on the stack, so room is reserved before the loop.
    luaL_checkstack(L, formats + LUA_MINSTACK, "too many arguments");
    int pushed = 0;
    // The bound uses the count taken at the start, because results pushed on the way raise the
    // stack top.
    for (int n = first; n < first + formats; ++n) {
        bool ok = true;
        if (lua_type(L, n) == LUA_TNUMBER) {
            lua_Integer count = lua_tointeger(L, n);
            if (count == 0) {
                char byte;
                // A count of 0 tests for the end of the file: it gives "" while a byte can be read
                // and nil otherwise, and the position stays put.
                ok = BytesLeft(file) > 0 && !file->block->Read(file->position, &byte, 1);
                if (ok)
                    lua_pushliteral(L, "");
            } else {
                ok = ReadBytes(L, file, static_cast<uint32_t>(count));
                // Removes the empty string ReadBytes pushed, so that the nil below takes its
                // place.
                if (!ok)
                    lua_pop(L, 1);
            }
        } else {
            const char* format = lua_tostring(L, n);
            luaL_argcheck(L, format && format[0] == '*', n, "invalid option");
            switch (format[1]) {
            case 'n': {
                int results = ReadNumber(L, file, ok);
                // ReadNumber has already pushed its nil, with an error text after a failed read,
                // so the common nil below must be bypassed.
                if (!ok)
                    return pushed + results;
                break;
            }
            case 'l': ok = ReadLine(L, file); break;
            // The result is ignored on purpose: at the end of the file "*a" yields an empty
            // string, not nil.
            case 'a': ReadBytes(L, file, UINT32_MAX); break;
            case 'w': return luaL_error(L, "obsolete option `*w' to `read'");
            default: return luaL_argerror(L, n, "invalid format");
            }
        }
        // The first format that fails ends the call. Reading two lines from a file of one line
        // returns that line and nil.
        if (!ok) {
            lua_pushnil(L);
            return pushed + 1;
        }
        ++pushed;
    }
    return pushed;
}

// Writes the arguments in order from `first` on. A failure returns nil and an error text; values
// before the failing one stay written and the position stays behind them.
int WriteValues(lua_State* L, LuaFile* file, int first)
{
    for (int n = first; n <= lua_gettop(L); ++n) {
        size_t length = 0;
        const char* bytes;
        char number[LUAI_MAXNUMBER2STR + 1];
        if (lua_type(L, n) == LUA_TNUMBER) {
            // Formatting into a local buffer leaves the argument on the stack a number, whereas
            // lua_tolstring would turn it into a string in place.
            length =
                static_cast<size_t>(std::snprintf(number, sizeof number, "%d", static_cast<int>(lua_tointeger(L, n))));
            bytes = number;
        } else {
            bytes = luaL_checklstring(L, n, &length);
        }
        // The sum is taken in 64 bits so that it cannot wrap: position 0xfffffff0 plus 0x20 bytes
        // gives 0x100000010 and is refused.
        uint64_t end = uint64_t(file->position) + length;
        if (end > UINT32_MAX)
            return PushFailure(L, KSL::Error::DiskFull);
        const uint32_t size = file->block->GetSize();
        // The block is grown before the write: size 10, position 8 and 5 bytes make it 13 long.
        if (end > size)
            if (const char* error = file->block->SetSize(static_cast<uint32_t>(end)))
                return PushFailure(L, error);
        if (const char* error = file->block->Write(file->position, bytes, static_cast<uint32_t>(length))) {
            // A failed write leaves no bytes that were never written.
            if (end > size)
                file->block->SetSize(size);
            return PushFailure(L, error);
        }
        file->position = static_cast<uint32_t>(end);
    }
    lua_pushboolean(L, 1);
    return 1;
}

int FlushRoot(lua_State* L)
{
    // Flushes through the file system as a whole and not one file; file objects keep no buffer of
    // their own.
    if (const char* error = KSL::FS::Flush())
        return PushFailure(L, error);
    lua_pushboolean(L, 1);
    return 1;
}

// ---- file methods ----

int FileRead(lua_State* L)
{
    return ReadFormats(L, CheckFile(L, 1), 2);
}
int FileWrite(lua_State* L)
{
    return WriteValues(L, CheckFile(L, 1), 2);
}

// Moves the position and returns it. Without arguments it is "cur" with offset 0, which just
// reports the current position.
int FileSeek(lua_State* L)
{
    LuaFile* file = CheckFile(L, 1);
    const char* whence = luaL_optstring(L, 2, "cur");
    // A negative offset works through unsigned wraparound: -10 becomes 0xfffffff6, and added to
    // position 100 it gives 90.
    auto offset = static_cast<uint32_t>(luaL_optinteger(L, 3, 0));
    if (std::strcmp(whence, "set") == 0)
        file->position = offset;
    else if (std::strcmp(whence, "cur") == 0)
        file->position += offset;
    else if (std::strcmp(whence, "end") == 0)
        file->position = file->block->GetSize() + offset;
    else
        return luaL_argerror(L, 2, lua_pushfstring(L, "invalid option '%s'", whence));
    lua_pushinteger(L, static_cast<lua_Integer>(file->position));
    return 1;
}

int FileFlush(lua_State* L)
{
    // Called only for its errors: the flush itself does not use the file.
    CheckFile(L, 1);
    return FlushRoot(L);
}

int FileClose(lua_State* L)
{
    CloseFile(CheckFile(L, 1));
    lua_pushboolean(L, 1);
    return 1;
}

// Ends the lifetime begun in PushNewFile; Lua frees the memory afterwards. The destructor may run
// only once per object, and a finalizer wrapped by LuaGuardFinalizers keeps to that by taking the
// metatable away after the first call.
int FileGc(lua_State* L)
{
    if (LuaFile* file = ToFile(L, 1)) {
        CloseFile(file);
        file->~LuaFile();
    }
    return 0;
}

int FileToString(lua_State* L)
{
    // ToFile and not CheckFile, so that a closed file can still be printed.
    LuaFile* file = ToFile(L, 1);
    if (!file)
        lua_pushliteral(L, "file (invalid handle)");
    else if (!file->block)
        lua_pushliteral(L, "file (closed file)");
    else
        lua_pushfstring(L, "file (%p)", static_cast<void*>(file));
    return 1;
}

// The iterator of lines: upvalues are the metatable, the file object and the close-at-end flag.
int LinesIterator(lua_State* L)
{
    // Checked on each step, because the script may close the file while the loop is running.
    LuaFile* file = ToFile(L, lua_upvalueindex(2));
    if (!file || !file->block)
        return luaL_error(L, "file is already closed");
    if (ReadLine(L, file))
        return 1;
    // Set for io.lines with a path, where the script has no handle to close; files the script
    // opened itself stay open.
    if (lua_toboolean(L, lua_upvalueindex(3)))
        CloseFile(file);
    // Returning no value reads as nil in a generic for loop and ends it.
    return 0;
}

// Pushes the iterator closure. `fileIndex` must be absolute, since the metatable is pushed before
// the file is copied.
void PushLines(lua_State* L, int fileIndex, bool closeAtEnd)
{
    luaL_getmetatable(L, kFileHandle);
    // As an upvalue, the file object cannot be collected while the iterator is still in use.
    lua_pushvalue(L, fileIndex);
    lua_pushboolean(L, closeAtEnd);
    lua_pushcclosure(L, LinesIterator, 3);
}

int FileLines(lua_State* L)
{
    CheckFile(L, 1);
    PushLines(L, 1, false);
    return 1;
}

// ---- io table ----

constexpr char kInput[] = "_input";
constexpr char kOutput[] = "_output";

// The default file under the key, checked as a method's first argument would be.
LuaFile* DefaultFile(lua_State* L, const char* key)
{
    // Upvalue 1 is the file metatable, bound by LuaOpenIoOs. Until a default has been set there is
    // no file under the key, and the call raises "bad file".
    lua_getfield(L, lua_upvalueindex(1), key);
    LuaFile* file = ToFile(L, -1);
    if (!file)
        luaL_argerror(L, 1, "bad file");
    if (!file->block)
        luaL_error(L, "attempt to use a closed file");
    // The metatable still refers to the file, so the pointer stays valid. The pop matters:
    // ReadFormats and WriteValues go by the stack top and would take the file for another
    // argument.
    lua_pop(L, 1);
    return file;
}

int IoOpen(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    // The object exists before the open, so the block belongs to a collectable value from the
    // start. On failure the script gets only the two values pushed above it.
    LuaFile* file = PushNewFile(L);
    if (const char* error = OpenFile(file, path, mode, ModeBits(mode)))
        return PushFailure(L, error);
    return 1;
}

int IoClose(lua_State* L)
{
    // Only a missing argument means the default output; an explicit nil goes to CheckFile.
    if (lua_isnone(L, 1)) {
        CloseFile(DefaultFile(L, kOutput));
    } else {
        CloseFile(CheckFile(L, 1));
    }
    lua_pushboolean(L, 1);
    return 1;
}

int IoRead(lua_State* L)
{
    return ReadFormats(L, DefaultFile(L, kInput), 1);
}
int IoWrite(lua_State* L)
{
    return WriteValues(L, DefaultFile(L, kOutput), 1);
}

int IoLines(lua_State* L)
{
    if (lua_isnoneornil(L, 1)) {
        lua_getfield(L, lua_upvalueindex(1), kInput);
        CheckFile(L, -1);
        // The default input stays open at the end of the loop, unlike a file opened from a path
        // below.
        PushLines(L, lua_gettop(L), false);
        return 1;
    }
    const char* path = luaL_checkstring(L, 1);
    LuaFile* file = PushNewFile(L);
    // The empty mode text means starting at position 0 without text mode. A failed open raises an
    // argument error here, where io.open would return nil and a text.
    if (const char* error = OpenFile(file, path, "", KSL::FS::kRead | KSL::FS::kShareRead))
        return luaL_argerror(L, 1, error);
    PushLines(L, lua_gettop(L), true);
    return 1;
}

int SetDefaultFile(lua_State* L, const char* key, const char* mode)
{
    // Without an argument, or with nil, the default stays as it is and is only returned.
    if (!lua_isnoneornil(L, 1)) {
        // Text is taken as a path to open; a file object gives null here and is checked in the
        // other branch.
        if (const char* path = lua_tostring(L, 1)) {
            LuaFile* file = PushNewFile(L);
            if (const char* error = OpenFile(file, path, mode, ModeBits(mode))) {
                KSL_PRINTF(KSL::g_catDebug, "oops");
                return luaL_argerror(L, 1, lua_pushfstring(L, "%s: %s", path, error));
            }
        } else {
            CheckFile(L, 1);
            lua_pushvalue(L, 1);
        }
        // Takes the new file off the stack into the metatable. The previous default is not closed
        // by this; it stays open until it is closed or collected.
        lua_setfield(L, lua_upvalueindex(1), key);
    }
    lua_getfield(L, lua_upvalueindex(1), key);
    return 1;
}

int IoInput(lua_State* L)
{
    return SetDefaultFile(L, kInput, "r");
}
int IoOutput(lua_State* L)
{
    return SetDefaultFile(L, kOutput, "w");
}

int IoFlush(lua_State* L)
{
    // Demands an open default output, although the flush covers more than that file.
    DefaultFile(L, kOutput);
    return FlushRoot(L);
}

int IoType(lua_State* L)
{
    // A missing argument raises an error, while a nil or any other value that is not a file gives
    // nil.
    luaL_checkany(L, 1);
    LuaFile* file = ToFile(L, 1);
    if (!file)
        lua_pushnil(L);
    else if (file->block)
        lua_pushliteral(L, "file");
    else
        lua_pushliteral(L, "closed file");
    return 1;
}

int IoPopen(lua_State* L)
{
    return luaL_error(L, "`popen' not supported");
}
int IoTmpfile(lua_State* L)
{
    return luaL_error(L, "`tmpfile' not supported");
}

int IoListFiles(lua_State* L)
{
    int given = lua_gettop(L);
    // Defaults for the arguments; the loop below replaces those given. A folder alone therefore
    // lists everything in it recursively.
    const char* texts[3] = {nullptr, "*", "recursive"};
    const char* error = given < 1 || given > 3 ? LuaArgs::CountError(given < 1 ? 1 : 3, given) : nullptr;
    for (int n = 1; !error && n <= given; ++n)
        error = LuaArgs::GetString(L, n, texts[n - 1]);
    if (error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    std::string folder;
    if ((error = LuaCheckScriptPath(texts[0], folder)) != nullptr)
        return PushFailure(L, error);
    std::vector<std::string> names;
    const char* mode = texts[2];
    // "recursive" walks the tree, "folders" keeps only the folders of one level, and any other
    // text lists one level unfiltered.
    if (std::strcmp(mode, "recursive") == 0) {
        error = KSL::FS::ListFilesTree(folder.c_str(), names, texts[1]);
    } else {
        error = KSL::FS::ListFiles(folder.c_str(), names, texts[1]);
        if (!error && std::strcmp(mode, "folders") == 0) {
            // Goes backwards so that an erase does not shift entries still to be visited. Entries
            // whose attributes cannot be read are dropped too.
            for (size_t i = names.size(); i-- > 0;) {
                uint32_t attributes = 0;
                if (KSL::FS::GetAttributes(attributes, names[i].c_str()) || !(attributes & KSL::FS::kFolder))
                    names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    if (error)
        return PushFailure(L, error);
    LuaPushStringList(L, names);
    return 1;
}

int IoExists(lua_State* L)
{
    std::string path;
    // A path the check refuses counts as not existing; no error text is returned.
    lua_pushboolean(L, !LuaCheckScriptPath(luaL_checkstring(L, 1), path) && KSL::FS::Exists(path.c_str()));
    return 1;
}

int IoCreatePath(lua_State* L)
{
    std::string path;
    const char* error = LuaCheckScriptWritePath(luaL_checkstring(L, 1), path);
    if (!error)
        error = KSL::FS::CreatePath(path.c_str());
    if (error)
        return PushFailure(L, error);
    lua_pushboolean(L, 1);
    return 1;
}

int IoGetMetadata(lua_State* L)
{
    const char *pathArg = nullptr, *key = nullptr;
    bool formatted = false;
    // The third argument is optional, so the number of arguments picks the reader; without it
    // `formatted` stays false.
    auto read = lua_gettop(L) == 3 ? LuaArgs::Read_Str_Str_Bool(L, pathArg, key, formatted)
                                   : LuaArgs::Read_Str_Str(L, pathArg, key);
    if (read.error) {
        LuaReportError(L, read.error, 1);
        return 0;
    }
    std::string path;
    if (const char* error = LuaCheckScriptPath(pathArg, path))
        return PushFailure(L, error);
    if (std::strcmp(key, "os_path") == 0) {
        KSL::RCPtr<KSL::IBlock> value;
        if (const char* error = KSL::FS::GetProperty(path.c_str(), KSL::FS::g_PropOSPath, value))
            return PushFailure(L, error);
        std::string text(value ? value->GetSize() : 0, '\0');
        if (value && !text.empty())
            if (const char* error = value->Read(0, text.data(), static_cast<uint32_t>(text.size())))
                return PushFailure(L, error);
        // Pushed as a C string, so the result ends at the first zero byte and a terminator stored
        // in the property is not passed on. A missing value gives an empty string.
        lua_pushstring(L, text.c_str());
        return 1;
    }
    KSL::StrID property = std::strcmp(key, "creation_time") == 0       ? KSL::FS::g_PropCreationTime
                          : std::strcmp(key, "modification_time") == 0 ? KSL::FS::g_PropModificationTime
                                                                       : KSL::StrID("");
    std::string bytes;
    if (const char* error = KSL::FS::GetPropertyString(path.c_str(), property, bytes))
        return PushFailure(L, error);
    KSL::DateTime time;
    // Copies no more than either side holds: a short property leaves the remaining fields as
    // constructed, and surplus bytes are ignored.
    std::memcpy(&time, bytes.data(), std::min(bytes.size(), sizeof time));
    if (formatted)
        return LuaReturnString(L, KSL::DateTime::Format(time));
    char text[64];
    // Fixed widths with leading zeros, so texts with four-digit years sort by time; 25
    // milliseconds print as 0025.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d-%04d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second, time.milliseconds);
    return LuaReturnString(L, text);
}

const luaL_Reg kFileMethods[] = {
    {"read", FileRead},   {"write", FileWrite}, {"lines", FileLines},         {"seek", FileSeek}, {"flush", FileFlush},
    {"close", FileClose}, {"__gc", FileGc},     {"__tostring", FileToString}, {nullptr, nullptr},
};

const luaL_Reg kIoFunctions[] = {
    {"open", IoOpen},     {"close", IoClose},           {"read", IoRead},
    {"write", IoWrite},   {"lines", IoLines},           {"input", IoInput},
    {"output", IoOutput}, {"flush", IoFlush},           {"type", IoType},
    {"popen", IoPopen},   {"tmpfile", IoTmpfile},       {"listfiles", IoListFiles},
    {"exists", IoExists}, {"createpath", IoCreatePath}, {"getmetadata", IoGetMetadata},
    {nullptr, nullptr},
};

} // namespace

// Leaves the metatable on the stack for the caller. It is its own __index, so method lookups on a
// file object find the functions registered in it.
void LuaCreateFileHandleMeta(lua_State* L)
{
    luaL_newmetatable(L, kFileHandle);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, kFileMethods);
}

// Installs the os and io libraries and leaves the stack as it was.
int LuaOpenIoOs(lua_State* L)
{
    LuaOpenOsLibrary(L);
    lua_pop(L, 1);
    LuaCreateFileHandleMeta(L);
    lua_newtable(L);
    for (const luaL_Reg* entry = kIoFunctions; entry->name; ++entry) {
        // The metatable lies just below the io table; each function gets its own reference to it
        // as upvalue 1, where DefaultFile looks.
        lua_pushvalue(L, -2);
        lua_pushcclosure(L, entry->func, 1);
        lua_setfield(L, -2, entry->name);
    }
    lua_pushvalue(L, -1);
    lua_setglobal(L, "io");
    // Entering the table in _LOADED makes require "io" return it.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "io");
    // Removes _LOADED, the io table and the metatable.
    lua_pop(L, 3);
    return 0;
}

} // namespace KGE
