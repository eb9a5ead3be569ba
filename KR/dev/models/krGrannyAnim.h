#pragma once
// One animation file as a render animation: its first animation, and its first model when it has
// one (the basis for retargeting onto other skeletons).
#include "KR/dev/meshes/krMesh.h"
#include "KSL/core/crDebug.h"
#include "platform/model/mdlImage.h"

namespace KSL {
class IBlock;
}

namespace KR {

extern KSL::DebugCategory g_catGrAnim;

class GrannyAnim final : public IRenderAnim {
public:
    int GetType() override { return kMeshGranny; }
    bool IsCompatible(IMesh* mesh) override { return mesh && mesh->GetType() == kMeshGranny; }

    // Takes the model file over; false (letting it go) when it holds no animation.
    bool Load(plat::MdlFilePtr file, const char* name);
    bool LoadFromFile(KSL::IBlock* file, const char* name);
    // A packed animation image: rebased where it lies, then loaded as "inplace"; timed by the hook
    // "GrannyAnim :: LoadInplace". False for an image that does not rebase or holds no animation.
    bool LoadInPlace(const uint8_t* image, uint32_t length);
    // What the loaded file was made from: the names a pack registers the animation under.
    const std::string& GetSourceName() const { return m_file ? m_file->fromFileName : kNoName; }

    int GetDuration() const { return m_duration; } // ms
    const plat::MdlAnimation* GetAnimation() const { return m_animation; }
    const plat::MdlModel* GetModel() const { return m_model; }

private:
    static inline const std::string kNoName;
    int32_t m_duration = 0;
    plat::MdlFilePtr m_file;
    const plat::MdlAnimation* m_animation = nullptr;
    const plat::MdlModel* m_model = nullptr;
};

} // namespace KR
