#pragma once
// A mesh made from one model file: a submesh per mesh binding of its model, each with device
// buffers in one of the packed Granny vertex formats, optional CPU copies of its source geometry,
// the mesh's bounds and position quantisation, and the lower-cased names of the skeleton's bones.
// Skinned meshes keep their model for the render objects that instance it.
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/meshes/krMesh.h"
#include "KR/dev/models/krGrannyVFConvert.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crStrID.h"
#include "platform/model/mdlImage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KSL {
class IBlock;
}
namespace plat {
class GfxBuffer;
class GfxVertexDecl;
} // namespace plat

namespace KR {

extern KSL::DebugCategory g_catGrMesh;

class GrannyMesh final : public IMesh {
public:
    static constexpr int kMaxMeshes = 64;
    // A packed bone index is the bone's first constant register (index x 3) in one byte.
    static constexpr int kMaxBoneBindings = 85;

    enum LoadFlags : int { kKeepSourceGeometry = 1, kCreateBuffers = 2, kLoadEverything = 3 };

    struct SubMesh {
        VertexBuffer vertices{"GrannyMesh::SubMesh"};
        IndexBuffer indices;
        VertexBuffer instancing{"GrannyMesh::SubMesh instancing"};
        std::vector<uint8_t> sourceVertices; // SourceSize bytes a vertex, with kKeepSourceGeometry
        std::vector<uint16_t> sourceIndices;
        int32_t vertexCount = 0;
        int32_t indexCount = 0;
        int32_t boneBindingCount = 0;
        int32_t vertexFormat = -1;
        plat::GfxVertexDecl* declaration = nullptr;
        int32_t maxBonesPerVertex = 0;
        int32_t materialIndex = 0;
        int32_t wind = 0;
        // Whether a material list too short for materialIndex was logged.
        std::atomic<bool> materialIndexReported{false};
    };

    // One record of the binary packs: its image, and the pack's shared buffers with their locked
    // contents and the running byte offsets of the next submesh's geometry.
    struct PackCursor {
        const uint8_t* image = nullptr;
        uint32_t imageSize = 0;
        plat::GfxBuffer* vertexBuffer = nullptr;
        uint32_t vertexBytes = 0;
        plat::GfxBuffer* indexBuffer = nullptr;
        uint32_t indexBytes = 0;
        const uint16_t* indices = nullptr; // the index buffer's locked contents
        uint32_t vertexOffset = 0;
        uint32_t indexOffset = 0;
    };

    GrannyMesh();
    ~GrannyMesh() override;

    // Reads the whole file and loads it; a rigid mesh lets go of the model again.
    bool LoadFromFile(KSL::IBlock* file, const char* path, int loadFlags, int instanceCount);
    // Loads from a checked model file, which the mesh takes over. False (after logging, with
    // the mesh freed) on any fault.
    bool Load(plat::MdlFilePtr file, const char* path, int loadFlags, int instanceCount);
    // Builds the mesh of one pack record on the pack's shared buffers, advancing the cursor. Every
    // submesh's geometry must lie inside the pack and its indices below its vertex count.
    bool LoadInPlace(PackCursor& cursor);
    // Frees bone names, model, submeshes and their buffers.
    void Free();

    int GetType() override { return kMeshGranny; }
    IRenderObj* CreateRenderObj() override;
    int GetInstanceCount() override { return m_instanceCount; }
    int GetVertexCount() override { return m_vertexCount; }
    int GetTriangleCount() override { return m_triangleCount; }
    bool HasTangents() override { return false; }
    // A shaderless material at a submesh's material index gets the water-object effect (water
    // option) or the mesh effect keyed by the submesh's vertex format, bones per vertex and, for
    // rigid submeshes, the renderer's instance cap.
    bool AssignDefaultShaders(Material* const* materials, int count) override;
    bool IsStatic() override { return m_boneNames.empty(); }
    bool IsImportantNM() override { return m_important; }
    void SetImportantNM(bool important) override { m_important = important; }

    int GetSubMeshCount() const { return int(m_subMeshes.size()); }
    SubMesh& GetSubMesh(int index) { return *m_subMeshes[size_t(index)]; }
    int GetBoneCount() const { return m_boneCount; }
    const std::vector<KSL::StrID>& GetBoneNames() const { return m_boneNames; }
    bool HasRootBone() const { return m_hasRootBone; }
    // Min x, y, z then max x, y, z.
    const float* GetBox() const { return m_box; }
    const float* GetBoxMin() const { return m_box; }
    const float* GetBoxMax() const { return m_box + 3; }
    // Centre x, y, z and radius.
    const float* GetSphere() const { return m_sphere; }
    float GetSphereRadius() const { return m_sphere[3]; }
    const GrannyQuantization& GetQuantization() const { return m_quantization; }
    // The model file and its first model, kept for skinned meshes only; null otherwise.
    const plat::MdlFileInfo* GetFileInfo() const { return m_file.get(); }
    const plat::MdlModel* GetModel() const { return m_model; }
    // The file the mesh was loaded from; for a pack's record, the name the pack registers it under:
    // its image's source file name.
    const std::string& GetSourceName() const { return m_sourceName; }

private:
    // Packed meshes keep their indices in the pack, not in the model.
    bool Validate(const plat::MdlFileInfo& file, const char* path, bool packed) const;
    bool LoadSubMeshes(const char* path, int loadFlags, int instanceCount);
    // A new sub-mesh with the options its material's extended data gives.
    SubMesh& AddSubMesh(const plat::MdlFileInfo& file, const plat::MdlMesh& mesh);
    bool ReadPackedSubMesh(SubMesh& sub, const plat::MdlMesh& mesh, bool first, const char* path);
    bool AttachToPack(SubMesh& sub, const plat::MdlMesh& mesh, PackCursor& cursor, const char* path);
    bool FillSubMesh(SubMesh& sub, const plat::MdlMesh& mesh, bool preprocessed, const char* path, int loadFlags);
    void ReadBoneNames();
    void FinishBounds();

    int32_t m_vertexCount = 0;
    int32_t m_triangleCount = 0;
    int32_t m_boneCount = 0;
    float m_sphere[4] = {};
    float m_box[6] = {};
    std::vector<std::unique_ptr<SubMesh>> m_subMeshes;
    GrannyQuantization m_quantization;
    std::vector<KSL::StrID> m_boneNames;
    bool m_hasRootBone = false;
    bool m_important = false;
    int32_t m_instanceCount = 1;
    plat::MdlFilePtr m_file;
    const plat::MdlModel* m_model = nullptr;
    std::string m_sourceName;
};

} // namespace KR
