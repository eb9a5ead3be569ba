/*
 * Keeps loaded directories in a list ordered by last use, with a map from path to list position.
 * UseDeepest finds where a walk can start and Insert puts new directories in front. Once the limit
 * is reached, TakeLeastRecent recycles the last record, or Trim drops it and its destructor writes
 * changes back. List and map must change together, or a path would lead to a dead position.
 */
#include "KSL/pack/fsPackDirCache.h"

namespace KSL {

size_t CPackFS::CDirCache::PathHash::operator()(std::string_view path) const
{
    // FNV-1a over the bytes with ASCII letters lowered.
    uint64_t hash = 14695981039346656037ull;
    // Must fold just as SameName does, because equal keys need equal hashes.
    for (const char c : path)
        hash = (hash ^ uint8_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c)) * 1099511628211ull;
    return size_t(hash);
}

bool CPackFS::CDirCache::PathEqual::operator()(std::string_view a, std::string_view b) const
{
    return PackDir::SameName(a, b);
}

void CPackFS::CDirCache::SetLimit(uint32_t limit)
{
    m_limit = limit;
    Trim(limit);
}

void CPackFS::CDirCache::Trim(uint32_t keep)
{
    if (m_order.size() <= keep)
        return;
    // Cut from the cache before the references go, so that a write-back meets a consistent cache.
    Order dropped;
    // With 5 directories and `keep` 3, the last 2 move over.
    dropped.splice(dropped.begin(), m_order, std::prev(m_order.end(), ptrdiff_t(m_order.size() - keep)), m_order.end());
    for (const RCPtr<CDir>& dir : dropped)
        m_byPath.erase(dir->Path());
    while (!dropped.empty())
        dropped.pop_front();
}

CPackFS::CDir* CPackFS::CDirCache::UseDeepest(std::string_view path)
{
    if (m_order.empty())
        return nullptr;
    // A cached path matches at the whole path or where a '/' follows it, deepest first.
    for (size_t end = path.size();; --end) {
        if (end == path.size() || end == 0 || path[end] == '/') {
            // "a/b/c" is tried whole, then as "a/b", "a" and finally "", the root.
            const auto found = m_byPath.find(path.substr(0, end));
            if (found != m_byPath.end()) {
                // Moving a node within the list keeps its iterator valid, so the map needs no
                // update.
                m_order.splice(m_order.begin(), m_order, found->second);
                return found->second->Get();
            }
        }
        // Tested before the decrement, which would wrap around below 0.
        if (end == 0)
            return nullptr;
    }
}

void CPackFS::CDirCache::Insert(const RCPtr<CDir>& dir)
{
    if (m_limit == 0)
        return;
    if (m_order.size() >= m_limit)
        Trim(m_limit - 1);
    if (m_spareLink.empty()) {
        m_order.push_front(dir);
    } else {
        // Reuses the list node that TakeLeastRecent set aside, which saves an allocation; the map
        // node below is reused likewise.
        m_order.splice(m_order.begin(), m_spareLink);
        m_order.front() = dir;
    }
    if (m_spareKey.empty()) {
        m_byPath[dir->Path()] = m_order.begin();
        return;
    }
    m_spareKey.key() = dir->Path();
    m_spareKey.mapped() = m_order.begin();
    const auto inserted = m_byPath.insert(std::move(m_spareKey));
    if (!inserted.inserted)
        inserted.position->second = m_order.begin();
}

RCPtr<CPackFS::CDir> CPackFS::CDirCache::TakeLeastRecent()
{
    if (m_limit == 0 || m_order.size() < m_limit)
        return {};
    // Held by the cache alone; moved out of it without counting, as every count takes the
    // file-system lock.
    if (m_order.back()->GetRefCount() != 1 || m_order.back()->HasChanges())
        return {};
    RCPtr<CDir> dir = std::move(m_order.back());
    // Done while the record still has its old path, which the caller then overwrites.
    m_spareKey = m_byPath.extract(dir->Path());
    m_spareLink.clear();
    m_spareLink.splice(m_spareLink.begin(), m_order, std::prev(m_order.end()));
    // The record has no changes, so its entries match the block and can serve a later Load.
    m_store.Keep(dir->Handle(), dir->TakeContents());
    return dir;
}

CPackFS::CDir* CPackFS::CDirCache::FindHandle(uint32_t handle) const
{
    for (const RCPtr<CDir>& dir : m_order)
        if (dir->Handle() == handle)
            return dir.Get();
    return nullptr;
}

void CPackFS::CDirCache::Remove(CDir* dir)
{
    const auto found = m_byPath.find(dir->Path());
    if (found == m_byPath.end())
        return;
    // Taken out before the map node goes. Erasing the list node may destroy `dir`, so it is not
    // used after that.
    const Order::iterator position = found->second;
    m_byPath.erase(found);
    m_order.erase(position);
}

void CPackFS::CDirCache::RenamePaths(std::string_view oldPath, std::string_view newPath)
{
    for (auto position = m_order.begin(); position != m_order.end(); ++position) {
        CDir* dir = position->Get();
        if (!PackDir::IsAtOrBelow(dir->Path(), oldPath))
            continue;
        // The old key goes while the directory still has the old path. The loop runs over the
        // list, whose order a rename leaves alone.
        m_byPath.erase(dir->Path());
        dir->SetPath(std::string(newPath) + dir->Path().substr(oldPath.size()));
        m_byPath[dir->Path()] = position;
    }
}

const char* CPackFS::CDirCache::WriteBack()
{
    for (const RCPtr<CDir>& dir : m_order)
        if (const char* error = dir->WriteBack())
            return error;
    return nullptr;
}

} // namespace KSL
