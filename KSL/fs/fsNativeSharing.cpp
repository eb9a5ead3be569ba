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
    return allows(a, b) && allows(b, a);
}

} // namespace

bool AcquireNativeShare(const NativeFileId& file, uint32_t mode, const void* owner)
{
    ShareTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    std::vector<OpenRecord>& records = table.open[{file.device, file.inode}];
    for (const OpenRecord& record : records)
        if (!Compatible(record.mode, mode))
            return false; // the conflicting open keeps the entry alive
    records.push_back({mode, owner});
    return true;
}

void ReleaseNativeShare(const NativeFileId& file, const void* owner)
{
    ShareTable& table = Table();
    std::lock_guard<std::mutex> lock(table.lock);
    auto found = table.open.find({file.device, file.inode});
    if (found == table.open.end())
        return;
    std::vector<OpenRecord>& records = found->second;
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
