#pragma once
// What the game render object needs of an entity state's render data: per level of detail the mesh
// and the (material id, material) pairs, and whether the state animates. The scene renderer owns
// that data and registers the source at start; without one no state has render data.
#include "KR/dev/meshes/krMesh.h"
#include "KSL/core/crRefCounted.h"
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace KGE {
class Entity;
}

namespace KR {

struct Material;

struct StateRender {
    struct Lod {
        KSL::RCPtr<IMesh> mesh;
        std::vector<std::pair<KSL::StrID, Material*>> materials;
    };
    std::vector<Lod> lods;
    bool animated = false;
    // The state's animation, played by the channels that show the state, and its speed in percent.
    KSL::RCPtr<IRenderAnim> anim;
    int32_t animSpeed = 100;
};

// `load`: build the data when it is not there yet. Null when the state has none.
using StateRenderSource = StateRender* (*)(KGE::Entity* entity, int32_t state, bool load);
void SetStateRenderSource(StateRenderSource source);
StateRender* GetStateRender(KGE::Entity* entity, int32_t state, bool load);

} // namespace KR
