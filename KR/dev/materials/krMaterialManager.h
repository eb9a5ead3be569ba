#pragma once
// The material records of the compiled material sets in "Materials/", kept in memory for the
// whole run and found by name. A set is three files: a sorted name index ("*.mtlbin"), its
// records (".materials") and the texts the records name (".strings"). A damaged set is dropped
// whole; the others still load.
#include "KR/dev/materials/krMaterial.h"
#include "KSL/data/crSortedHashIndex.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KR {

class IShaderCache;

class IMaterialManager {
public:
    virtual ~IMaterialManager() = default;
    // Loads every set; always 0.
    virtual int LoadAll(IShaderCache* shaderCache) = 0;
    // The record of that name (case-sensitive) from the first set that has it, or null. The
    // record lives as long as the manager.
    virtual Material* FindMaterial(const char* name) = 0;
};

class MaterialManager : public IMaterialManager {
public:
    // A new manager, which becomes g_pMaterialManager until it is deleted.
    static MaterialManager* Create();
    ~MaterialManager() override;

    int LoadAll(IShaderCache* shaderCache) override;
    Material* FindMaterial(const char* name) override;

    // Loads the set of one index file and appends it; null or the error kind, the details in the
    // thread's error text.
    const char* LoadSet(const char* path);
    size_t GetSetCount() const { return m_sets.size(); }

private:
    struct MaterialSet {
        std::vector<uint8_t> index;
        KSL::SortedHashIndex names;
        std::unique_ptr<Material[]> records;
        uint32_t count = 0;
    };

    MaterialManager() = default;

    std::vector<std::unique_ptr<MaterialSet>> m_sets;
};

// The manager the engine made, null while there is none.
extern IMaterialManager* g_pMaterialManager;

} // namespace KR
