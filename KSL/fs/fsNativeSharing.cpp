/*
 * Keeps one table for the whole process of which files are open and with which mode bits, keyed by
 * device and inode so that different paths to the same file meet in one entry. Acquiring checks
 * the new mode against every open recorded for the file and adds a record under the same lock;
 * releasing removes one again. An entry stays only while it holds records, so finding the key is
 * enough to tell that a file is open.
 */
#include "KSL/fs/fsNativeSharing.h"

#include "KSL/fs/fsInterfaces.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace KSL {

namespace {

struct OpenRecord {
    uint32_t mode;
    const void* owner;
};

using Key = std::pair<dev_t, ino_t>;

struct ShareTable {
    std::mutex lock;
    std::map<Key, std::vector<OpenRecord>> open;
};

ShareTable& Table()
{
    // Never deleted, so files closed by static destructors at exit still find the table.
    static ShareTable* table = new ShareTable;
    return *table;
}

// Each side must share what the other one uses.
bool Compatible(uint32_t a, uint32_t b)
{
    auto allows = [](uint32_t user, uint32_t sharer) {
        return (!(user & FS::kRead) || (sharer & FS::kShareRead)) &&
               (!(user & FS::kWrite) || (sharer & FS::kShareWrite));
    };
    // A reader that shares only reads conflicts with a writer that shares both: the writer allows
    // the reader, but not the reverse.
    return allows(a, b) && allows(b, a);
}

bool SharesWithAll(const ShareTable& table, const Key& key, uint32_t mode)
{
    auto found = table.open.find(key);
    if (found == table.open.end())
        return true;
    return std::all_of(found->second.begin(), found->second.end(),
                       [mode](const OpenRecord& record) { return Compatible(record.mode, mode); });
}

} // namespace

bool AcquireNativeShare(const NativeFileId& file, uint32_t mode, const void* owner)
{
    ShareTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    const Key key{file.device, file.inode};
    if (!SharesWithAll(table, key, mode))
        return false;
    table.open[key].push_back({mode, owner});
    return true;
}

bool NativeShareAllows(const NativeFileId& file, uint32_t mode)
{
    ShareTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    return SharesWithAll(table, {file.device, file.inode}, mode);
}

void ReleaseNativeShare(const NativeFileId& file, const void* owner)
{
    ShareTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    auto found = table.open.find({file.device, file.inode});
    if (found == table.open.end())
        return;
    std::vector<OpenRecord>& records = found->second;
    // Takes one record only, so an owner that acquired the same file twice must release it twice.
    auto record =
        std::find_if(records.begin(), records.end(), [owner](const OpenRecord& r) { return r.owner == owner; });
    if (record != records.end())
        records.erase(record);
    if (records.empty())
        table.open.erase(found);
}

bool IsNativeFileOpen(const NativeFileId& file)
{
    ShareTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    return table.open.count({file.device, file.inode}) != 0;
}

} // namespace KSL
