#pragma once
// Building an entity state's render data is split into quanta of loading work: one mesh, one
// animation, one material, or one mesh's default shaders for one material. Each runs at once when
// submitted. Late initialisation builds the states whose Granny resources are already in memory.
#include "KR/dev/meshes/krMesh.h"
#include "KSL/core/crRefCounted.h"

#include <cstdint>

namespace KGE {
class Entity;
}

namespace KR {

class StateRenderData;
struct Material;

class IPrecacheQuant {
public:
    virtual ~IPrecacheQuant() = default;
    virtual bool Run() = 0;
};

class MeshPrecacheQuant final : public IPrecacheQuant {
public:
    MeshPrecacheQuant(const char* name, StateRenderData* target, int32_t row, bool idle)
        : m_name(name), m_target(target), m_row(row), m_idle(idle)
    {}
    bool Run() override;

private:
    const char* m_name;
    StateRenderData* m_target;
    int32_t m_row;
    bool m_idle;
};

class AnimPrecacheQuant final : public IPrecacheQuant {
public:
    AnimPrecacheQuant(const char* name, KSL::RCPtr<IMesh> mesh, KSL::RCPtr<IRenderAnim>* target)
        : m_name(name), m_mesh(std::move(mesh)), m_target(target)
    {}
    bool Run() override;

private:
    const char* m_name;
    KSL::RCPtr<IMesh> m_mesh;
    KSL::RCPtr<IRenderAnim>* m_target;
};

class MaterialPrecacheQuant final : public IPrecacheQuant {
public:
    MaterialPrecacheQuant(const char* name, Material** target, KGE::Entity* entity)
        : m_name(name), m_target(target), m_entity(entity)
    {}
    bool Run() override;

private:
    const char* m_name;
    Material** m_target;
    KGE::Entity* m_entity;
};

class ShaderPrecacheQuant final : public IPrecacheQuant {
public:
    ShaderPrecacheQuant(StateRenderData* target, int32_t row, int32_t entry)
        : m_target(target), m_row(row), m_entry(entry)
    {}
    bool Run() override;

private:
    StateRenderData* m_target;
    int32_t m_row;
    int32_t m_entry;
};

// Runs the quantum, deletes it and answers its result.
bool SubmitPrecacheQuant(IPrecacheQuant* quant);

namespace Entity {
// Late initialisation, right after the binary packs are unlocked: builds the render data of the
// states whose meshes and animation are all Granny resources in memory.
void PrecacheAllLoadData();
} // namespace Entity

} // namespace KR
