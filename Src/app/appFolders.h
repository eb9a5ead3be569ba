#pragma once
#include <string>

struct lua_State;

// The user's writable folders, mounted through translating file systems under fixed engine paths
// ("AppData", "MyDocuments", "Shaders/KR", "Data/KGE"), and the script module "fs" that mounts
// further packs copied into memory.
namespace KGE {

// local: "AppData" beside the program; otherwise under the user's data folder.
bool SetupDirectories(bool local);
bool MountFolderAs(const char* folder, const char* mountPath);
void MapScriptFolder();
void UnmountTransFS();
// The table "fs" with Mount and Unmount.
void LuaOpenFileSystemModule(lua_State* L);

} // namespace KGE
