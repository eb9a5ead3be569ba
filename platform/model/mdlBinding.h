#pragma once
// Ties a mesh's bone bindings to the bones of a skeleton, by name.
#include "platform/model/mdlTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace plat {

class MdlMeshBinding {
public:
    // Null with `error` set when the skeleton lacks one of the mesh's bones.
    static std::unique_ptr<MdlMeshBinding> Create(const MdlMesh& mesh, const MdlSkeleton& skeleton, std::string* error);
    ~MdlMeshBinding();
    MdlMeshBinding(const MdlMeshBinding&) = delete;
    MdlMeshBinding& operator=(const MdlMeshBinding&) = delete;

    // One skeleton bone index per bone binding of the mesh.
    int BoneCount() const { return int(m_toBone.size()); }
    const int32_t* ToBoneIndices() const { return m_toBone.data(); }

private:
    MdlMeshBinding() = default;
    std::vector<int32_t> m_toBone;
};

} // namespace plat
