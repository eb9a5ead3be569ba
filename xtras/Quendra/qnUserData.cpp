/*
 * Finds one stored entry in a ZIP archive and reads or replaces the short text inside it. Both
 * operations go through FindEntry, which walks from the end record to the central directory and on
 * to the local header, and leaves the file offsets in an EntryPlace. Reading then needs just the
 * first bytes of the data. Writing patches those bytes in memory, computes the new CRC-32 over the
 * whole entry, copies the archive to a temporary file, patches the copy and renames it over the
 * archive. The entry's length does not change, so no other offset in the archive has to move.
 */
#include "xtras/Quendra/qnUserData.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace quendra {

namespace {

constexpr char kEntryName[] = "DistroName.ftx";
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint16_t kHasDescriptor = 0x0008;
constexpr int64_t kEndSearchSpan = 65535;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kTextOffset = 12;
constexpr size_t kHeldBytes = 1024;
constexpr size_t kMaxText = 127;

uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
// Each byte is widened before the shift, since a byte of 0x80 or more moved up 24 bits would not
// fit a signed int.
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// Reads exactly the wanted number of bytes or answers false. pread may deliver less than asked, so
// the loop goes on from what is done, and reaching the end of the file counts as failure. A size
// of 0 succeeds at once, which an empty entry relies on.
bool ReadAt(int fd, int64_t offset, void* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, size - done, off_t(offset + int64_t(done)));
        if (got <= 0) {
            return false;
        }
        done += size_t(got);
    }
    return true;
}

bool WriteAt(int fd, int64_t offset, const void* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t put = ::pwrite(fd, static_cast<const char*>(buffer) + done, size - done, off_t(offset + int64_t(done)));
        if (put <= 0) {
            return false;
        }
        done += size_t(put);
    }
    return true;
}

// Sole owner of a file descriptor, closed on every way out of a function. Copying is barred
// because two owners would close the same number twice; a negative number means nothing is held.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Gives the descriptor up to the caller and keeps -1, so that the destructor does not close it
    // again.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Where the entry and its headers lie.
struct EntryPlace {
    int64_t centralHeader = 0;
    int64_t localHeader = 0;
    int64_t data = 0;
    uint32_t size = 0;
    int64_t descriptorCrc = -1; // where a data descriptor after the data keeps the CRC too, if there is one
};

// The end record nearest the end of the file within its last 65535 bytes; 0 when there is none (a
// record at the very start does not count).
int64_t FindEndRecord(int fd, int64_t fileSize)
{
    int64_t start = std::max<int64_t>(0, fileSize - kEndSearchSpan);
    std::vector<uint8_t> tail(size_t(fileSize - start));
    if (tail.size() < 4 || !ReadAt(fd, start, tail.data(), tail.size())) {
        return 0;
    }
    // Runs backwards from the last place where four bytes still fit. With 22 bytes, i starts at 19
    // and is lowered before use, so the first look is at bytes 18 to 21. The size test above keeps
    // the subtraction from wrapping.
    for (size_t i = tail.size() - 4 + 1; i-- > 0;) {
        if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6) {
            return start + int64_t(i);
        }
    }
    return 0;
}

