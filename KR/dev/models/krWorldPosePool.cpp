/*
 * Keeps world poses for reuse by bone count under one lock. A pose is acquired, used, then
 * released to the pool, which deletes it only when the bytes made exceed a limit and that size is
 * already pooled.
 */
#include "KR/dev/models/krWorldPosePool.h"

#include "platform/model/mdlPose.h"

#include <algorithm>

namespace KR {

WorldPosePool& WorldPosePool::Instance()
{
    static WorldPosePool pool;
    return pool;
}

plat::MdlWorldPose* WorldPosePool::Acquire(int boneCount)
{
    KSL::ScopedLock lock(&m_lock);
    const auto found = std::find_if(m_poses.begin(), m_poses.end(),
                                    [boneCount](const auto& entry) { return entry.first == boneCount; });
    if (found != m_poses.end()) {
        // The pose is saved before the last entry overwrites its place; order in the pool has no
        // meaning.
        plat::MdlWorldPose* pose = found->second;
        *found = m_poses.back();
        m_poses.pop_back();
        return pose;
    }
    // Counts poses in use as well as pooled ones, until they are deleted.
    m_madeBytes += int64_t(boneCount) * kBytesPerBone;
    return new plat::MdlWorldPose(boneCount);
}

void WorldPosePool::Release(plat::MdlWorldPose* pose)
{
    if (!pose)
        return;
    const int boneCount = pose->BoneCount();
    KSL::ScopedLock lock(&m_lock);
    const bool sizePooled = std::any_of(m_poses.begin(), m_poses.end(),
                                        [boneCount](const auto& entry) { return entry.first == boneCount; });
    if (m_madeBytes > kKeepAllBelowBytes && sizePooled) {
        m_madeBytes -= int64_t(boneCount) * kBytesPerBone;
        delete pose;
        return;
    }
    m_poses.emplace_back(boneCount, pose);
}

void WorldPosePool::Clear()
{
    KSL::ScopedLock lock(&m_lock);
    // Poses still handed out stay valid and counted.
    for (const auto& [boneCount, pose] : m_poses) {
        m_madeBytes -= int64_t(boneCount) * kBytesPerBone;
        delete pose;
    }
    m_poses.clear();
    m_poses.shrink_to_fit();
}

size_t WorldPosePool::GetPooledCount() const
{
    KSL::ScopedLock lock(&m_lock);
    return m_poses.size();
}

} // namespace KR
