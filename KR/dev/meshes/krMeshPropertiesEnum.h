#pragma once
// Copies the classes' mark of an important normal map onto the meshes their entities draw. The
// entities live in the game-object layer above this one, which registers the source of every
// class's mesh names at start.
#include "KGE/lua/luaClassManager.h"
#include "KR/dev/meshes/krMesh.h"

#include <cstdint>
#include <functional>

namespace KR {

class IClassMeshSource {
public:
    virtual ~IClassMeshSource() = default;
    // Calls `visit` with every non-empty level-of-detail mesh name of every state of the class's
    // entity, after setting `classFlags`; false (nothing visited) for an unknown class or one
    // without an entity or states.
    virtual bool VisitClassMeshes(KSL::StrID className, uint32_t& classFlags,
                                  const std::function<void(const char* meshName)>& visit) = 0;
};

// Null clears it; the source must outlive its registration.
void SetClassMeshSource(IClassMeshSource* source);

class MeshPropertiesClassEnum final : public KGE::IClassEnum {
public:
    // The class flag copied onto the meshes.
    static constexpr uint32_t kImportantNM = 0x20;

    explicit MeshPropertiesClassEnum(IMesh::IGetMesh& meshes) : m_meshes(meshes) {}
    void OnClass(KSL::StrID className) override;

private:
    IMesh::IGetMesh& m_meshes;
};

} // namespace KR
