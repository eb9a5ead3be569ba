/*
 * Positioned reads and writes on one open descriptor are checked against the file's current size
 * first. They stay inside that size, so a writer extends the file with SetSize before writing into
 * the new part. System calls that move fewer bytes than asked are repeated, and a request that
 * still ends short is an error. The block owns the descriptor and the sharing record made for it,
 * and its destructor gives up both.
 */
#include "KSL/fs/fsNativeBlock.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsNativeErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KSL {

namespace {

// Blocks address 32-bit offsets: a larger file shows its first 4 GiB.
bool FileSize(int fd, uint32_t& size)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    // Clipped in 64 bits before narrowing: a 5 GiB file reports 4294967295 bytes, where a bare
    // cast would give 1 GiB.
    size = uint32_t(std::min<uint64_t>(uint64_t(info.st_size), UINT32_MAX));
    return true;
}

} // namespace

CNativeFS::Block::~Block()
{
    // The record goes while the descriptor is still open: until close, the inode number cannot
    // pass to a new file, so the record cannot come to stand for another one.
    ReleaseNativeShare(m_id, this);
    close(m_fd);
}

const char* CNativeFS::Block::CheckRange(uint32_t offset, uint32_t length)
{
    uint32_t size = 0;
    if (!FileSize(m_fd, size))
        return Debug::SetThreadError(Error::FileSystemError, "GetFileSize failed");
    // length > size is tested first so that size - length cannot wrap; with size 100, offset 90
    // and length 20, 90 > 80 is refused.
    if (offset > size || length > size || offset > size - length)
        return Debug::SetThreadError(Error::FileSystemError, "Bounding check error");
    return nullptr;
}

const char* CNativeFS::Block::Read(uint32_t offset, void* buffer, uint32_t length)
{
    ScopedLock lock(g_NativeFSLock);
    if (const char* error = CheckRange(offset, length))
        return error;
    uint32_t done = 0;
    while (done < length) {
        const ssize_t got = pread(m_fd, static_cast<char*>(buffer) + done, length - done, off_t(offset) + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Debug::SetThreadError(ErrnoToKind(errno), "ReadFile failed");
        // End of file inside a checked range means the file shrank after the check; the short
        // count is reported below.
        if (got == 0)
            break;
        done += uint32_t(got);
    }
    if (done < length)
        return Debug::SetThreadErrorF(Error::FileSystemError, "trying to read %d bytes, readed %d bytes", int(length),
                                      int(done));
    return nullptr;
}

const char* CNativeFS::Block::Write(uint32_t offset, const void* data, uint32_t length)
{
    if (const char* error = CheckRange(offset, length))
        return error;
    if (!IsWritable())
        return Debug::SetThreadError(Error::WriteProtect);
    std::lock_guard<std::mutex> lock(m_lock);
    uint32_t done = 0;
    while (done < length) {
        const ssize_t put = pwrite(m_fd, static_cast<const char*>(data) + done, length - done, off_t(offset) + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return Debug::SetThreadError(ErrnoToKind(errno), "WriteFile failed");
        if (put == 0)
            break;
        done += uint32_t(put);
    }
    if (done < length)
        return Debug::SetThreadErrorF(Error::FileSystemError, "trying to write %d bytes, written %d bytes", int(length),
                                      int(done));
    return nullptr;
}

uint32_t CNativeFS::Block::GetSize()
{
    uint32_t size = 0;
    return FileSize(m_fd, size) ? size : 0;
}

// Growing takes the disk space at once: a file grown on a full disk would otherwise read as zeros
// where the writes that follow fail. When the space is not there the file keeps its size.
const char* CNativeFS::Block::SetSize(uint32_t size)
{
    if (!IsWritable())
        return Debug::SetThreadError(Error::WriteProtect);
    std::lock_guard<std::mutex> lock(m_lock);
    uint32_t old = 0;
    if (!FileSize(m_fd, old))
        return Debug::SetThreadError(ErrnoToKind(errno), "GetFileSize failed");
    // Growing 1000 bytes to 5000 reserves 4000 from offset 1000 and extends the file. A file
    // system without fallocate (EOPNOTSUPP) goes on to plain ftruncate, which sets the length but
    // reserves nothing.
    if (size > old && fallocate(m_fd, 0, off_t(old), off_t(size - old)) != 0 && errno != EOPNOTSUPP) {
        // Kept before ftruncate, which undoes a partial growth and may overwrite errno.
        const int error = errno;
        ftruncate(m_fd, off_t(old));
        return Debug::SetThreadError(ErrnoToKind(error), "SetEndOfFile failed");
    }
    if (ftruncate(m_fd, off_t(size)) != 0)
        return Debug::SetThreadError(ErrnoToKind(errno), "SetEndOfFile failed");
    return nullptr;
}

const char* CNativeFS::Block::Flush()
{
    if (!IsWritable())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    if (fdatasync(m_fd) != 0)
        return Debug::SetThreadError(ErrnoToKind(errno), "Flush failed");
    return nullptr;
}

} // namespace KSL
