/*
 * Turns inotify's events into changes named relative to the watched root. inotify watches single
 * folders, not trees, so AddTree places a watch on each folder it can reach, and m_folders maps
 * the descriptor in an event back to its folder. Start must succeed before Poll reports anything,
 * and Poll itself extends the watches when a folder appears.
 */
#include "platform/sys/sysDirWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace plat {

namespace {

constexpr uint32_t kFileEvents = IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;

int KindOf(uint32_t mask)
{
    if (mask & IN_CREATE)
        return 0;
    if (mask & (IN_DELETE | IN_MOVED_FROM))
        return 2;
    // What is left is IN_CLOSE_WRITE and IN_MOVED_TO, so a file renamed into place reports as
    // modified.
    return 1;
}

} // namespace

DirWatch::~DirWatch()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool DirWatch::Start(const std::string& folder)
{
    if (m_fd >= 0 || !std::filesystem::is_directory(folder))
        return false;
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_root = folder;
    if (!m_root.empty() && m_root.back() != '/')
        m_root += '/';
    AddTree("");
    // An empty map means that even the root got no watch; resetting m_fd lets Start be called
    // again.
    if (m_folders.empty()) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

void DirWatch::AddTree(const std::string& relative)
{
    const std::string path = m_root + relative;
    const int wd = inotify_add_watch(m_fd, path.empty() ? "." : path.c_str(), kFileEvents | IN_ONLYDIR);
    if (wd < 0)
        return;
    // The watch is in place before the folder is listed, so a subfolder made meanwhile is found by
    // the listing or by an event. If both find it, inotify returns the same descriptor and the
    // entry is merely rewritten. Symbolic links are not followed, which keeps a link to a parent
    // from recursing forever.
    m_folders[wd] = relative;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(path, error))
        if (entry.is_directory(error) && !entry.is_symlink(error))
            AddTree(relative + entry.path().filename().string() + "/");
}

void DirWatch::Poll(std::vector<DirChange>& changes)
{
    if (m_fd < 0)
        return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            return; // EAGAIN: nothing more queued
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Records vary in size: len covers the name with its padding of zero bytes, and is 0
            // when there is no name.
            offset += sizeof(inotify_event) + event->len;
            // The kernel sends this once a watch is gone, for example after its folder was
            // deleted.
            if (event->mask & IN_IGNORED) {
                m_folders.erase(event->wd);
                continue;
            }
            const auto folder = m_folders.find(event->wd);
            if (folder == m_folders.end() || event->len == 0)
                continue;
            const std::string name = folder->second + event->name;
            if (event->mask & IN_ISDIR) {
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    AddTree(name + "/");
                continue;
            }
            changes.push_back({name, KindOf(event->mask)});
        }
    }
}

} // namespace plat
