#pragma once
// The two interfaces behind which every drawable mesh and every animation of one lives, and the
// geometry record that mesh files can be read into without device buffers.
#include "KSL/core/crAtomicRefCounted.h"

#include <cstdint>
#include <vector>

namespace KR {

class IRenderObj;
struct Material;

enum MeshType : int { kMeshStatic = 1, kMeshVertexAnimated = 2, kMeshSkinned = 3, kMeshGranny = 50 };

class IMesh : public KSL::CAtomicRefCounted {
public:
    // Hands out a new reference to the mesh of a name (null when there is none).
    class IGetMesh {
    public:
        virtual ~IGetMesh() = default;
        virtual KSL::RCPtr<IMesh> GetMesh(const char* name) = 0;
    };

    virtual int GetType() = 0;
    // A new render object of the class that draws this kind; it holds no mesh until SetMesh.
    virtual IRenderObj* CreateRenderObj() = 0;
    virtual int GetInstanceCount() { return 1; }
    virtual int GetVertexCount() = 0;
    virtual int GetTriangleCount() = 0;
    virtual bool HasTangents() { return false; }
    // Gives the shaderless materials among the caller's list (null entries are skipped) the
    // default effect of the submeshes that use them; true when the kind has defaults.
    virtual bool AssignDefaultShaders(Material* const* /*materials*/, int /*count*/) { return false; }
    virtual bool IsStatic() = 0;
    virtual bool IsImportantNM() { return false; }
    virtual void SetImportantNM(bool /*important*/) {}
};

class IRenderAnim : public KSL::CAtomicRefCounted {
public:
    virtual int GetType() = 0;
    // Whether this animation can drive the mesh.
    virtual bool IsCompatible(IMesh* mesh) = 0;
};

// Mesh geometry for code that copies it into buffers of its own (the grass of the terrain).
struct MeshProperties {
    static constexpr int kFloatsPerVertex = 15;
    // position 0-2, normal 3-5, tangent 6-8, handedness 9, binormal 10-12, u 13, v 14
    enum Field { kPosition = 0, kNormal = 3, kTangent = 6, kHandedness = 9, kBinormal = 10, kTexture = 13 };

    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    int32_t tangentFlag = 0;
    std::vector<float> vertices; // vertexCount records of kFloatsPerVertex
    std::vector<uint16_t> indices;
    float centre[3] = {0, 0, 0};
    float radius = 0;
};

} // namespace KR
