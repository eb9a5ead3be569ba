#pragma once
#include <atomic>

namespace KSL {
namespace Debug {

// Answers of the script-error and script-assert dialog.
enum AssertButton : int { kAssertAbort = 3, kAssertIgnore = 5, kAssertIgnoreAll = 4666, kAssertDebug = 4667 };

// "config.LuaErrorMessage": both script reports may ask the user only while it is on.
extern std::atomic<bool> g_LuaErrorMessage;
// "config.AssertMessage": readable by scripts; set on in windowed and off in full-screen mode.
extern std::atomic<bool> g_AssertMessage;

// Shows the modal dialog with "&Debug", "&Abort", "&Ignore" and "Ig&nore All" and returns the id of
// the button that closed it (Ignore when it was closed otherwise or nobody can see it).
int ShowAssertDialog(const char* message, const char* caption);

// The script error report; true when the user chose to debug. "&Abort" ends the program with a
// failure exit code.
bool LuaError(const char* message);
// The script assert report for a chunk name and line; true when the user chose to debug.
bool LuaAssert(const char* file, int line, const char* message);

// The position in a chunk name after which its last folder and file name follow: the second
// backslash from the end, or the start (then the first character, Lua's '@', is dropped).
const char* ShortSourceName(const char* path);

// Re-enables both reports (tests; Ignore All otherwise lasts until the program ends).
void ResetAssertSwitches();

} // namespace Debug
} // namespace KSL
