#pragma once
#include <string>

namespace KGE {

// Paths that scripts hand to the file functions are paths of the engine's root file system. They
// must stay below it: absolute, drive, network and "name:" paths and ".." components are refused.
// On success `normalized` holds the path with '/' separators and collapsed runs; else the error
// kind is returned.
const char* LuaCheckScriptPath(const char* path, std::string& normalized);

// As LuaCheckScriptPath, and the path must lie under a folder the user's files may be written to:
// "AppData" or "MyDocuments", and in developer mode also "Write". Every other mount holds the
// game's content or reaches operating-system folders.
const char* LuaCheckScriptWritePath(const char* path, std::string& normalized);

} // namespace KGE
