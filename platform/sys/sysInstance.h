#pragma once
#include <string>

namespace plat {

// Keeps one running copy of a program per user: an exclusive lock on a file of the user's runtime
// folder ($XDG_RUNTIME_DIR, which only the user can write, so another user cannot hold it). The
// kernel drops the lock when the process ends, crashes included.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another process holds the lock of that name. Without a usable runtime folder the
    // lock cannot be taken and the program runs (true).
    bool TryAcquire(const std::string& name);
    void Release();

private:
    int m_fd = -1;
};

} // namespace plat
