#pragma once
#include <cstdint>
#include <string>

namespace KSL {

// Start-up record: filled once by the program entry before anything else runs.
void SetCmdLine(const char* commandLine);
// Where InitTimerAndScreen reads the desktop's size from; without one it reads 0 x 0. The game's entry
// hands the window layer's query over, so that programs without a display (the content tools) never
// load the window layer.
using DesktopSizeQuery = void (*)(int& width, int& height);
void SetDesktopSizeQuery(DesktopSizeQuery query);
void InitTimerAndScreen();
const char* GetCmdLine();
int GetInitialDesktopWidth();
int GetInitialDesktopHeight();

// Clocks with an arbitrary origin that wrap at 2^32: callers use differences of two readings.
uint32_t GetPreciseTime(); // units of 10 microseconds, wraps about every 11.9 hours
uint32_t GetTimeMs();      // milliseconds, wraps about every 49.7 days

// The Windows-family version code scripts and reports know; this system reports the newest (10).
int OSVersionCode(int platformId, int major, int minor, int build);
int GetOSVersion();
bool IsWin9x();

// Shell folder numbers callers ask for.
constexpr int CSIDL_PERSONAL = 5;
constexpr int CSIDL_APPDATA = 26;
constexpr int CSIDL_MYPICTURES = 39;
std::string GetSpecialFolderPath(int csidl);

std::string GetUserName();
std::string AnsiToUtf8(const char* text); // texts are UTF-8 already on this system
void ForwardSlashesInPlace(char* text);
void SetThreadName(const char* name);
bool IsDebuggerPresent();

} // namespace KSL

const char* GetExecFilename();
const char* GetExecDirectory();

namespace KSL {
// The command line as one text, arguments joined by blanks and quoted where they hold blanks.
std::string JoinCommandLine(int argc, char** argv);
} // namespace KSL
