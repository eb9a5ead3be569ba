/*
 * Gives Lua scripts file queries: sizes, system paths, terrain texture lists, folder tests, path
 * splitting and the log file. FileSize and ConvertToOSPath first pass the script's path through
 * LuaCheckScriptPath and then use only the checked form it fills in. Terrain textures and the
 * screenshot test belong to other subsystems, which install a function pointer through the
 * setters; until then the globals answer with nothing or false.
 */
#include "KGE/lua/fs/luaFileExports.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/luaScriptPaths.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsPath.h"

namespace KGE {

namespace {

// Both pointers start as null and are tested at each call, so they may be installed after the
// globals are registered.
LuaTerrainTextureSource g_terrainTextureSource = nullptr;
LuaScreenshotWrittenTest g_screenshotWrittenTest = nullptr;

// Textures are often converted to DDS after a script named them by their source file: a missing
// file is looked for under its name with the extension ".dds".
uint32_t SizeOrDdsSize(const std::string& path)
{
    if (KSL::FS::Exists(path.c_str()))
        return KSL::FS::GetFileSize(path.c_str());
    // A dot of a folder's name is no extension.
    const char* extension = KSL::GetFileExt(path.c_str());
    const size_t slash = path.rfind('/');
    if (!extension || (slash != std::string::npos && extension < path.c_str() + slash))
        return 0;
    // The extension pointer stands just after the dot, so one more character is cut. In
    // "textures/rock.tga" it is at offset 14, the first 13 characters are kept and
    // "textures/rock.dds" is looked up.
    return KSL::FS::GetFileSize((path.substr(0, extension - 1 - path.c_str()) + ".dds").c_str());
}

int FileSize(lua_State* L)
{
    std::string path;
    // Any problem gives 0 without a report: a wrong number of arguments, a refused path or a value
    // that is no string. The type is tested because lua_tostring would also accept a number.
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING || LuaCheckScriptPath(lua_tostring(L, 1), path))
        return LuaReturnInt(L, 0);
    return LuaReturnInt(L, static_cast<int32_t>(SizeOrDdsSize(path)));
}

int ConvertToOSPath(lua_State* L)
{
    const char* path = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, path).error)
        return LuaReportAndReturn(L, error);
    std::string checked;
    if (const char* error = LuaCheckScriptPath(path, checked))
        return LuaReportAndReturn(L, error);
    std::string osPath;
    // The result string starts empty, and that is what the script gets if the lookup leaves it
    // untouched.
    KSL::FS::GetPropertyString(checked.c_str(), KSL::FS::g_PropOSPath, osPath);
    return LuaReturnString(L, osPath);
}

int GetTerrainTextureFiles(lua_State* L)
{
    int32_t index = 0;
    if (const char* error = LuaArgs::Read_Int(L, index).error)
        return LuaReportAndReturn(L, error);
    std::vector<std::string> files;
    // A negative index, no installed source or a source that answers false all return no value,
    // while a texture without usable files returns an empty table.
    if (index < 0 || !g_terrainTextureSource || !g_terrainTextureSource(index, files))
        return 0;
    lua_newtable(L);
    int position = 0;
    for (const std::string& file : files) {
        if (file.empty())
            continue;
        lua_pushstring(L, file.c_str());
        // The position advances only for names that are kept, so the table has no holes: "a", "",
        // "b" becomes entries 1 and 2. Storing pops the name and leaves the table on top.
        lua_rawseti(L, -2, ++position);
    }
    return 1;
}

// The test is a template argument, so each one yields its own plain function that fits the
// registration table. A bad argument is reported and still answers false, so scripts get a boolean
// either way.
template <bool (*Test)(const char*)>
int FolderTest(lua_State* L)
{
    const char* path = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, path).error) {
        LuaReportError(L, error, 1);
        return LuaReturnBool(L, false);
    }
    return LuaReturnBool(L, Test(path));
}

int SplitPath(lua_State* L)
{
    const char* path = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, path).error)
        return LuaReportAndReturn(L, error);
    std::string folder, name, extension;
    KSL::SplitPath(path, folder, name, extension);
    // Pushed in the order in which the script receives them: folder, name, extension.
    lua_pushstring(L, folder.c_str());
    lua_pushstring(L, name.c_str());
    lua_pushstring(L, extension.c_str());
    return 3;
}

int GetLogFile(lua_State* L)
{
    return LuaReturnString(L, KSL::Debug::GetLogPath());
}

// The log's writer holds its own lock while it empties the buffer, so loggers on other threads
// wait rather than append into bytes being written out.
int FlushLogFile(lua_State*)
{
    KSL::Debug::FlushLog();
    return 0;
}

int ScreenshotWritten(lua_State* L)
{
    // Without an installed test the answer is false, and the null pointer is never called.
    return LuaReturnBool(L, g_screenshotWrittenTest && g_screenshotWrittenTest());
}

const luaL_Reg kFileFunctions[] = {
    {"FileSize", FileSize},
    {"ConvertToOSPath", ConvertToOSPath},
    {"GetTerrainTextureFiles", GetTerrainTextureFiles},
    {"IsFolderSynched", FolderTest<KSL::IsFolderUnderSvn>},
    {"IsFolderUnpacked", FolderTest<KSL::IsNativeFolder>},
    {"SplitPath", SplitPath},
    {"GetLogFile", GetLogFile},
    {"FlushLogFile", FlushLogFile},
    {"ScreenshotWritten", ScreenshotWritten},
};

} // namespace

void LuaRegisterFileExports(lua_State* L)
{
    LuaRegisterGlobals(L, kFileFunctions);
}

void LuaSetTerrainTextureSource(LuaTerrainTextureSource source)
{
    g_terrainTextureSource = source;
}

void LuaSetScreenshotWrittenTest(LuaScreenshotWrittenTest test)
{
    g_screenshotWrittenTest = test;
}

} // namespace KGE
