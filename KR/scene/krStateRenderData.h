#pragma once
// The renderer's data of entity states and its precaching at late initialisation. Stands in until
// entity render data is built: no state holds render data, so there is nothing to build or free.
namespace KR {

// Engine shutdown: deletes the render data of every entity state.
void ReleaseAllStateRenderData();

namespace Entity {
// Late initialisation, right after the binary packs are unlocked: builds the render data of the
// states whose meshes and animations are all packed.
void PrecacheAllLoadData();
} // namespace Entity

} // namespace KR
