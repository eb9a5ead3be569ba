#pragma once

namespace plat {

// Opens a document, folder or address with the desktop's default program (xdg-open), handing the
// target over as one argument: it never passes through a shell. A non-empty folder becomes the
// program's working folder. Returns at once; false when the opener could not be started or nobody
// could see what it opens (headless).
bool ShellOpen(const char* target, const char* folder);

// Lets a test see what would be opened; null restores the opener.
using ShellOpenHook = bool (*)(const char* target, const char* folder);
void SetShellOpenHook(ShellOpenHook hook);

} // namespace plat
