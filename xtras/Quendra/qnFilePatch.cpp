/*
 * Maps handles to the descriptors of files being patched. Open adds an entry, WriteByte looks it
 * up for each byte, and Close or the destructor ends it.
 */
#include "xtras/Quendra/qnFilePatch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendra {

FilePatchTable::~FilePatchTable()
{
    for (auto& [handle, fd] : m_files) {
        ::close(fd);
    }
}

int32_t FilePatchTable::Open(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // The lock is not waited for. It belongs to this one opening, so a second Open of the same
    // file fails until the first is closed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    int32_t handle = m_nextHandle++;
    m_files.emplace(handle, fd);
    return handle;
}

bool FilePatchTable::WriteByte(int32_t handle, int64_t offset, uint8_t value)
{
    auto found = m_files.find(handle);
    // Only bytes the file already has are changed: a patch never grows the file.
    struct stat info {};
    if (found == m_files.end() || offset < 0 || ::fstat(found->second, &info) != 0 || offset >= int64_t(info.st_size)) {
        return false;
    }
    return ::pwrite(found->second, &value, 1, off_t(offset)) == 1;
}

bool FilePatchTable::Close(int32_t handle)
{
    auto found = m_files.find(handle);
    if (found == m_files.end()) {
        return false;
    }
    int fd = found->second;
    // The handle is gone even if flushing fails, so Close cannot be retried.
    m_files.erase(found);
    bool flushed = ::fsync(fd) == 0;
    return ::close(fd) == 0 && flushed;
}

} // namespace quendra
