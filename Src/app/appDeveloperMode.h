#pragma once
#include <string>

// Developer mode opens features a mission script must never reach (running programs, writing into
// the game's folder, precompiled chunks from anywhere). It is the user's choice alone, made before
// any script runs: the command-line switch "--developer", or "Developer=1" in section [Settings]
// of the user's settings file. Scripts read config.Developer but cannot set it.
namespace KGE {

// "$XDG_CONFIG_HOME/<application name>/settings.ini": outside every folder the engine's file
// system mounts, so no script can write it.
std::string UserSettingsFile();

// Sets config.Developer from the program's command line and the user's settings file.
void ReadDeveloperMode();

} // namespace KGE
