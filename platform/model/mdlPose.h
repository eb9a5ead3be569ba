#pragma once
// Local poses (a transform per bone, relative to its parent) and world poses (a model-space matrix
// per bone), filled by sampling a model instance.
#include "platform/model/mdlMath.h"

#include <vector>

namespace plat {

class MdlLocalPose {
public:
    explicit MdlLocalPose(int boneCount);
    ~MdlLocalPose();
    MdlLocalPose(const MdlLocalPose&) = delete;
    MdlLocalPose& operator=(const MdlLocalPose&) = delete;

    int BoneCount() const { return int(m_bones.size()); }
    MdlTransform& Bone(int index) { return m_bones[size_t(index)]; }
    const MdlTransform& Bone(int index) const { return m_bones[size_t(index)]; }

private:
    std::vector<MdlTransform> m_bones;
};

class MdlWorldPose {
public:
    explicit MdlWorldPose(int boneCount);
    ~MdlWorldPose();
    MdlWorldPose(const MdlWorldPose&) = delete;
    MdlWorldPose& operator=(const MdlWorldPose&) = delete;

    int BoneCount() const { return int(m_bones.size()); }
    const MdlMatrix4& Bone4x4(int index) const { return m_bones[size_t(index)]; }
    MdlMatrix4& Bone4x4(int index) { return m_bones[size_t(index)]; }
    // BoneCount() matrices back to back.
    const float* Array4x4() const { return m_bones.empty() ? nullptr : m_bones.front().data(); }

private:
    std::vector<MdlMatrix4> m_bones;
};

} // namespace plat
