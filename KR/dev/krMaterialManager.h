#pragma once
// Material records found by name. Stands in until materials are built: no compiled material set
// is read, so no name is found; it keeps whether the sets were loaded.
namespace KR {

class IShaderCache;
struct Material;

class MaterialManager {
public:
    static MaterialManager* Create();
    void LoadAll(IShaderCache* shaderCache);
    bool IsLoaded() const { return m_loaded; }
    Material* FindMaterial(const char* name);

private:
    MaterialManager() = default;
    bool m_loaded = false;
};

} // namespace KR