int32_t FindEntry(int fd, EntryPlace& place)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return kArchiveCannotOpen;
    }
    int64_t fileSize = info.st_size;
    int64_t end = FindEndRecord(fd, fileSize);
    uint8_t record[kEndRecordSize];
    if (end == 0 || !ReadAt(fd, end, record, sizeof record)) {
        return kNoEndRecord;
    }
    int64_t directorySize = U32(record + 12);
    int64_t directoryOffset = U32(record + 16);
    // Both numbers are below 2^32 and are added as 64-bit values, so the sum cannot overflow.
    // Passing this test also means that end - directorySize is not negative.
    if (directorySize + directoryOffset > end) {
        return kNoEndRecord;
    }
    // The directory is taken to lie directly before the end record: with the record at 1000 and a
    // size of 120 it starts at 880. The stored offset serves only the test above. Each turn moves
    // on by at least 46 bytes, so the walk must come to an end.
    for (int64_t at = end - directorySize;;) {
        uint8_t header[kCentralHeaderSize];
        if (at + int64_t(sizeof header) > end || !ReadAt(fd, at, header, sizeof header) ||
            U32(header) != kCentralSignature) {
            return kNoUserDataEntry;
        }
        uint16_t nameLength = U16(header + 28);
        std::string name(nameLength, '\0');
        if (!ReadAt(fd, at + int64_t(sizeof header), name.data(), nameLength)) {
            return kNoUserDataEntry;
        }
        // strcasecmp stops at the first NUL, so the length is compared too; otherwise a name with
        // a NUL and more text after the 14 matching characters would pass.
        if (strcasecmp(name.c_str(), kEntryName) == 0 && name.size() == std::strlen(kEntryName)) {
            uint8_t local[kLocalHeaderSize];
            int64_t localAt = U32(header + 42);
            if (!ReadAt(fd, localAt, local, sizeof local) || U32(local) != kLocalSignature) {
                return kNoUserDataEntry;
            }
            // Method 0 means stored. Only then do the entry's bytes lie in the archive as they
            // are, so that the text can be read and overwritten in place.
            if (U16(local + 8) != 0) {
                return kEntryCompressed;
            }
            place.centralHeader = at;
            place.localHeader = localAt;
            // The lengths come from the local header, because its extra field may differ from the
            // one in the central directory. With the header at 0, a 14-byte name and no extra
            // field, the data starts at 30 + 14 = 44.
            place.data = localAt + int64_t(sizeof local) + U16(local + 26) + U16(local + 28);
            // Taken from the central directory, since the local header may hold 0 here when a data
            // descriptor follows the data.
            place.size = U32(header + 24);
            if (place.data + int64_t(place.size) > fileSize) {
                return kNoUserDataEntry;
            }
            if ((U16(local + 6) & kHasDescriptor) != 0) {
                // The descriptor may or may not open with its own signature.
                uint8_t descriptor[4];
                int64_t after = place.data + int64_t(place.size);
                if (!ReadAt(fd, after, descriptor, sizeof descriptor)) {
                    return kNoUserDataEntry;
                }
                place.descriptorCrc = U32(descriptor) == kDescriptorSignature ? after + 4 : after;
            }
            return kUserDataDone;
        }
        // The name, the extra field and the comment follow the fixed 46 bytes, and all three must
        // be skipped to reach the next header.
        at += int64_t(sizeof header) + nameLength + U16(header + 30) + U16(header + 32);
    }
}

// CRC-32 of the entry's data: `head` stands for its first bytes, the rest is read from the archive.
bool EntryCrc(int fd, const EntryPlace& place, const std::vector<uint8_t>& head, uint32_t& crc)
{
    uLong sum = crc32(0L, Z_NULL, 0);
    sum = crc32(sum, head.data(), uInt(head.size()));
    std::vector<uint8_t> chunk(65536);
    // Starts behind the part that head has already covered. An entry of 3000 bytes has 1024 in
    // head, and the remaining 1976 are read here in one chunk.
    for (int64_t at = int64_t(head.size()); at < int64_t(place.size);) {
        size_t take = size_t(std::min<int64_t>(int64_t(chunk.size()), int64_t(place.size) - at));
        if (!ReadAt(fd, place.data + at, chunk.data(), take)) {
            return false;
        }
        sum = crc32(sum, chunk.data(), uInt(take));
        at += int64_t(take);
    }
    crc = uint32_t(sum);
    return true;
}

bool CopyAll(int from, int to)
{
    std::vector<char> chunk(1 << 16);
    for (int64_t at = 0;;) {
        ssize_t got = ::pread(from, chunk.data(), chunk.size(), off_t(at));
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteAt(to, at, chunk.data(), size_t(got))) {
            return false;
        }
        at += got;
    }
}

} // namespace

