#pragma once
// A skeletal animation of the own format: one bone matrix per bone and key frame.
#include "KR/dev/meshes/krMesh.h"
#include "KR/dev/meshes/krSkinMatrix.h"
#include "KSL/core/crStrID.h"

#include <vector>

namespace KSL {
class IReadStream;
}

namespace KR {

class SkinMeshAnim final : public IRenderAnim {
public:
    static constexpr uint32_t kMagic = 0x54aa321f;
    static constexpr uint32_t kVersion = 3;

    int GetType() override { return kMeshSkinned; }
    // A skinned mesh whose every bone this animation names (any skinned mesh of at most as many
    // bones, for old files without names).
    bool IsCompatible(IMesh* mesh) override;

    bool Load(KSL::IReadStream& stream, const char* name);

    int GetLength() const { return m_length; }
    int GetBoneCount() const { return m_boneCount; }
    int GetFrameCount() const { return m_frameCount; }
    const float* GetSphere() const { return m_sphere; }
    bool HasBoneNames() const { return !m_boneNames.empty(); }
    const std::vector<KSL::StrID>& GetBoneNames() const { return m_boneNames; }
    const Matrix3x4& GetFrameMatrix(int frame, int bone) const
    {
        return m_frames[size_t(frame) * size_t(m_boneCount) + size_t(bone)];
    }

private:
    int m_length = 0;
    int m_boneCount = 0;
    int m_frameCount = 0;
    float m_sphere[4] = {0, 0, 0, 0};
    std::vector<Matrix3x4> m_frames; // frame-major
    std::vector<KSL::StrID> m_boneNames;
};

} // namespace KR
