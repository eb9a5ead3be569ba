#include "kpkTemporaryFile.h"

#include "kpkPackFile.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <signal.h>
#include <system_error>
#include <unistd.h>

namespace kpk {

namespace {

// How many bytes of consecutive writes are held back at most.
constexpr size_t kPendingBytes = size_t(256) << 10;

const char* SystemError(const char* what)
{
    const int number = errno;
    return KSL::Debug::SetThreadErrorF(number == ENOSPC ? KSL::Error::DiskFull : KSL::Error::FileSystemError, "%s: %s",
                                       what, std::strerror(number));
}

constexpr char kTemporaryEnding[] = ".kpk-tmp-";

// Removes the temporary files that writers killed while writing left in the folder of `target`:
// those whose process id names no running process. Each folder is looked through once a run, since
// extracting a pack writes every file of a folder and listing the folder for each would cost the
// square of its size.
void RemoveAbandonedTemporaries(const std::string& target)
{
    namespace fs = std::filesystem;
    const fs::path path(target);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    static std::mutex lock;
    static std::set<std::string> looked;
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (!looked.insert(folder.string()).second)
            return;
    }
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const size_t ending = name.rfind(kTemporaryEnding);
        if (ending == std::string::npos || ending == 0)
            continue;
        const std::string digits = name.substr(ending + sizeof(kTemporaryEnding) - 1);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t writer = pid_t(std::stol(digits));
        if (writer > 0 && kill(writer, 0) != 0 && errno == ESRCH)
            fs::remove(entry->path(), error);
    }
}

// Makes a rename inside `folder` last through a power cut.
void SyncFolder(const std::string& target)
{
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

} // namespace

KSL::RCPtr<TemporaryFile> TemporaryFile::Create(const std::string& target, std::string& error)
{
    RemoveAbandonedTemporaries(target);
    // Beside the target, so that the final rename stays inside one file system.
    std::string temporary = target + kTemporaryEnding + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = target + ": cannot create " + temporary + ": " + std::generic_category().message(errno);
        return {};
    }
    return new TemporaryFile(fd, target, std::move(temporary));
}

TemporaryFile::TemporaryFile(int fd, std::string target, std::string temporary)
    : m_fd(fd), m_target(std::move(target)), m_temporary(std::move(temporary))
{}

TemporaryFile::~TemporaryFile()
{
    if (m_fd < 0)
        return;
    close(m_fd);
    std::remove(m_temporary.c_str());
}

const char* TemporaryFile::CheckOpen(uint32_t offset, uint32_t length) const
{
    if (m_fd < 0)
        return KSL::Debug::SetThreadError(KSL::Error::WriteProtect, "the file is already in place");
    if (offset > m_size || length > m_size - offset)
        return KSL::Debug::SetThreadError(KSL::Error::BlockError, "boundary check error");
    return nullptr;
}

const char* TemporaryFile::Read(uint32_t offset, void* buffer, uint32_t length)
{
    if (const char* error = CheckOpen(offset, length))
        return error;
    if (const char* error = Drain())
        return error;
    auto* bytes = static_cast<char*>(buffer);
    for (uint32_t done = 0; done < length;) {
        const ssize_t got = pread(m_fd, bytes + done, length - done, off_t(offset) + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SystemError("cannot read back the new file");
        // Past the file's end: the block was grown but these bytes were never written.
        if (got == 0) {
            std::memset(bytes + done, 0, length - done);
            break;
        }
        done += uint32_t(got);
    }
    return nullptr;
}

const char* TemporaryFile::Write(uint32_t offset, const void* data, uint32_t length)
{
    if (const char* error = CheckOpen(offset, length))
        return error;
    const auto* bytes = static_cast<const char*>(data);
    const bool follows = !m_pending.empty() && offset == m_pendingOffset + m_pending.size();
    if (follows && m_pending.size() + length <= kPendingBytes) {
        m_pending.insert(m_pending.end(), bytes, bytes + length);
        return nullptr;
    }
    if (const char* error = Drain())
        return error;
    if (length >= kPendingBytes)
        return WriteOut(offset, bytes, length);
    // Room for the most that is held back, once: growing by doubling would copy what is held and
    // touch twice the pages.
    m_pending.reserve(kPendingBytes);
    m_pendingOffset = offset;
    m_pending.assign(bytes, bytes + length);
    return nullptr;
}

const char* TemporaryFile::Drain()
{
    if (m_pending.empty())
        return nullptr;
    const char* error = WriteOut(m_pendingOffset, m_pending.data(), m_pending.size());
    m_pending.clear();
    return error;
}

const char* TemporaryFile::WriteOut(uint64_t offset, const char* bytes, size_t length)
{
    for (size_t done = 0; done < length;) {
        const ssize_t put = pwrite(m_fd, bytes + done, length - done, off_t(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return SystemError("cannot write the new file");
        done += size_t(put);
    }
    // The disk starts on these bytes now rather than at the commit's sync, which then waits for
    // the last of them only. A hint: where it is refused, the sync still writes everything.
    sync_file_range(m_fd, off_t(offset), off_t(length), SYNC_FILE_RANGE_WRITE);
    return nullptr;
}

// Only the length changes: the file follows at the commit, so that growing and giving back the
// slack of every stored file costs no system call.
const char* TemporaryFile::SetSize(uint32_t size)
{
    if (m_fd < 0)
        return KSL::Debug::SetThreadError(KSL::Error::WriteProtect, "the file is already in place");
    m_size = size;
    return nullptr;
}

bool TemporaryFile::Commit(std::string& error)
{
    if (m_fd < 0) {
        error = m_target + ": already in place";
        return false;
    }
    const char* drained = Drain();
    // The bytes reach the disk before the name does: a power cut after the rename must not leave a
    // pack of the new name with the old file gone and the new one's blocks unwritten.
    const bool written = !drained && ftruncate(m_fd, off_t(m_size)) == 0 && fsync(m_fd) == 0;
    const int writeError = errno;
    const bool closed = close(m_fd) == 0;
    const int closeError = errno;
    m_fd = -1;
    if (!written || !closed || std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int number = !written ? writeError : !closed ? closeError : errno;
        error = m_target + ": could not write " + m_temporary + ": " +
                (drained ? EngineError() : std::generic_category().message(number));
        std::remove(m_temporary.c_str());
        return false;
    }
    SyncFolder(m_target);
    return true;
}

} // namespace kpk
