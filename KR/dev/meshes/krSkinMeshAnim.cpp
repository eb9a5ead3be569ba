/*
 * Checks whether an animation fits a skinned mesh and reads animation files into one array of
 * frame matrices. Load accepts two layouts, told apart by the version word: named bones with
 * 12-float matrices, or nameless bones with 16-float ones. IsCompatible then matches by name where
 * names were loaded and by bone count alone otherwise.
 */
#include "KR/dev/meshes/krSkinMeshAnim.h"

#include "KR/dev/meshes/krMeshContainer.h"
#include "KR/dev/meshes/krMeshStream.h"
#include "KR/dev/meshes/krSkinMesh.h"
#include "KSL/core/crRenderLog.h"

#include <algorithm>

namespace KR {

bool SkinMeshAnim::IsCompatible(IMesh* mesh)
{
    auto* skin = mesh && mesh->GetType() == kMeshSkinned ? dynamic_cast<SkinMesh*>(mesh) : nullptr;
    // The count is tested even when names exist; spare animation bones are fine, and with names
    // their order does not matter.
    if (!skin || m_boneCount < skin->GetBoneCount())
        return false;
    if (!HasBoneNames())
        return true;
    for (int i = 0; i < skin->GetBoneCount(); ++i)
        if (std::find(m_boneNames.begin(), m_boneNames.end(), skin->GetBone(i).name) == m_boneNames.end())
            return false;
    return true;
}

bool SkinMeshAnim::Load(KSL::IReadStream& stream, const char* name)
{
    MeshStream in(stream);
    uint32_t magic, version, flags, frameCount, boneCount, length;
    float sphere[4];
    if (!in.ReadU32(magic) || !in.ReadU32(version) || !in.ReadU32(flags) || !in.ReadU32(frameCount) ||
        !in.ReadU32(boneCount) || !in.ReadU32(length) || !in.ReadF32s(sphere, 4))
        return false;
    if (magic != kMagic) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] SkinMeshAnim '%s' has bad header!\n", name);
        return false;
    }
    // From version 3 on the flag is ignored, because those files store each frame they count.
    const bool looped = version < kVersion && (flags & 1) != 0;
    // Sampling divides by the length and reads at least one frame (two when one is implied).
    if (length == 0 || length > 0x7fffffff || frameCount < (looped ? 2u : 1u) || frameCount > 0x7fffffff ||
        boneCount > 0x7fffffff) {
        KSL_PRINTF(KSL::g_catKR, "[Load error] SkinMeshAnim '%s' has %u frames of %u bones over %u ms!\n", name,
                   frameCount, boneCount, length);
        return false;
    }
    std::vector<Matrix3x4> frames;
    std::vector<KSL::StrID> names;
    std::vector<float> values;
    if (version >= kVersion) {
        std::vector<uint8_t> records;
        if (!in.ReadBytes(records, boneCount, kMeshBoneRecordBytes))
            return false;
        for (uint32_t b = 0; b < boneCount; ++b)
            names.push_back(ParseSkinBoneRecord(&records[size_t(b) * kMeshBoneRecordBytes]).name);
        if (!in.ReadFloats(values, uint64_t(frameCount) * boneCount * 12))
            return false;
        frames.resize(values.size() / 12);
        for (size_t i = 0; i < frames.size(); ++i)
            std::copy_n(&values[i * 12], 12, &frames[i].m[0][0]);
    } else {
        // An old looped file counts a closing frame it does not store: a count of 10 means 9
        // frames in the file, and the tenth becomes a copy of the first below.
        const uint32_t stored = frameCount - (looped ? 1 : 0);
        if (!in.ReadFloats(values, uint64_t(stored) * boneCount * 16))
            return false;
        frames.resize(size_t(frameCount) * boneCount);
        for (size_t i = 0; i < values.size() / 16; ++i)
            frames[i] = Matrix3x4::FromRowMajor(&values[i * 16]);
        if (looped)
            std::copy_n(frames.begin(), boneCount, frames.begin() + ptrdiff_t(size_t(stored) * boneCount));
    }
    // Members change only after each read has succeeded, so a failed load leaves the previous
    // animation intact.
    m_length = int(length);
    m_boneCount = int(boneCount);
    m_frameCount = int(frameCount);
    std::copy_n(sphere, 4, m_sphere);
    m_frames = std::move(frames);
    m_boneNames = std::move(names);
    return true;
}

} // namespace KR
