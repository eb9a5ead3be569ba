/*
 * Times each counted call to the wrapped file system and keeps totals per kind, a bounded log of
 * recent calls and the order in which files were first read. The operations go through Counted,
 * which runs the call on the base, judges the result with Failed and hands the facts to Record.
 * The three report functions turn these records into text. One mutex guards all the records, but
 * it is not held while the base works, so slow calls do not block each other here.
 */
#include "KSL/data/crStatFS.h"

#include "KSL/core/crText.h"
#include "KSL/data/crReplaceFile.h"

#include <chrono>
#include <cstdio>

namespace KSL {

namespace {

// Indexed by Call, so the order must match the enum.
constexpr const char* kCallNames[CStatFS::kCallKinds] = {
    "Open for reading", "Open for writing", "Enumerate", "Exists",      "GetSize",
    "Delete",           "Rename",           "Replace",   "GetAttributes", "SetAttributes",
    "CreatePath",       "GetProperty",      "SetListener", "Flush",
};

// Errors are pointers, null meaning success. Without this overload a pointer would convert to bool
// and no failure would be counted.
bool Failed(const char* error)
{
    return error != nullptr;
}
// Whether a file is there, and its size, are answers, not failures.
bool Failed(bool)
{
    return false;
}
bool Failed(uint32_t)
{
    return false;
}

} // namespace

// The return type is deduced from the base's call, so one body serves errors, flags and sizes
// alike.
template <class Work>
auto CStatFS::Counted(Call call, const char* path, Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    const auto result = work(*m_base);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    Record(call, path, Failed(result), took.count());
    return result;
}

void CStatFS::Record(Call call, const char* path, bool failed, double milliseconds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Count& count = m_counts[call];
    ++count.calls;
    count.failed += failed ? 1 : 0;
    count.milliseconds += milliseconds;
    // At the limit the oldest entry makes room: call 65537 pushes out the first and m_callsDropped
    // becomes 1. The totals above still include it.
    if (m_log.size() == kLoggedCalls) {
        m_log.pop_front();
        ++m_callsDropped;
    }
    m_log.push_back({call, path ? path : "", failed, milliseconds});
    // The load order takes only files that were really opened for reading; the rest ends here.
    if (call != kOpenRead || failed || !path)
        return;
    if (m_loadOrder.size() == kOrderedFiles) {
        // Once the list is full, neither it nor the set grows. Each opening of a name outside the
        // set just raises m_filesUnlisted.
        if (!m_loaded.count(ToLower(path)))
            ++m_filesUnlisted;
        return;
    }
    // insert reports true for a new name only, so "Data/A.txt" followed by "data/a.txt" gives one
    // entry, in the first spelling.
    if (m_loaded.insert(ToLower(path)).second)
        m_loadOrder.emplace_back(path);
}

const char* CStatFS::Open(RCPtr<IBlock>& block, const char* path, uint32_t mode)
{
    // One of these flags is enough to count as writing, even when the file is also read, and keeps
    // it out of the load order.
    const Call call = (mode & (FS::kWrite | FS::kCreate | FS::kTruncate)) ? kOpenWrite : kOpenRead;
    return Counted(call, path, [&](IFileSystem& base) { return base.Open(block, path, mode); });
}

const char* CStatFS::Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder)
{
    return Counted(kEnumerate, folder, [&](IFileSystem& base) { return base.Enumerate(cursor, folder); });
}

bool CStatFS::Exists(const char* path)
{
    return Counted(kExists, path, [&](IFileSystem& base) { return base.Exists(path); });
}

uint32_t CStatFS::GetSize(const char* path)
{
    return Counted(kGetSize, path, [&](IFileSystem& base) { return base.GetSize(path); });
}

const char* CStatFS::Delete(const char* path)
{
    return Counted(kDelete, path, [&](IFileSystem& base) { return base.Delete(path); });
}

const char* CStatFS::Rename(const char* oldPath, const char* newPath)
{
    return Counted(kRename, oldPath, [&](IFileSystem& base) { return base.Rename(oldPath, newPath); });
}

