#pragma once
#include "KSL/fs/fsChangeNotifications.h"

namespace KGE {

// Hands each batch of changed files to the script function FileSystemChanged, as an array of
// { filename = ..., change = "Created" | "Modified" | "Deleted" }. Runs on the "Lua" thread with
// the game lock held.
class CLuaChangeNotificationsMonitor : public KSL::IChangeNotificationsMonitor {
public:
    void OnChanges(const std::vector<KSL::FileChange>& changes) override;
};

} // namespace KGE
