#include "KSL/pack/fsPackDirCache.h"

namespace KSL {

std::string CPackFS::CDirCache::Key(std::string_view path)
{
    std::string key(path);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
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
        m_byPath.erase(Key(dir->Path()));
    while (!dropped.empty())
        dropped.pop_front();
}

CPackFS::CDir* CPackFS::CDirCache::FindDeepest(std::string_view path) const
{
    if (m_order.empty())
        return nullptr;
    const std::string key = Key(path);
    // A cached path matches at the whole path or where a '/' follows it, deepest first.
    for (size_t end = key.size();; --end) {
        if (end == key.size() || end == 0 || key[end] == '/') {
            const auto found = m_byPath.find(key.substr(0, end));
            if (found != m_byPath.end())
                return found->second->Get();
        }
        if (end == 0)
            return nullptr;
    }
}

void CPackFS::CDirCache::MoveToFront(CDir* dir)
{
    const auto found = m_byPath.find(Key(dir->Path()));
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
    m_byPath[Key(dir->Path())] = m_order.begin();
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
    const auto found = m_byPath.find(Key(dir->Path()));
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
        m_byPath.erase(Key(dir->Path()));
        dir->SetPath(std::string(newPath) + dir->Path().substr(oldPath.size()));
        m_byPath[Key(dir->Path())] = position;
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
