#pragma once
// The file-system statistics wrapper the program puts on top of its root: every call is passed on to
// the wrapped file system and counted on the way, for developers who tune loading.
#include "KSL/fs/fsInterfaces.h"
#include "KSL/fs/fsStatFS.h"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace KSL {

class CStatFS : public IFileSystem, public IStatFS, public CFSRefCounted {
public:
    // The most recent calls the call log keeps, and the most files the load order lists: a game
    // that runs for days opens far more.
    static constexpr size_t kLoggedCalls = 65536;
    static constexpr size_t kOrderedFiles = 65536;

    explicit CStatFS(RCPtr<IFileSystem> base) : m_base(std::move(base)) {}

    const char* Open(RCPtr<IBlock>& block, const char* path, uint32_t mode) override;
    const char* Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder) override;
    bool Exists(const char* path) override;
    uint32_t GetSize(const char* path) override;
    const char* Delete(const char* path) override;
    const char* Rename(const char* oldPath, const char* newPath) override;
    const char* Replace(const char* oldPath, const char* newPath) override;
    const char* GetAttributes(uint32_t& attributes, const char* path) override;
    const char* SetAttributes(const char* path, uint32_t set, uint32_t clear) override;
    const char* CreatePath(const char* folder) override;
    const char* Reserved9(const char* path, uint32_t a, uint32_t b) override;
    const char* GetProperty(const char* path, StrID name, RCPtr<IBlock>& value) override;
    const char* Reserved11(const char* path, uint32_t a, uint32_t b) override;
    const char* SetListener(const char* path, uint32_t a, RCPtr<IRefCounted> listener) override;
    const char* Flush() override;
    RCPtr<IFileSystem> GetBaseFS() override;

    // One line per kind of call made so far: how many, how many failed, and the time they took.
    std::string GetStatsText() override;
    // The calls the log still holds, oldest first, one a line; the file is replaced whole.
    const char* WriteCallLog(const char* path) override;
    // The files opened for reading, in the order of their first opening, one a line.
    std::string GetLoadOrder() override;

    enum Call { kOpenRead, kOpenWrite, kEnumerate, kExists, kGetSize, kDelete, kRename, kReplace, kGetAttributes,
                kSetAttributes, kCreatePath, kGetProperty, kSetListener, kFlush, kCallKinds };

private:
    struct Count {
        uint64_t calls = 0, failed = 0;
        double milliseconds = 0;
    };
    struct Logged {
        Call call;
        std::string path;
        bool failed;
        double milliseconds;
    };

    // Runs the call on the base and counts it; the path goes into the log, and into the load order
    // for a file opened for reading.
    template <class Work>
    auto Counted(Call call, const char* path, Work&& work);
    void Record(Call call, const char* path, bool failed, double milliseconds);

    RCPtr<IFileSystem> m_base;
    std::mutex m_lock;
    std::array<Count, kCallKinds> m_counts{};
    std::deque<Logged> m_log;
    uint64_t m_callsDropped = 0;
    std::vector<std::string> m_loadOrder;
    std::unordered_set<std::string> m_loaded; // lower case: the file systems compare names so
    uint64_t m_filesUnlisted = 0;
};

} // namespace KSL
