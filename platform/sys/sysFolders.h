#pragma once
#include <string>

namespace plat {

// The user's folders that the game stores data in. The paths carry no trailing '/', are never
// created here, and are empty when they cannot be determined.
enum class SpecialFolder { AppData, Documents, Pictures, Config };
std::string GetSpecialFolder(SpecialFolder folder);

// Full path of the running executable, empty when the system cannot tell.
std::string ExecutablePath();

// The user's login name, empty when unknown.
std::string UserName();

// The folder for temporary files, with a trailing '/'.
std::string TempFolder();

// True when a debugger or tracer is attached to the process.
bool IsDebuggerPresent();

// Text for an attached debugger's output window; on Linux standard error.
void DebuggerOutput(const char* text);

} // namespace plat
