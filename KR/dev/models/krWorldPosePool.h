#pragma once
// Granny world poses kept for reuse: every animation state needs two, and units come and go all the
// time, so their poses are handed back here instead of being freed. Poses of one bone count are
// interchangeable; once the poses made reach a budget, a returned pose whose size the pool already
// holds is freed instead. Any thread may take and give back poses.
#include "KSL/core/crSync.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace plat {
class MdlWorldPose;
}

namespace KR {

class WorldPosePool {
public:
    // Bytes counted per bone of a pose made.
    static constexpr int64_t kBytesPerBone = 64;
    // Above this many bytes of poses made, a pose is kept only when none of its size is pooled.
    static constexpr int64_t kKeepAllBelowBytes = 0x20000;

    // The process's pool, emptied at program exit.
    static WorldPosePool& Instance();

    WorldPosePool() = default;
    WorldPosePool(const WorldPosePool&) = delete;
    WorldPosePool& operator=(const WorldPosePool&) = delete;
    ~WorldPosePool() { Clear(); }

    // A pooled pose of `boneCount` bones, else a new one.
    plat::MdlWorldPose* Acquire(int boneCount);
    // Takes the pose back (null is ignored).
    void Release(plat::MdlWorldPose* pose);
    // Frees every pooled pose.
    void Clear();

    size_t GetPooledCount() const;

private:
    mutable KSL::CriticalSection m_lock;
    std::vector<std::pair<int, plat::MdlWorldPose*>> m_poses;
    int64_t m_madeBytes = 0;
};

// Gives a pose back to the process's pool: the deleter of the poses the animation states hold.
struct WorldPoseReturn {
    void operator()(plat::MdlWorldPose* pose) const { WorldPosePool::Instance().Release(pose); }
};

} // namespace KR
