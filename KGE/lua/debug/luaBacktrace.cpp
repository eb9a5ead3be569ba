/*
 * Remembers the Lua lines run most recently and reports them to the debugger, to scripts or to the
 * crash log. The line hook stores source name and line number in a fixed ring, g_ring; the text is
 * looked up only on reading and then kept in the entry. All readers go through LuaBacktraceRead
 * and differ in the output function they pass. A separate part prints the values on a Lua stack.
 * Recording needs LuaBacktraceHook set on a Lua thread, which a script can do with
 * SetBacktraceHook.
 */
#include "KGE/lua/debug/luaBacktrace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaLoadFile.h"
#include "KGE/lua/luaWatchdog.h"
#include "KGE/lua/luaState.h"
#include "KSL/core/crDebug.h"
#include "KSL/crash/crCrash.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsOSPath.h"
#include "platform/sys/sysFolders.h"

namespace KGE {

namespace {

// Each entry keeps its own copy of the source name: the script's string may be collected long
// before the ring is read. Copies reuse their capacity, so recording stops allocating once warm.
struct Entry {
    std::string source;
    int line = 0;
    std::string text; // empty until resolved
};

// An inline chunk and a file's line are shown by their beginning: a ring of long lines would
// otherwise hold a copy of each in every entry.
constexpr size_t kShownTextLimit = 256;

// writeIndex is the slot to fill next, and so the oldest entry once the ring is full; count stops
// at the ring's size.
struct Ring {
    Entry entries[kLuaBacktraceSize];
    int writeIndex = 0;
    int count = 0;
} g_ring;

LuaRealmNameSource g_realmName = nullptr;

constexpr const char* kExcludedSources[] = {"network/network.lua", "global/lualib.lua", "global/luathread.lua"};

// Matches anywhere in the name. It is applied on reading, so excluded lines still occupy slots and
// a read of n entries may print fewer.
bool IsExcluded(const std::string& source)
{
    for (const char* excluded : kExcludedSources)
        if (source.find(excluded) != std::string::npos)
            return true;
    return false;
}

// The lines of the file read last in one reading, so that neighbouring entries read it once.
struct LoadedFile {
    std::string path;
    std::vector<std::string> lines;
};

// Gives null on success, otherwise the step that failed. The path is stored even on failure, so
// the caller must clear it to keep the lines from passing as loaded.
const char* LoadLines(const std::string& path, LoadedFile& file)
{
    file.path = path;
    file.lines.clear();
    KSL::RCPtr<KSL::IBlock> block;
    if (KSL::FS::Open(block, path.c_str(), KSL::FS::kRead | KSL::FS::kShareRead))
        return "open";
    std::string bytes(block->GetSize(), '\0');
    if (!bytes.empty() && block->Read(0, bytes.data(), static_cast<uint32_t>(bytes.size())))
        return "read";
    size_t start = 0;
    // The <= yields one more line after a final newline: "a\n" gives "a" and an empty line, and an
    // empty file gives one empty line.
    while (start <= bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        // A carriage return is cut only in front of a newline, not at the end of an unterminated
        // last line.
        size_t cut = end > start && bytes[end - 1] == '\r' && end < bytes.size() ? end - 1 : end;
        file.lines.emplace_back(bytes, start, cut - start);
        start = end + 1;
    }
    return nullptr;
}

void Resolve(Entry& entry, LoadedFile& file)
{
    char buffer[64];
    // Lua marks the name of a chunk loaded from a file with a leading '@'; anything else is
    // treated as the source text itself.
    if (entry.source.empty() || entry.source[0] != '@') {
        entry.text = "[Inline source] " + entry.source;
        return;
    }
    std::string path = entry.source.substr(1);
    const char* failure = file.path == path ? nullptr : LoadLines(path, file);
    std::string osPath = KSL::ToOSPath(path.c_str());
    if (failure && std::strcmp(failure, "open") == 0) {
        // Clearing the path makes the next entry from this file try again instead of finding it
        // already loaded.
        file.path.clear();
        entry.text = osPath + ": [File open error]";
        return;
    }
    std::snprintf(buffer, sizeof buffer, "(%d): ", entry.line);
    if (failure) {
        file.path.clear();
        entry.text = osPath + buffer + "[File read error]";
    } else if (entry.line < 1 || static_cast<size_t>(entry.line) > file.lines.size()) {
        entry.text = osPath + buffer + "[Line number outside of file range]";
    } else {
        const std::string& line = file.lines[static_cast<size_t>(entry.line) - 1];
        entry.text = osPath + buffer + line.substr(0, kShownTextLimit);
        if (line.size() > kShownTextLimit)
            entry.text += "...";
    }
}

// Without allocating: the source and line of an entry that was never resolved.
void WriteUnresolved(const Entry& entry, LuaBacktraceOutput output)
{
    // Longer text is cut to fit this fixed buffer.
    char buffer[512];
    if (!entry.source.empty() && entry.source[0] == '@')
        std::snprintf(buffer, sizeof buffer, "%s(%d)", entry.source.c_str() + 1, entry.line);
    else
        std::snprintf(buffer, sizeof buffer, "[Inline source] %s", entry.source.c_str());
    output(buffer);
}

void ToDebugger(const char* text)
{
    if (!KSL::Debug::GetOutputDebugString())
        return;
    plat::DebuggerOutput(text);
    plat::DebuggerOutput("\n");
}

// An output function receives only the text, so ToDump and ToLastLine collect their results in
// these globals.
std::string g_dump;
std::string g_lastLine;

void ToDump(const char* text)
{
    g_dump += text;
    g_dump += "\r\n";
}

void ToLastLine(const char* text)
{
    g_lastLine = text;
}

void WriteReportLog(const char* text)
{
    KSL::Debug::WriteLogFromCrash(text, std::strlen(text));
}

void ToReportLog(const char* text)
{
    WriteReportLog(text);
    WriteReportLog("\r\n");
}

int SetBacktraceHook(lua_State* L)
{
    // Hooks the thread given as first argument, or else the calling one. Line events feed the
    // ring; count events come every kLuaHookInstructions instructions for the watchdog.
    lua_State* target = lua_type(L, 1) == LUA_TTHREAD ? lua_tothread(L, 1) : L;
    lua_sethook(target, LuaBacktraceHook, LUA_MASKLINE | LUA_MASKCOUNT, kLuaHookInstructions);
    return 0;
}

bool ReadCount(lua_State* L, int32_t& n)
{
    if (const char* error = LuaArgs::Read_Int(L, n).error) {
        LuaReportError(L, error, 1);
        return false;
    }
    return true;
}

int LuaBacktrace(lua_State* L)
{
    int32_t n = 0;
    if (ReadCount(L, n))
        LuaBacktraceRead(n, ToDebugger);
    return 0;
}

// Returns the entries as one string with CR LF line ends, or no value at all when the count cannot
// be read.
int LuaBacktraceDump(lua_State* L)
{
    int32_t n = 0;
    if (!ReadCount(L, n))
        return 0;
    g_dump.clear();
    LuaBacktraceRead(n, ToDump);
    lua_pushlstring(L, g_dump.data(), g_dump.size());
    return 1;
}

void CrashScriptSection()
{
    LuaCrashReportRealm();
}

void DebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugLine(const char* format, ...)
{
    if (!KSL::g_catDebug.enabled)
        return;
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    // The finished text goes through "%s" so that a percent sign in it is not read as a format.
    KSL_PRINTF(KSL::g_catDebug, "%s", buffer);
}

} // namespace

void LuaSetRealmNameSource(LuaRealmNameSource source)
{
    g_realmName = source;
}

void LuaBacktraceHook(lua_State* L, lua_Debug* ar)
{
    if (ar->event == LUA_HOOKCOUNT)
        LuaWatchdogCount(L);
    if (ar->event != LUA_HOOKLINE || !lua_getinfo(L, "Sl", ar))
        return;
    LuaBacktraceAdd(ar->source, ar->currentline);
}

void LuaBacktraceAdd(const char* source, int line)
{
    Entry& entry = g_ring.entries[g_ring.writeIndex];
    size_t length = source ? std::strlen(source) : 0;
    // An inline chunk's name can be the whole script, so it is cut here; a file name stays whole
    // because Resolve opens the file by it.
    if (length && source[0] != '@')
        length = std::min(length, kShownTextLimit);
    entry.source.assign(source ? source : "", length);
    entry.line = line;
    // The slot may still hold the resolved text of the line it recorded before.
    entry.text.clear();
    if (g_ring.count < kLuaBacktraceSize)
        ++g_ring.count;
    g_ring.writeIndex = (g_ring.writeIndex + 1) % kLuaBacktraceSize;
}

void LuaBacktraceRead(int n, LuaBacktraceOutput output, bool resolveFiles)
{
    if (g_ring.count == 0)
        return;
    // Asking for 0 or less gives one entry, and asking for too many gives all there are.
    n = std::clamp(n, 1, g_ring.count);
    LoadedFile file;
    for (int k = 0; k < n; ++k) {
        // Runs from oldest to newest. In a ring of 8 with writeIndex 2 and n 3, the slots are 7, 0
        // and 1; adding the size keeps the left side of % from going negative.
        Entry& entry = g_ring.entries[(g_ring.writeIndex - n + k + kLuaBacktraceSize) % kLuaBacktraceSize];
        if (IsExcluded(entry.source))
            continue;
        // With resolveFiles false no source file is opened; entries resolved by an earlier read
        // still show their text.
        if (entry.text.empty() && !resolveFiles) {
            WriteUnresolved(entry, output);
            continue;
        }
        if (entry.text.empty())
            Resolve(entry, file);
        output(entry.text.c_str());
    }
}

void LuaCrashReportBacktrace(int n)
{
    LuaBacktraceRead(n, ToDebugger);
}

// The pointer is good until the next call, which rewrites the string. It is empty when nothing was
// recorded or the newest entry is excluded.
const char* LuaCrashReportLastLine()
{
    g_lastLine.clear();
    LuaBacktraceRead(1, ToLastLine);
    return g_lastLine.c_str();
}

void LuaCrashReportRealm()
{
    if (!KSL::g_catDebug.enabled)
        return;
    const char* realm = g_realmName ? g_realmName() : nullptr;
    if (realm) {
        WriteReportLog("\r\nRealm folder:\r\n");
        WriteReportLog(realm);
    } else {
        WriteReportLog("\r\nRealm folder:\r\n(no game session started?)");
    }
    WriteReportLog("\r\n");
    // Passes false so that writing the crash report does not read script files.
    LuaBacktraceRead(kLuaBacktraceSize, ToReportLog, false);
}

void LuaDumpStackValue(lua_State* L, int index, int depth, int number)
{
    // Made absolute because the pushes below would shift a relative index: with 5 values on the
    // stack, -1 becomes 5. Pseudo-indices such as the registry stay as they are.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    std::string indent(static_cast<size_t>(depth), '\t');
    char prefixBuffer[64];
    std::snprintf(prefixBuffer, sizeof prefixBuffer, "%s#%d ", indent.c_str(), number);
    const char* prefix = prefixBuffer;
    // Ends the recursion for tables that contain themselves, which would otherwise never finish.
    if (depth > 9) {
        DebugLine("%s -- STACK TOO DEEP --", indent.c_str());
        return;
    }
    switch (lua_type(L, index)) {
    case LUA_TNIL: DebugLine("%sNil", prefix); break;
    case LUA_TBOOLEAN: DebugLine("%sBool %s", prefix, lua_toboolean(L, index) ? "true" : "false"); break;
    case LUA_TNUMBER: DebugLine("%sNumber %d", prefix, static_cast<int>(lua_tointeger(L, index))); break;
    case LUA_TSTRING:
        // Strings may hold what a player typed, passwords included: reports give their length only.
        DebugLine("%sString (%d) '%s'", prefix, static_cast<int>(lua_objlen(L, index)),
                  lua_objlen(L, index) ? "<not shown>" : "");
        break;
    case LUA_TTABLE: {
        DebugLine("%sTable (%d) :", prefix, static_cast<int>(lua_objlen(L, index)));
        // Makes room for the key and value that lua_next pushes; without it the table's contents
        // are left out.
        if (!lua_checkstack(L, 3))
            break;
        int pair = 0;
        lua_pushnil(L);
        while (lua_next(L, index)) {
            ++pair;
            LuaDumpStackValue(L, -2, depth + 1, pair);
            // Only real string keys are converted, since lua_tostring changes a number key in
            // place and would confuse lua_next.
            const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
            bool knownRecursive = key && (!std::strcmp(key, "desktop") || !std::strcmp(key, "ui") ||
                                          !std::strcmp(key, "targets") || !std::strcmp(key, "Trigger"));
            if (knownRecursive)
                DebugLine("%s\t (a known recursive object)", indent.c_str());
            else
                LuaDumpStackValue(L, -1, depth + 1, pair);
            // Drops the value but leaves the key, from which lua_next continues.
            lua_pop(L, 1);
        }
        break;
    }
    case LUA_TFUNCTION: DebugLine("%sFunction", prefix); break;
    case LUA_TUSERDATA:
        if (auto* point = static_cast<KSL::Point*>(LuaToUserdataByKey(L, index, kLuaPointMetaKey))) {
            if (point->z == KSL::Point::NoHeight)
                DebugLine("%sPoint2D: (%d, %d)", prefix, point->x, point->y);
            else
                DebugLine("%sPoint3D: (%d, %d, %d)", prefix, point->x, point->y, point->z);
        } else {
            DebugLine("%sUnknown userdata", prefix);
        }
        break;
    default: DebugLine("%sUnknown (%d)", prefix, lua_type(L, index)); break;
    }
}

void LuaCrashReportStack(lua_State* L)
{
    int top = lua_gettop(L);
    DebugLine("\nLua stack contains %d items:", top);
    for (int index = 1; index <= top; ++index)
        LuaDumpStackValue(L, index, 1, index);
}

// The Lua state must exist by now. This registers the script functions and the crash section but
// does not set the hook.
void LuaRegisterBacktrace()
{
    lua_State* L = g_pLuaState;
    lua_register(L, "SetBacktraceHook", SetBacktraceHook);
    lua_register(L, "LuaBacktrace", LuaBacktrace);
    lua_register(L, "LuaBacktraceDump", LuaBacktraceDump);
    KSL::Debug::SetCrashScriptSection(CrashScriptSection);
}

} // namespace KGE
