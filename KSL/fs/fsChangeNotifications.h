#pragma once
#include <string>
#include <vector>

namespace KSL {

// A file of the engine's file system that was created (0), modified (1) or deleted (2).
struct FileChange {
    std::string name;
    int kind;
};

// A listener of the folder watcher: called with each batch of changes that are ready.
class IChangeNotificationsMonitor {
public:
    virtual ~IChangeNotificationsMonitor() = default;
    virtual void OnChanges(const std::vector<FileChange>& changes) = 0;
};

} // namespace KSL
