/*
 * Sizes the bone arrays of both pose kinds, taking a negative count as zero; as the arrays are
 * never resized, each destructor gives back exactly the bytes its constructor counted.
 */
#include "platform/model/mdlPose.h"
#include "platform/model/mdlStats.h"

#include <algorithm>

namespace plat {

MdlLocalPose::MdlLocalPose(int boneCount) : m_bones(size_t(std::max(boneCount, 0)))
{
    MdlStatsAlloc(int64_t(m_bones.size() * sizeof(MdlTransform)));
}

MdlLocalPose::~MdlLocalPose()
{
    MdlStatsFree(int64_t(m_bones.size() * sizeof(MdlTransform)));
}

MdlWorldPose::MdlWorldPose(int boneCount) : m_bones(size_t(std::max(boneCount, 0)), MdlIdentity())
{
    MdlStatsAlloc(int64_t(m_bones.size() * sizeof(MdlMatrix4)));
}

MdlWorldPose::~MdlWorldPose()
{
    MdlStatsFree(int64_t(m_bones.size() * sizeof(MdlMatrix4)));
}

} // namespace plat