int32_t ReadUserData(const std::string& archivePath, std::string& text)
{
    text.clear();
    Fd archive(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (archive.get() < 0) {
        return kArchiveCannotOpen;
    }
    EntryPlace place;
    if (int32_t result = FindEntry(archive.get(), place); result != kUserDataDone) {
        return result;
    }
    std::vector<char> held(std::min<size_t>(place.size, kHeldBytes));
    if (!ReadAt(archive.get(), place.data, held.data(), held.size())) {
        return kNoUserDataEntry;
    }
    // The text also ends where the held bytes end, so a missing NUL does no harm: an entry of 20
    // bytes gives at most the 8 characters at 12 to 19, and one of 12 bytes or fewer gives an
    // empty text.
    for (size_t i = kTextOffset; i < held.size() && held[i] != '\0' && text.size() < kMaxText; ++i) {
        text += held[i];
    }
    return kUserDataDone;
}

int32_t WriteUserData(const std::string& archivePath, const std::string& text)
{
    // Opened for writing although it is only read here, so that an archive the user may not write
    // is refused; the rename alone would ask for rights to the directory, not to the file.
    Fd archive(::open(archivePath.c_str(), O_RDWR | O_CLOEXEC));
    struct stat info {};
    if (archive.get() < 0 || ::fstat(archive.get(), &info) != 0) {
        return kArchiveCannotOpen;
    }
    EntryPlace place;
    if (int32_t result = FindEntry(archive.get(), place); result != kUserDataDone) {
        return result;
    }
    std::vector<uint8_t> head(std::min<size_t>(place.size, kHeldBytes));
    if (!ReadAt(archive.get(), place.data, head.data(), head.size())) {
        return kNoUserDataEntry;
    }
    std::string written = text.substr(0, kMaxText);
    // Running up to and including written.size() adds the closing NUL where there is room. In an
    // entry of 20 bytes a text of 10 characters is cut to 8 and gets no NUL, which ReadUserData
    // copes with. Bytes behind the NUL keep their old values.
    for (size_t i = 0; i <= written.size() && kTextOffset + i < head.size(); ++i) {
        head[kTextOffset + i] = i < written.size() ? uint8_t(written[i]) : 0;
    }
    uint32_t crc = 0;
    // Done before the temporary file exists, so a failed read leaves nothing to remove.
    if (!EntryCrc(archive.get(), place, head, crc)) {
        return kNoUserDataEntry;
    }
    uint8_t crcBytes[4];
    PutU32(crcBytes, crc);

    // Placed beside the archive because rename works only within one file system. mkstemp replaces
    // the X characters in this string, which then holds the real name.
    std::string temporaryPath = archivePath + ".XXXXXX";
    Fd temporary(::mkstemp(temporaryPath.data()));
    if (temporary.get() < 0) {
        return kWriteFailed;
    }
    // The order matters and the first failure stops the chain. The copy comes before the patches,
    // or it would overwrite them. The CRC goes to byte 14 of the local header, to byte 16 of the
    // central one and to the descriptor if there is one, as all must agree. The data is flushed
    // and the file closed before the rename, so the archive's name does not pass to a half-written
    // file. mkstemp creates a private file, hence the copied mode.
    bool ok = ::fchmod(temporary.get(), info.st_mode & 07777) == 0 && CopyAll(archive.get(), temporary.get()) &&
              WriteAt(temporary.get(), place.data, head.data(), head.size()) &&
              WriteAt(temporary.get(), place.localHeader + 14, crcBytes, 4) &&
              WriteAt(temporary.get(), place.centralHeader + 16, crcBytes, 4) &&
              (place.descriptorCrc < 0 || WriteAt(temporary.get(), place.descriptorCrc, crcBytes, 4)) &&
              ::fsync(temporary.get()) == 0 && ::close(temporary.release()) == 0 &&
              ::rename(temporaryPath.c_str(), archivePath.c_str()) == 0;
    // Nothing has been written to the archive itself, so removing the temporary file undoes
    // everything.
    if (!ok) {
        ::unlink(temporaryPath.c_str());
        return kWriteFailed;
    }
    return kUserDataDone;
}

} // namespace quendra
