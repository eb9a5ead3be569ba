#pragma once
// The entries of the directories that left a pack's directory cache unchanged, by handle, so that
// reading one of them again costs no read of its block: a pack of more folders than the cache
// holds, visited round and round, reads each folder's block once. The entries of a directory are
// either here or in the record that took them out, never in both. Entries whose block is written
// or deleted are forgotten.
#include "KSL/pack/fsPackDir.h"

#include <unordered_map>

namespace KSL {

class PackDirStore {
public:
    void Keep(uint32_t handle, PackDir::Contents&& contents);
    // Moves the entries kept for `handle` into `contents`; false when none are kept.
    bool Take(uint32_t handle, PackDir::Contents& contents);
    void Forget(uint32_t handle) { m_kept.erase(handle); }

private:
    using Kept = std::unordered_map<uint32_t, PackDir::Contents>;

    Kept m_kept;
    // The node Take emptied last, for the next Keep.
    Kept::node_type m_spare;
};

} // namespace KSL
