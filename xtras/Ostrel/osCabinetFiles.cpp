/*
 * Gives libmspack its file and memory operations as callbacks over POSIX descriptors. Callbacks
 * that get the system struct find their object through the table around it, while an open file
 * carries its owner, so that Write can reach the progress and the report. SetOutput has to come
 * before the decompressor opens an entry for writing: that open takes the descriptor over, and
 * Close then closes it.
 */
#include "xtras/Ostrel/osCabinetFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ostrel {

struct CabinetFiles::File {
    CabinetFiles* owner;
    int fd;
    bool output;
};

namespace {

void IgnoreMessage(mspack_file*, const char*, ...) {}

} // namespace

CabinetFiles& CabinetFiles::From(mspack_system* system)
{
    // The cast relies on `system` being the first member of Table, since a struct and its first
    // member share one address.
    return *reinterpret_cast<Table*>(system)->files;
}

CabinetFiles::CabinetFiles()
{
    m_table.files = this;
    mspack_system& s = m_table.system;
    std::memset(&s, 0, sizeof s);
    s.open = Open;
    s.close = Close;
    s.read = Read;
    s.write = Write;
    s.seek = Seek;
    s.tell = Tell;
    s.message = IgnoreMessage;
    s.alloc = [](mspack_system*, size_t bytes) { return std::malloc(bytes); };
    s.free = [](void* memory) { std::free(memory); };
    // The callback takes the source first, memcpy the destination, hence the swap.
    s.copy = [](void* src, void* dest, size_t bytes) { std::memcpy(dest, src, bytes); };
    s.null_ptr = nullptr;
}

void CabinetFiles::SetOutput(int fd, uint64_t size, std::function<void(int32_t)> report)
{
    m_output = fd;
    m_progress.Start(size);
    m_report = std::move(report);
}

void CabinetFiles::ClearOutput()
{
    m_output = -1;
    m_report = nullptr;
}

mspack_file* CabinetFiles::Open(mspack_system* self, const char* filename, int mode)
{
    CabinetFiles& files = From(self);
    int fd = -1;
    bool output = false;
    if (mode == MSPACK_SYS_OPEN_READ) {
        fd = ::open(filename, O_RDONLY | O_CLOEXEC);
    } else if (mode == MSPACK_SYS_OPEN_WRITE && files.m_output >= 0) {
        fd = files.m_output;
        // One output serves one open: a further write-mode open finds -1 and fails, and
        // OutputTaken turns true.
        files.m_output = -1;
        output = true;
    }
    if (fd < 0) {
        return nullptr;
    }
    return reinterpret_cast<mspack_file*>(new File{&files, fd, output});
}

void CabinetFiles::Close(mspack_file* file)
{
    File* f = reinterpret_cast<File*>(file);
    ::close(f->fd);
    if (f->output) {
        f->owner->m_report = nullptr;
    }
    delete f;
}

int CabinetFiles::Read(mspack_file* file, void* buffer, int bytes)
{
    File* f = reinterpret_cast<File*>(file);
    ssize_t got;
    do {
        got = ::read(f->fd, buffer, size_t(bytes));
    } while (got < 0 && errno == EINTR);
    return int(got);
}

int CabinetFiles::Write(mspack_file* file, void* buffer, int bytes)
{
    File* f = reinterpret_cast<File*>(file);
    const char* data = static_cast<const char*>(buffer);
    int done = 0;
    while (done < bytes) {
        ssize_t put = ::write(f->fd, data + done, size_t(bytes - done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A failure after part of the data returns the short count; -1 means that nothing was
        // written.
        if (put <= 0) {
            return done > 0 ? done : -1;
        }
        done += int(put);
    }
    int32_t percent = 0;
    // Only a complete write gets here, so `bytes` equals `done`, and reads or short writes never
    // count as progress.
    if (f->output && f->owner->m_progress.Add(uint64_t(bytes), percent) && f->owner->m_report) {
        f->owner->m_report(percent);
    }
    return done;
}

int CabinetFiles::Seek(mspack_file* file, off_t offset, int mode)
{
    int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    // lseek answers the new offset, but this callback owes 0 for success, so the offset is
    // dropped.
    return ::lseek(reinterpret_cast<File*>(file)->fd, offset, whence) < 0 ? -1 : 0;
}

off_t CabinetFiles::Tell(mspack_file* file)
{
    return ::lseek(reinterpret_cast<File*>(file)->fd, 0, SEEK_CUR);
}

} // namespace ostrel
