#include "KR/dev/models/krGrannyMeshCache.h"

#include "KR/dev/models/krGrannyMesh.h"
#include "KSL/fs/fsGlobal.h"

namespace KR {

bool GrannyMeshCache::Load(const std::string& name, KSL::RCPtr<IMesh>& out, int, int)
{
    if (!KSL::FS::Exists(name.c_str()))
        return false;
    KSL::RCPtr<KSL::IBlock> file;
    if (KSL::FS::Open(file, name.c_str(), KSL::FS::kRead | KSL::FS::kShareRead) || !file)
        return false;
    KSL::RCPtr<GrannyMesh> mesh(new GrannyMesh());
    if (!mesh->LoadFromFile(file.Get(), name.c_str(), m_loadFlags, m_instanceCount))
        return false;
    out = mesh.Get();
    return true;
}

} // namespace KR
