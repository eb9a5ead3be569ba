/*
 * Polls watched folders and hands their changes to listeners in batches. AddWatchFolder fills a
 * list that StartFolderWatch turns into a FolderWatcher; listeners are added after that, because a
 * new watcher starts with none. PollFolderWatch gathers changes into the pending list and, once
 * the interval has passed, dispatches those whose files can be opened and keeps locked ones for a
 * later batch.
 */
#include "KGE/lua/reload/luaFolderWatch.h"

#include "KGE/lua/luaVars.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsGlobal.h"
#include "platform/sys/sysClock.h"
#include "platform/sys/sysDirWatch.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace KGE {

namespace {

LuaInt s_notifyTimeMs("const.FSChangeNotifyTimeMs", nullptr, 2000, Within(0, 60 * 60 * 1000));

constexpr size_t kMaxFolders = 64;

std::map<std::string, std::string> s_watchFolders;

struct WatchedFolder {
    std::unique_ptr<plat::DirWatch> watch;
    std::string prefix;
};

struct FolderWatcher {
    std::vector<WatchedFolder> folders;
    std::vector<std::string> ignore;
    std::vector<KSL::FileChange> pending;
    // Mirrors the names in pending, so a file changed many times in one interval is queued once.
    std::set<std::string> pendingNames;
    std::vector<KSL::FileChange> retry;
    // Not owned: a listener has to live until the watcher is stopped or replaced.
    std::vector<KSL::IChangeNotificationsMonitor*> listeners; // the index is the id
    uint32_t lastCheck = 0;

    bool Ignored(const std::string& name) const
    {
        // A plain prefix test: "data/tmp" also drops "data/tmp2/a.lua", and an empty entry drops
        // every change.
        for (const std::string& entry : ignore)
            if (name.compare(0, entry.size(), entry) == 0)
                return true;
        return false;
    }

    void Collect()
    {
        std::vector<plat::DirChange> changes;
        for (WatchedFolder& folder : folders) {
            changes.clear();
            folder.watch->Poll(changes);
            for (const plat::DirChange& change : changes) {
                std::string name = folder.prefix + change.name;
                // The first kind seen is kept: a file created and then modified within one batch
                // is reported as Created.
                if (Ignored(name) || !pendingNames.insert(name).second)
                    continue;
                pending.push_back({std::move(name), change.kind});
            }
        }
    }

    void Dispatch()
    {
        std::vector<KSL::FileChange> ready;
        for (KSL::FileChange& change : pending) {
            // A deleted file cannot be opened, so it skips the probe below.
            if (change.kind == 2) {
                ready.push_back(std::move(change));
                continue;
            }
            KSL::RCPtr<KSL::IBlock> block;
            // Opening for reading tests whether the file is still locked. A sharing violation
            // keeps the change for the next batch, while another error drops it. The block goes
            // out of scope before the listeners run, so this probe does not hold the file then.
            const char* error = KSL::FS::Open(block, change.name.c_str(), KSL::FS::kRead);
            if (!error)
                ready.push_back(std::move(change));
            else if (std::strcmp(error, KSL::Error::SharingViolation) == 0)
                retry.push_back(std::move(change));
        }
        for (KSL::IChangeNotificationsMonitor* listener : listeners)
            listener->OnChanges(ready);
        pending.swap(retry);
        retry.clear();
        // Changes kept for a retry stay known, so a new change to the same file is not queued twice.
        pendingNames.clear();
        for (const KSL::FileChange& change : pending)
            pendingNames.insert(change.name);
    }
};

std::unique_ptr<FolderWatcher> s_watcher;

std::string WithSlash(std::string prefix)
{
    // An empty prefix stays empty, so names in that folder get no leading slash.
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\')
        prefix += '/';
    return prefix;
}

} // namespace

void AddWatchFolder(const std::string& osFolder, const std::string& enginePath)
{
    s_watchFolders[osFolder] = enginePath;
}

void ClearWatchFolders()
{
    s_watchFolders.clear();
}

int StartFolderWatch(const std::vector<std::string>& ignore)
{
    auto watcher = std::make_unique<FolderWatcher>();
    for (const auto& [osFolder, enginePath] : s_watchFolders) {
        if (watcher->folders.size() == kMaxFolders)
            break;
        auto watch = std::make_unique<plat::DirWatch>();
        if (watch->Start(osFolder))
            watcher->folders.push_back({std::move(watch), WithSlash(enginePath)});
    }
    watcher->ignore = ignore;
    watcher->lastCheck = plat::TickCount();
    // The new watcher is complete before it takes over; the old one goes with its listeners and
    // pending changes.
    s_watcher = std::move(watcher);
    return static_cast<int>(ignore.size());
}

bool IsFolderWatchRunning()
{
    return s_watcher != nullptr;
}

int AddFolderWatchListener(KSL::IChangeNotificationsMonitor* listener)
{
    if (!s_watcher)
        return -1;
    auto& listeners = s_watcher->listeners;
    for (size_t id = 0; id < listeners.size(); ++id)
        if (listeners[id] == listener)
            return static_cast<int>(id);
    listeners.push_back(listener);
    return static_cast<int>(listeners.size() - 1);
}

void PollFolderWatch()
{
    FolderWatcher* watcher = s_watcher.get();
    if (!watcher)
        return;
    watcher->Collect();
    const uint32_t now = plat::TickCount();
    const int32_t interval = s_notifyTimeMs.GetValue();
    // Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFF00 to 0x00000100
    // gives 512. With an interval of 2000, a difference of 2001 is the first to dispatch.
    if (now - watcher->lastCheck <= static_cast<uint32_t>(interval < 0 ? 0 : interval))
        return;
    watcher->lastCheck = now;
    if (!watcher->pending.empty())
        watcher->Dispatch();
}

void StopFolderWatch()
{
    s_watcher.reset();
}

} // namespace KGE
