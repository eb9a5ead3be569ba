/*
 * Matches names to the disk without regard to ASCII case. Resolve rebuilds a path component by
 * component and consults a process-wide cache where the exact spelling is missing;
 * FindNameWithoutCase asks the same cache about one name in an open folder. The cache keeps folder
 * listings by device and inode, and uses one only while the folder's modification time matches the
 * stored one. PrepareNativePath validates a path before any of this.
 */
#include "KSL/fs/fsNativeNames.h"

#include "KSL/fs/fsPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace KSL {

namespace {

// A listing read less than this long after the folder last changed may have missed an entry made
// within the same tick of the file system's clock, so it is read again before it answers "none".
constexpr int64_t kSettleNanoseconds = 100'000'000;
constexpr size_t kMaxCachedFolders = 4096;

int64_t Nanoseconds(const timespec& t)
{
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Changes only the bytes A to Z, whatever the locale, so the bytes of UTF-8 sequences stay intact.
std::string Lowered(const std::string& name)
{
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

struct Listing {
    int64_t modified = 0;
    bool settled = false;
    std::unordered_map<std::string, std::string> byLowerName; // the first name in byte order wins
};

// An inode number is unique only within its device, so both make up the key. Different paths to
// one folder share a listing.
struct FolderKey {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderKey& other) const { return device == other.device && inode == other.inode; }
};

struct FolderKeyHash {
    size_t operator()(const FolderKey& key) const
    {
        return std::hash<uint64_t>()(uint64_t(key.inode) * 31 + key.device);
    }
};

// One mutex covers both lookup and reading. Find returns copies, so no caller holds a reference
// into the map once the lock is released.
class FolderCache {
public:
    // The name on the disk of `name` inside the open folder in any case, or an empty text.
    std::string Find(int folder, const std::string& name)
    {
        struct stat info;
        if (fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode))
            return {};
        const std::string key = Lowered(name);
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_folders.find({info.st_dev, info.st_ino});
        const bool current = found != m_folders.end() && found->second.modified == Nanoseconds(info.st_mtim);
        if (current) {
            // A hit is answered even from an unsettled listing; a miss counts only if the listing
            // is settled, otherwise the folder is read again.
            auto entry = found->second.byLowerName.find(key);
            if (entry != found->second.byLowerName.end())
                return entry->second;
            if (found->second.settled)
                return {};
        }
        Listing& listing = Read(folder, info);
        auto entry = listing.byLowerName.find(key);
        return entry != listing.byLowerName.end() ? entry->second : std::string();
    }

private:
    Listing& Read(int folder, const struct stat& info)
    {
        // Drops every listing at the limit, before the new reference is taken. This invalidates
        // iterators into the map, so Find must not use its own after calling Read.
        if (m_folders.size() >= kMaxCachedFolders)
            m_folders.clear();
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        Listing& listing = m_folders[{info.st_dev, info.st_ino}];
        listing = Listing{};
        // This time was taken before the names are read, so a later change to the folder shows up
        // as a different time in the next Find.
        listing.modified = Nanoseconds(info.st_mtim);
        // A folder changed at 5.00 s and read at 5.04 s is 40 ms old and unsettled; read at 5.10 s
        // it is settled.
        listing.settled = Nanoseconds(now) - listing.modified >= kSettleNanoseconds;

        std::vector<std::string> names;
        const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // On success the DIR owns the descriptor and closedir closes it; if fdopendir fails, it
        // must be closed by hand.
        if (DIR* dir = readable >= 0 ? fdopendir(readable) : nullptr) {
            while (dirent* entry = readdir(dir))
                names.emplace_back(entry->d_name);
            closedir(dir);
        } else if (readable >= 0) {
            close(readable);
        }
        // Sorting makes the winner independent of the order on the disk: "README" sorts before
        // "Readme", both have the key "readme", and try_emplace keeps the first.
        std::sort(names.begin(), names.end());
        for (std::string& name : names)
            listing.byLowerName.try_emplace(Lowered(name), std::move(name));
        return listing;
    }

    std::mutex m_lock;
    std::unordered_map<FolderKey, Listing, FolderKeyHash> m_folders;
};

FolderCache& Cache()
{
    // Never deleted, so lookups still work while other static objects are being destroyed at exit.
    static FolderCache* cache = new FolderCache;
    return *cache;
}

std::string FindInFolder(const std::string& folder, const std::string& name)
{
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string found = Cache().Find(fd, name);
    close(fd);
    return found;
}

// Follows links, so a link whose target is missing counts as not existing.
bool ExistsExactly(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// With lastToo false the last component is copied unchecked: "Data/New.txt" becomes "data/New.txt"
// when the disk has only "data".
std::string Resolve(const std::string& path, bool lastToo)
{
    std::vector<std::string> parts;
    for (size_t pos = 0; pos <= path.size();) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        if (end > pos)
            parts.emplace_back(path, pos, end - pos);
        pos = end + 1;
    }
    std::string resolved = !path.empty() && path[0] == '/' ? "/" : "";
    bool searching = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string name = part;
        const bool last = i + 1 == parts.size();
        if (searching && (lastToo || !last) && part != "." && part != "..") {
            const std::string folder = resolved.empty() ? "." : resolved;
            const std::string candidate = resolved + part;
            if (!ExistsExactly(candidate)) {
                std::string onDisk = FindInFolder(folder, part);
                if (onDisk.empty())
                    searching = false;
                else
                    name = std::move(onDisk);
            }
        }
        resolved += name;
        if (!last)
            resolved += '/';
    }
    // The loop writes slashes only between components, so a trailing one is restored here. A path
    // of slashes alone has no parts and already became "/".
    if (!path.empty() && path.back() == '/' && !parts.empty())
        resolved += '/';
    return resolved;
}

} // namespace

std::string FindNameWithoutCase(int folder, const std::string& name)
{
    return Cache().Find(folder, name);
}

std::string ResolveNativePath(const std::string& path)
{
    // An exact match costs a single stat and leaves the cache and its lock untouched.
    if (path.empty() || ExistsExactly(path))
        return path;
    return Resolve(path, true);
}

std::string ResolveNativeParent(const std::string& path)
{
    if (path.empty() || path.find('/') == std::string::npos)
        return path;
    return Resolve(path, false);
}

const char* PrepareNativePath(const char* path, std::string& native, bool lastAsGiven)
{
    const char* error = nullptr;
    const std::string validated = ValidateFileName(path, error);
    if (error)
        return error;
    if (validated.empty()) {
        native = ".";
        return nullptr;
    }
    native = lastAsGiven ? ResolveNativeParent(validated) : ResolveNativePath(validated);
    return nullptr;
}

} // namespace KSL
