#pragma once
#include <map>
#include <string>
#include <vector>

namespace plat {

// One change under a watched folder: the name relative to that folder ('/' separators) and the
// kind: 0 created, 1 modified, 2 deleted.
struct DirChange {
    std::string name;
    int kind;
};

// Watches a folder tree for created, written, deleted and renamed files without a thread of its
// own: the system queues the changes and Poll collects them without waiting. A file counts as
// modified when its writer closes it or renames it into place; a rename out of the tree counts as
// a deletion. Folders created later are watched as they appear.
class DirWatch {
public:
    DirWatch() = default;
    DirWatch(const DirWatch&) = delete;
    DirWatch& operator=(const DirWatch&) = delete;
    ~DirWatch();

    // False when the folder cannot be watched.
    bool Start(const std::string& folder);
    // Appends the changes reported since the last call, in the order they happened.
    void Poll(std::vector<DirChange>& changes);

private:
    void AddTree(const std::string& relative);

    int m_fd = -1;
    std::string m_root;
    std::map<int, std::string> m_folders; // watch descriptor -> folder relative to the root
};

} // namespace plat
