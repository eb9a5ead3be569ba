/*
 * Answers two separate questions, the allocation unit of a file system and the number at the end
 * of a file, straight from system calls and with no state kept.
 */
#include "xtras/Quendra/qnDiskFacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>

namespace quendra {

int32_t ClusterSize(const std::string& disk)
{
    std::string path = disk;
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    // With slashes already turned, "C:" and "C:/" count as drive names, while "C:/games" is looked
    // up as an ordinary path.
    bool driveName = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     (path.size() == 2 || path == path.substr(0, 2) + "/");
    if (driveName) {
        path = "/";
    } else if (path.empty()) {
        path = ".";
    }
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return 0;
    }
    unsigned long unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    // A unit too large for the result counts as unknown.
    return unit <= 0x7FFFFFFF ? int32_t(unit) : 0;
}

int32_t BlockVersion(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    unsigned char bytes[2] = {0, 0};
    ssize_t got = 0;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        off_t from = info.st_size >= 2 ? info.st_size - 2 : 0;
        // A one-byte file leaves bytes[1] at 0. The bytes 0x34 0x12 give 0x1234.
        got = ::pread(fd, bytes, info.st_size >= 2 ? 2 : 1, from);
    }
    ::close(fd);
    if (got <= 0) {
        return -2;
    }
    return int32_t(bytes[0] | bytes[1] << 8);
}

} // namespace quendra
