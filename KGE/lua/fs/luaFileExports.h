#pragma once
#include <string>
#include <vector>

struct lua_State;

namespace KGE {

// File facts for interface and tool scripts: FileSize, ConvertToOSPath, GetTerrainTextureFiles,
// IsFolderSynched, IsFolderUnpacked, SplitPath, GetLogFile, FlushLogFile and ScreenshotWritten.
void LuaRegisterFileExports(lua_State* L);

// The terrain renderer installs the lookup of a terrain texture record's file names (false for an
// index outside its table); until then no index has files.
using LuaTerrainTextureSource = bool (*)(int index, std::vector<std::string>& files);
void LuaSetTerrainTextureSource(LuaTerrainTextureSource source);

// The application installs the test "the engine exists and no screenshot is pending or being
// accumulated"; until then no screenshot counts as written.
using LuaScreenshotWrittenTest = bool (*)();
void LuaSetScreenshotWrittenTest(LuaScreenshotWrittenTest test);

} // namespace KGE
