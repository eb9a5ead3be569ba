#pragma once
// Entities: the visual class descriptions game objects point to, as far as the renderer reads them.
// An entity has states by global state index, each with levels of detail (a mesh file and the
// material files of its slots) and an animation file, and may inherit states from a parent entity.
// The renderer hangs its data on each state record. This stands in until entity descriptions are
// built: entities are made by whoever needs them.
#include "KSL/core/crStrID.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace KGE {

class Entity {
public:
    // The renderer's data hung on a state; deleted by the state.
    class StateRenderData {
    public:
        virtual ~StateRenderData() = default;
    };

    struct State {
        struct MtlPair {
            KSL::StrID id;
            std::string file;
        };
        struct LOD {
            std::string mesh;
            std::vector<MtlPair> materials;
            uint32_t distance = 0;
            uint32_t index = 0;
        };
        State() = default;
        // A copy carries no render data: that is built for each record.
        State(const State& other) : name(other.name), lods(other.lods), anim(other.anim) {}
        State(State&&) = default;
        State& operator=(State&&) = default;

        KSL::StrID name;
        std::vector<LOD> lods;
        std::string anim;
        std::unique_ptr<StateRenderData> renderData;
    };

    // A state taken from a parent entity: the parent, and this entity's own mesh record of it.
    struct Inherit {
        Entity* parent = nullptr;
        std::unique_ptr<State> meshState;
    };

    // The state of a global index: the mesh view gives the record whose levels of detail and
    // materials this entity uses (for an inherited state its own mesh record), the other the record
    // that gives the animation (for an inherited state the parent's). Null when not defined.
    State* GetState(bool meshView, int32_t index) const;
    bool HasState(int32_t index) const { return GetState(true, index) != nullptr; }
    bool IsStateInherited(int32_t index) const;
    Entity* GetInheritParent(int32_t index) const;
    // The defined state indices in ascending order: start with -1; -1 at the end.
    int32_t NextStateIndex(int32_t index) const;
    // The state's data name, "default" when empty.
    static KSL::StrID GetStateDataName(const State& state);
    // Replaces the render data of a state record, deleting the old.
    void SetStateRenderData(bool meshView, int32_t index, StateRenderData* data);
    StateRenderData* GetStateRenderData(bool meshView, int32_t index) const;

    KSL::StrID name;
    std::vector<State> states;
    // One entry per global state index: 0 not defined, n > 0 own state n - 1, n < 0 inherit record
    // -n - 1. Empty: the entity has only the idle state, states[0].
    std::vector<int32_t> stateMap;
    std::array<Inherit, 3> inherits;

    // Kept for the renderer: the state last found ready, whether the class is a "CDTObject", and
    // the texture request value (1000 = scale 1).
    int32_t readyState = -1;
    bool cdt = false;
    int32_t textureRequest = 1000;
};

// The global tables of the loaded entities.
struct EntityTables {
    int32_t stateCount = 1;
    int32_t idleState = 0;
    std::unordered_map<KSL::StrID, Entity*, KSL::StrIDHash> entities; // not owned
    std::vector<KSL::StrID> loadOrder;
};
extern EntityTables g_EntityTables;

Entity* FindEntity(KSL::StrID name);

} // namespace KGE
