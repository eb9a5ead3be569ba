#pragma once
#include <string_view>

namespace KSL {

// Makes the content the whole new file at `path` of the root file system. The content goes to a
// temporary file beside it first, which then takes the file's place, so a failed write keeps the
// old file.
const char* ReplaceFile(const char* path, std::string_view content);

// Puts a finished temporary file in the place of `path` the same way: the old file steps aside until
// the new one is in place and comes back when that fails. The temporary is gone either way.
const char* MoveIntoPlace(const char* temporary, const char* path);

} // namespace KSL
