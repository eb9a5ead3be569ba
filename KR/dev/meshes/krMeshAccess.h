#pragma once
// How the rest of the renderer asks for meshes and animations of the own kinds and gives them back.
// Each getter answers an empty reference when the file is missing or refused.
#include "KR/dev/meshes/krMesh.h"

namespace KR {

// A static mesh built with `instances` copies when this request loads it; a mesh already cached
// keeps the count it was built with.
KSL::RCPtr<IMesh> GetStaticMesh(const char* name, int instances);
KSL::RCPtr<IMesh> GetVertexMesh(const char* name);
KSL::RCPtr<IMesh> GetSkinMesh(const char* name);
// Null unless the mesh is vertex-animated; a first load packs that mesh's texture coordinates.
KSL::RCPtr<IRenderAnim> GetVertexMeshAnim(IMesh* mesh, const char* name);
KSL::RCPtr<IRenderAnim> GetSkinMeshAnim(const char* name);

// Gives a reference back to whichever cache of the own kinds holds it, which forgets the mesh: the
// next request of its name reads the file again (it changed), while other holders keep the old one.
void ForgetMesh(KSL::RCPtr<IMesh>& mesh);
void ReleaseAnim(KSL::RCPtr<IRenderAnim>& anim);

void ReadMeshProperties(const char* name, MeshProperties& properties);

} // namespace KR
