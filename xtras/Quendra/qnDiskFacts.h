// Facts about disks and files the launcher asks for.
#pragma once

#include <cstdint>
#include <string>

namespace quendra {

// The allocation unit, in bytes, of the file system holding `disk`: a folder, or a drive name such as
// "C:" or "C:\", which stands for the root; an empty name stands for the current folder's file
// system. 0 when that cannot be learnt.
int32_t ClusterSize(const std::string& disk);

// The unsigned 16-bit little-endian number in the last two bytes of a file (a one-byte file gives
// that byte); -1 when the file cannot be opened, -2 when nothing could be read.
int32_t BlockVersion(const std::string& path);

} // namespace quendra
