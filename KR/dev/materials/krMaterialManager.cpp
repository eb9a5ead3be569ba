/*
 * Loads the material sets found on disk and looks records up by name across them. LoadAll hands
 * each index file to LoadSet, which appends a set only on success, and FindMaterial then searches
 * the sets in that order, so the earliest set wins for a duplicate name.
 */
#include "KR/dev/materials/krMaterialManager.h"

#include "KR/dev/device/krRenderTrace.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/fs/fsGlobal.h"

#include <string>

namespace KR {

IMaterialManager* g_pMaterialManager = nullptr;

MaterialManager* MaterialManager::Create()
{
    RenderTrace::Step("MaterialManager::Create");
    auto* manager = new MaterialManager();
    g_pMaterialManager = manager;
    return manager;
}

MaterialManager::~MaterialManager()
{
    // A manager created later may have taken over the global, which must then stay.
    if (g_pMaterialManager == this)
        g_pMaterialManager = nullptr;
}

int MaterialManager::LoadAll(IShaderCache*)
{
    RenderTrace::Step("MaterialManager::LoadAll");
    std::vector<std::string> paths;
    KSL::FS::ListFiles("Materials/", paths, "*.mtlbin");
    m_sets.reserve(m_sets.size() + paths.size());
    for (const std::string& path : paths) {
        // A non-null result is a failure; the loop goes on with the next set.
        if (LoadSet(path.c_str()))
            KSL_ERROR(KSL::g_catKR, "Failed loading binary materials from %s", path.c_str());
    }
    return 0;
}

Material* MaterialManager::FindMaterial(const char* name)
{
    if (!name)
        return nullptr;
    for (const std::unique_ptr<MaterialSet>& set : m_sets) {
        uint32_t record = 0;
        // Every value was checked against the record count when the set was loaded.
        if (set->names.Find(name, &record))
            return &set->records[record];
    }
    return nullptr;
}

} // namespace KR
