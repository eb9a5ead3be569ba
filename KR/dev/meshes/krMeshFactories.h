#pragma once
// The factories of the mesh formats. Each keeps the device and the shared geometry buffer lists its
// meshes are loaded into, the caches of its kind and the vertex declarations its meshes are drawn
// with, from the engine's start to its shutdown.
#include "KSL/core/crRefCounted.h"

namespace plat {
class GfxDevice;
class GfxVertexDecl;
} // namespace plat

namespace KR {

class VertexBufferList;
class IndexBufferList;
class StaticMeshCache;
class VertexMeshCache;
class VertexAnimCache;
class SkinMeshCache;
class SkinAnimCache;
class GrannyAnimCache;
class IMesh;
class IRenderAnim;
struct MeshProperties;

class StaticMeshFactory {
public:
    static void Init(plat::GfxDevice* device, VertexBufferList* vertexBuffers, IndexBufferList* indexBuffers);
    static void Done();
    static StaticMeshCache* GetCache();
    // The 32-byte layout serves materials with a normal map, the 24-byte one the others.
    static plat::GfxVertexDecl* GetDeclaration(bool normalMapped);
    static VertexBufferList* GetVertexBuffers();
    static IndexBufferList* GetIndexBuffers();
};

class VertexMeshFactory {
public:
    static void Init(plat::GfxDevice* device, VertexBufferList* vertexBuffers, IndexBufferList* indexBuffers);
    static void Done();
    static VertexMeshCache* GetCache();
    static VertexAnimCache* GetAnimCache();
    static plat::GfxVertexDecl* GetDeclaration();
    static VertexBufferList* GetVertexBuffers();
    static IndexBufferList* GetIndexBuffers();
};

class SkinMeshFactory {
public:
    static void Init(plat::GfxDevice* device, VertexBufferList* vertexBuffers, IndexBufferList* indexBuffers);
    static void Done();
    static SkinMeshCache* GetCache();
    static SkinAnimCache* GetAnimCache();
    static plat::GfxVertexDecl* GetDeclaration(bool normalMapped);
    static VertexBufferList* GetVertexBuffers();
    static IndexBufferList* GetIndexBuffers();
};

// Granny meshes come from the binary packs or, by file name, from the Granny mesh cache; the
// factory keeps the buffer lists they load into and the vertex declarations of their formats.
class GrannyFactory {
public:
    struct State {
        plat::GfxDevice* device = nullptr;
        VertexBufferList* vertexBuffers = nullptr;
        IndexBufferList* indexBuffers = nullptr;
        bool initialised = false;
    };

    static void Init(plat::GfxDevice* device, VertexBufferList* vertexBuffers, IndexBufferList* indexBuffers);
    static void Done();
    static const State& GetState();
    static GrannyAnimCache* GetAnimCache();
};

// The Granny mesh of a file name, loaded with device buffers on a miss; null when it cannot load.
KSL::RCPtr<IMesh> GetGrannyMesh(const char* name, int instanceCount);
// Whether the mesh is in memory already; never loads.
bool IsGrannyMeshLoaded(const char* name);
// The Granny animation of a file name, loaded on a miss; null when it cannot load.
KSL::RCPtr<IRenderAnim> GetGrannyAnim(const char* name);
bool IsGrannyAnimLoaded(const char* name);
// Reads the geometry of a mesh file into the record without device buffers (for the terrain's
// grass); the record stays as it is for meshes it cannot describe.
void ReadGrannyMeshProperties(const char* name, MeshProperties& properties);
// Marks every class's Granny meshes with the class's important-normal-map flag.
void ApplyGrannyMeshProperties();
// Hands a mesh and an animation reference back to their caches.
void ReleaseGrannyResources(KSL::RCPtr<IMesh>& mesh, KSL::RCPtr<IRenderAnim>& anim);

} // namespace KR
