#pragma once
#include <cstddef>
#include <string>

// Taking paths apart and checking names. Names follow the rules that keep content portable to
// every system the game's files travel to: no reserved device names, no characters those systems
// refuse, no trailing dot and no leading or trailing space in a component.
namespace KSL {

// The path in this system's own form ('/' between names), or an empty text when a name is refused;
// `error` is then the kind ("Invalid Char", "Ends With Dot", "Begins With Space", "Reserved Win
// Name"), else null. '\' is accepted as a separator. Roots that exist only elsewhere (drive
// letters, network shares, "game:" and "cache:") are refused with "Path Not Found".
std::string ValidateFileName(const char* path, const char*& error);

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 and CLOCK$, in any case, with or without an extension.
bool IsReservedWinName(const char* begin, const char* end);
// True when the text holds a character refused in a name; `index` receives the first one.
bool FindInvalidFileChar(size_t length, const char* text, size_t* index = nullptr);
// Every '\' becomes '/', except a leading pair of backslashes.
std::string ToForwardSlashes(const char* path);
// Collapses runs of '/', "/./" and "/x/../" in place.
void NormalizePath(char* path);
// Cuts the path to its parent folder, keeping the separator ("a/b/c" gives "a/b/").
bool GetParentFolder(std::string& path);
// Splits at the last '/'.
void SplitFileName(const char* path, std::string& folder, std::string& name);
// Splits at the last '/' and, in the rest, at the last '.'.
void SplitPath(const char* path, std::string& folder, std::string& name, std::string& extension);

// Gate for paths that come from scripts, content or peers: they must stay below the root they are
// resolved against. Absolute paths, drive letters, network shares, "name:" roots and ".."
// components are refused with "Access Denied".
const char* CheckRelativePath(const char* path);

} // namespace KSL
