#pragma once
#include <string>

namespace KSL {

// Finds native names the way the game's content expects: the exact name first, then, per path
// component, a name that differs only in the case of ASCII letters. Folder listings used for the
// second step are cached and re-read when a folder's modification time changes.
//
// The result is the path with every component that exists replaced by its name on the disk; from
// the first component that exists in no spelling on, the rest is kept as given (so a file about to
// be created gets exactly the name asked for).
std::string ResolveNativePath(const std::string& path);

// The name on the disk of `name` inside the open folder, in any case of its ASCII letters; empty
// when there is none.
std::string FindNameWithoutCase(int folder, const std::string& name);

// The resolution of the folder part only; the last component stays as given.
std::string ResolveNativeParent(const std::string& path);

// Validates a path of the engine (ValidateFileName) and resolves it on the disk; with
// `lastAsGiven` only its folders are resolved (a name about to be made). An empty path is the
// current folder.
const char* PrepareNativePath(const char* path, std::string& native, bool lastAsGiven = false);

} // namespace KSL