const char* CStatFS::Replace(const char* oldPath, const char* newPath)
{
    // Logged under the name being replaced, whereas Rename logs the old name.
    return Counted(kReplace, newPath, [&](IFileSystem& base) { return base.Replace(oldPath, newPath); });
}

const char* CStatFS::GetAttributes(uint32_t& attributes, const char* path)
{
    return Counted(kGetAttributes, path, [&](IFileSystem& base) { return base.GetAttributes(attributes, path); });
}

const char* CStatFS::SetAttributes(const char* path, uint32_t set, uint32_t clear)
{
    return Counted(kSetAttributes, path, [&](IFileSystem& base) { return base.SetAttributes(path, set, clear); });
}

const char* CStatFS::CreatePath(const char* folder)
{
    return Counted(kCreatePath, folder, [&](IFileSystem& base) { return base.CreatePath(folder); });
}

const char* CStatFS::Reserved9(const char* path, uint32_t a, uint32_t b)
{
    // Passed on without being timed, counted or logged.
    return m_base->Reserved9(path, a, b);
}

const char* CStatFS::GetProperty(const char* path, StrID name, RCPtr<IBlock>& value)
{
    return Counted(kGetProperty, path, [&](IFileSystem& base) { return base.GetProperty(path, name, value); });
}

const char* CStatFS::Reserved11(const char* path, uint32_t a, uint32_t b)
{
    return m_base->Reserved11(path, a, b);
}

const char* CStatFS::SetListener(const char* path, uint32_t a, RCPtr<IRefCounted> listener)
{
    return Counted(kSetListener, path, [&](IFileSystem& base) { return base.SetListener(path, a, listener); });
}

const char* CStatFS::Flush()
{
    // There is no path to report; Record logs it as an empty text.
    return Counted(kFlush, nullptr, [](IFileSystem& base) { return base.Flush(); });
}

RCPtr<IFileSystem> CStatFS::GetBaseFS()
{
    return m_base;
}

std::string CStatFS::GetStatsText()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::string text;
    char line[160];
    for (int call = 0; call < kCallKinds; ++call) {
        const Count& count = m_counts[size_t(call)];
        if (count.calls == 0)
            continue;
        std::snprintf(line, sizeof line, "%s: %llu calls, %llu failed, %.3f ms\n", kCallNames[call],
                      static_cast<unsigned long long>(count.calls), static_cast<unsigned long long>(count.failed),
                      count.milliseconds);
        text += line;
    }
    // Listed and unlisted openings together: a full list of 65536 and 10 more give 65546.
    std::snprintf(line, sizeof line, "files read: %zu\n", m_loadOrder.size() + size_t(m_filesUnlisted));
    text += line;
    return text;
}

const char* CStatFS::WriteCallLog(const char* path)
{
    std::string text;
    {
        // The inner scope releases the lock before the file is written. The write comes back into
        // Record, which takes m_lock, and a thread may not lock a std::mutex it already holds. The
        // text is finished by then, so it does not contain the calls that write it.
        std::lock_guard<std::mutex> lock(m_lock);
        char line[96];
        if (m_callsDropped) {
            std::snprintf(line, sizeof line, "(%llu earlier calls are no longer held)\n",
                          static_cast<unsigned long long>(m_callsDropped));
            text += line;
        }
        for (const Logged& logged : m_log) {
            std::snprintf(line, sizeof line, "%s %s %.3f ms ", kCallNames[logged.call],
                          logged.failed ? "failed" : "ok", logged.milliseconds);
            text += line;
            // Appended outside the fixed buffer, so a long path is not cut.
            text += logged.path;
            text += '\n';
        }
    }
    // Written through the root, which is this wrapper: the lock is not held.
    return ReplaceFile(path, text);
}

std::string CStatFS::GetLoadOrder()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::string text;
    for (const std::string& file : m_loadOrder)
        text += file + '\n';
    return text;
}

} // namespace KSL
