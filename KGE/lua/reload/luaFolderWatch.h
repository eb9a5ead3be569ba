#pragma once
// The hot reload's folder watcher: the folders the engine reads from are watched without a thread
// of their own; the "Lua" thread polls them on each pass and hands the changes in batches, at most
// once per const.FSChangeNotifyTimeMs, to the registered listeners.
#include "KSL/fs/fsChangeNotifications.h"

#include <string>
#include <vector>

namespace KGE {

// The operating-system folders to watch with the engine path each is reached by (the program's
// folder with the empty path, and every folder mounted as a writable folder).
void AddWatchFolder(const std::string& osFolder, const std::string& enginePath);
void ClearWatchFolders();

// Starts watching every folder of the list; changes whose engine name begins with an entry of
// `ignore` are dropped. Returns the number of ignore entries. A running watcher is replaced.
int StartFolderWatch(const std::vector<std::string>& ignore);
bool IsFolderWatchRunning();
// The listener's id (the same id when it is registered already); -1 while no watcher runs.
int AddFolderWatchListener(KSL::IChangeNotificationsMonitor* listener);
// One pass of the "Lua" thread, under the game lock: collects the changes and dispatches a batch
// when the interval has passed. Files still being written are kept for the next dispatch.
void PollFolderWatch();
void StopFolderWatch();

} // namespace KGE
