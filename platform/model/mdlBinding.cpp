/*
 * Resolves the names of the bones a mesh is bound to into bone indices of one skeleton, once, and
 * reports the byte size of that index list to the statistics when the binding is made and again
 * when it is destroyed.
 */
#include "platform/model/mdlBinding.h"
#include "platform/model/mdlStats.h"

namespace plat {

std::unique_ptr<MdlMeshBinding> MdlMeshBinding::Create(const MdlMesh& mesh, const MdlSkeleton& skeleton,
                                                       std::string* error)
{
    std::vector<int32_t> toBone;
    for (const std::string& name : mesh.boneBindings) {
        int32_t found = -1;
        for (size_t i = 0; i < skeleton.bones.size() && found < 0; ++i)
            if (MdlNameEquals(skeleton.bones[i].name, name))
                found = int32_t(i);
        // One missing name fails the whole binding. Nothing has been counted in the statistics
        // yet, so there is nothing to give back here.
        if (found < 0) {
            if (error)
                *error = "mesh '" + mesh.name + "' is bound to bone '" + name + "', which skeleton '" + skeleton.name +
                         "' lacks";
            return nullptr;
        }
        toBone.push_back(found);
    }
    std::unique_ptr<MdlMeshBinding> binding(new MdlMeshBinding);
    binding->m_toBone = std::move(toBone);
    MdlStatsAlloc(int64_t(binding->m_toBone.size() * sizeof(int32_t)));
    return binding;
}

MdlMeshBinding::~MdlMeshBinding()
{
    MdlStatsFree(int64_t(m_toBone.size() * sizeof(int32_t)));
}

} // namespace plat
