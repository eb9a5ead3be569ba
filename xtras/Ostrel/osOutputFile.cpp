/*
 * Creates the file for one entry by stepping down from the target folder one descriptor at a time,
 * then dates it or removes it. Create leaves the descriptor of the file's folder in m_folder and
 * its name in m_leaf; Finish and Discard work through these two, so they still work once the
 * file's descriptor has been handed over.
 */
#include "xtras/Ostrel/osOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace ostrel {

namespace {

bool MakeFolder(const std::string& path)
{
    // EEXIST also covers something that is not a folder; opening with O_DIRECTORY then fails.
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Each prefix of the target ending before a '/' is made a folder; the target is the caller's choice,
// so links on the way to it are followed.
int OpenTarget(const std::string& target)
{
    if (target.empty()) {
        return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    // Starts at 1 to skip a leading '/': "/a/b/" makes "/a", then "/a/b".
    for (size_t slash = target.find('/', 1); slash != std::string::npos; slash = target.find('/', slash + 1)) {
        MakeFolder(target.substr(0, slash));
    }
    return ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

OutputFile::~OutputFile()
{
    if (m_file >= 0) {
        ::close(m_file);
    }
    if (m_folder >= 0) {
        ::close(m_folder);
    }
}

bool OutputFile::Create(const std::string& target, const std::vector<std::string>& parts)
{
    int folder = OpenTarget(target);
    // The last part is the file name, so `parts` must not be empty. A failed open leaves -1, which
    // ends the loop.
    for (size_t i = 0; folder >= 0 && i + 1 < parts.size(); ++i) {
        if (::mkdirat(folder, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            ::close(folder);
            return false;
        }
        int inner = ::openat(folder, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = inner;
    }
    if (folder < 0) {
        return false;
    }
    m_folder = folder;
    m_leaf = parts.back();
    m_file = ::openat(m_folder, m_leaf.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    return m_file >= 0;
}

// Belongs after the last write, which would otherwise renew the modification time.
void OutputFile::Finish(const mscabd_file& entry)
{
    std::tm local{};
    local.tm_year = entry.date_y - 1900;
    local.tm_mon = entry.date_m - 1;
    local.tm_mday = entry.date_d;
    local.tm_hour = entry.time_h;
    local.tm_min = entry.time_m;
    local.tm_sec = entry.time_s;
    // Lets mktime work out whether daylight saving applied on that date.
    local.tm_isdst = -1;
    std::time_t when = std::mktime(&local);
    if (when != std::time_t(-1)) {
        timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
        ::utimensat(m_folder, m_leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    struct stat info {};
    // The mask clears the write bits: 0644 becomes 0444.
    if ((entry.attribs & MSCAB_ATTRIB_RDONLY) != 0 &&
        ::fstatat(m_folder, m_leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        ::fchmodat(m_folder, m_leaf.c_str(), info.st_mode & 07555, 0);
    }
}

void OutputFile::Discard()
{
    if (m_file >= 0) {
        ::close(m_file);
        // Keeps the destructor from closing it again.
        m_file = -1;
    }
    ::unlinkat(m_folder, m_leaf.c_str(), 0);
}

} // namespace ostrel
