#include "KSL/pack/fsPackDirCache.h"

#include <cctype>

namespace KSL {

size_t CPackFS::CDirCache::PathHash::operator()(std::string_view path) const
{
    // FNV-1a over the lowered bytes.
    uint64_t hash = 14695981039346656037ull;
    for (char c : path)
        hash = (hash ^ uint8_t(tolower(uint8_t(c)))) * 1099511628211ull;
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
    dropped.splice(dropped.begin(), m_order, std::prev(m_order.end(), ptrdiff_t(m_order.size() - keep)), m_order.end());
    for (const RCPtr<CDir>& dir : dropped)
        m_byPath.erase(dir->Path());
    while (!dropped.empty())
        dropped.pop_front();
}

CPackFS::CDir* CPackFS::CDirCache::FindDeepest(std::string_view path) const
{
    if (m_order.empty())
        return nullptr;
    // A cached path matches at the whole path or where a '/' follows it, deepest first.
    for (size_t end = path.size();; --end) {
        if (end == path.size() || end == 0 || path[end] == '/') {
            const auto found = m_byPath.find(path.substr(0, end));
            if (found != m_byPath.end())
                return found->second->Get();
        }
        if (end == 0)
            return nullptr;
    }
}

void CPackFS::CDirCache::MoveToFront(CDir* dir)
{
    const auto found = m_byPath.find(dir->Path());
    if (found != m_byPath.end())
        m_order.splice(m_order.begin(), m_order, found->second);
}

void CPackFS::CDirCache::Insert(const RCPtr<CDir>& dir)
{
    if (m_limit == 0)
        return;
    if (m_order.size() >= m_limit)
        Trim(m_limit - 1);
    m_order.push_front(dir);
    m_byPath[dir->Path()] = m_order.begin();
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
