/*
 * Holds a per-name lock file through flock for as long as its descriptor stays open. Only a lock
 * held elsewhere stops the program; other failures let it run.
 */
#include "platform/sys/sysInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plat {

bool InstanceLock::TryAcquire(const std::string& name)
{
    Release();
    const char* folder = getenv("XDG_RUNTIME_DIR");
    if (!folder || folder[0] != '/')
        return true;
    std::string safeName;
    // A '/' would point into another folder; "a/b" becomes "a_b".
    for (char c : name)
        safeName += (c == '/' || c == '\0') ? '_' : c;
    const std::string path = std::string(folder) + "/" + safeName + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Taken before close, which may overwrite errno.
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return !held;
    }
    m_fd = fd;
    return true;
}

void InstanceLock::Release()
{
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

} // namespace plat
