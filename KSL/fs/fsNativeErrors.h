#pragma once

namespace KSL {

// The error kind of an operating-system error number; ENOENT gives "Path Not Found" instead of
// "File Not Found" when `path` names a file whose folder is missing.
const char* ErrnoToKind(int error, const char* path = nullptr);

} // namespace KSL
