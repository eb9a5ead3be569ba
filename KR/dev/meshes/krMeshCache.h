#pragma once
// The caches of the own mesh and animation kinds, keyed by file name (exact, case-sensitive).
#include "KR/dev/meshes/krMesh.h"
#include "KR/dev/shaders/krResCache.h"

#include <string>

namespace KR {

class VertexMesh;

// A cache of counted resources that answers their reference counts.
template <class T>
class CountedResCache : public ResCache<std::string, T, std::hash<std::string>> {
    using Base = ResCache<std::string, T, std::hash<std::string>>;

public:
    ~CountedResCache() override { this->ReleaseAll(); }

    // Loads the file the first time its name is asked for.
    bool Get(const char* name, typename Base::Value& out) { return Base::Get(name, out, true); }
    typename Base::Value GetResource(const char* name)
    {
        typename Base::Value found;
        Get(name, found);
        return found;
    }

protected:
    int GetRefCount(const typename Base::Value& value) const override { return value ? value->GetRefCount() : 0; }
};

class MeshCache : public CountedResCache<IMesh> {
public:
    KSL::RCPtr<IMesh> GetMesh(const char* name) { return GetResource(name); }
};

class RenderAnimCache : public CountedResCache<IRenderAnim> {
public:
    KSL::RCPtr<IRenderAnim> GetAnim(const char* name) { return GetResource(name); }
};

class StaticMeshCache final : public MeshCache {
public:
    // Reads a mesh file into the record only; the record is left as far as it got on failure.
    void ReadMeshProperties(const char* name, MeshProperties& properties);

protected:
    bool Load(const std::string& name, KSL::RCPtr<IMesh>& out, int a, int b) override;
};

class VertexMeshCache final : public MeshCache {
protected:
    bool Load(const std::string& name, KSL::RCPtr<IMesh>& out, int a, int b) override;
};

class SkinMeshCache final : public MeshCache {
protected:
    bool Load(const std::string& name, KSL::RCPtr<IMesh>& out, int a, int b) override;
};

class VertexAnimCache final : public RenderAnimCache {
public:
    // The mesh whose texture coordinates an animation load packs, set around one request.
    static void SetContext(VertexMesh* mesh);

protected:
    bool Load(const std::string& name, KSL::RCPtr<IRenderAnim>& out, int a, int b) override;
};

class SkinAnimCache final : public RenderAnimCache {
protected:
    bool Load(const std::string& name, KSL::RCPtr<IRenderAnim>& out, int a, int b) override;
};

} // namespace KR
