/*
 * Take detaches a map node and leaves it for the next Keep, which then rekeys it instead of
 * allocating one.
 */
#include "KSL/pack/fsPackDirStore.h"

namespace KSL {

void PackDirStore::Keep(uint32_t handle, PackDir::Contents&& contents)
{
    if (m_spare.empty()) {
        m_kept.insert_or_assign(handle, std::move(contents));
        return;
    }
    m_spare.key() = handle;
    m_spare.mapped() = std::move(contents);
    auto inserted = m_kept.insert(std::move(m_spare));
    // A handle already kept has its older contents replaced; the returned node is then freed.
    if (!inserted.inserted)
        inserted.position->second = std::move(inserted.node.mapped());
}

bool PackDirStore::Take(uint32_t handle, PackDir::Contents& contents)
{
    Kept::node_type node = m_kept.extract(handle);
    if (node.empty())
        return false;
    contents = std::move(node.mapped());
    m_spare = std::move(node);
    return true;
}

} // namespace KSL
