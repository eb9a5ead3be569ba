// Files opened to have single bytes changed. The caller holds small handles of this table, never
// descriptors, so no number it makes up can reach a file the table did not open.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace quendra {

class FilePatchTable {
public:
    FilePatchTable() = default;
    FilePatchTable(const FilePatchTable&) = delete;
    FilePatchTable& operator=(const FilePatchTable&) = delete;
    ~FilePatchTable();

    // An existing file, opened for writing and locked against other openers; -1 when that fails.
    int32_t Open(const std::string& path);
    // Writes one byte at `offset`; false for an unknown handle, an offset outside the file or a failed
    // write.
    bool WriteByte(int32_t handle, int64_t offset, uint8_t value);
    // Flushes and closes; false for an unknown handle or when the data could not be flushed.
    bool Close(int32_t handle);

private:
    std::map<int32_t, int> m_files;
    int32_t m_nextHandle = 1;
};

} // namespace quendra
