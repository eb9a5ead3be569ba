#pragma once
#include <string_view>

namespace KSL {

// Makes the content the whole new file at `path` of the root file system. The content goes to a
// temporary file beside it first, which then takes the file's place in one step, so a failure or a
// crash at any moment leaves either the old file or the new one under the name.
const char* ReplaceFile(const char* path, std::string_view content);

// Puts a finished temporary file in the place of `path` the same way. The temporary is gone
// either way.
const char* MoveIntoPlace(const char* temporary, const char* path);

} // namespace KSL
