#pragma once
#include <cstdint>
#include <sys/types.h>

namespace KSL {

// The sharing rules of open files, kept inside the process: a file opened without "share read"
// (or "share write") refuses other readers (writers) until it is closed, a new open must share
// what the open ones already do, and an open file can be neither deleted nor renamed.
struct NativeFileId {
    dev_t device;
    ino_t inode;
};

// Records an open of the file with the given open-mode bits; false when it conflicts
// with an open already recorded.
bool AcquireNativeShare(const NativeFileId& file, uint32_t mode, const void* owner);
// Whether an open with these mode bits would be recorded now; records nothing.
bool NativeShareAllows(const NativeFileId& file, uint32_t mode);
void ReleaseNativeShare(const NativeFileId& file, const void* owner);
bool IsNativeFileOpen(const NativeFileId& file);

} // namespace KSL
