#pragma once
// The renderer's data of an entity state: the meshes of its levels of detail, the materials of each
// level and its animation, loaded on first use and hung on the state record so that every object
// of that entity in that state shares them. File names are resolved by their extension; inherited
// states take their parent's animation; a state that cannot be built shows the error model.
#include "KGE/obj/entities/objEntity.h"
#include "KR/dev/meshes/krMesh.h"
#include "KSL/core/crRefCounted.h"
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KR {

struct Material;

class StateRenderData : public KGE::Entity::StateRenderData {
public:
    struct MaterialEntry {
        KSL::StrID slot;
        Material* material = nullptr; // the material manager's, not owned
    };
    // One level of detail; the two values are the last two of its description, kept for the game
    // render objects' choice of level.
    struct Row {
        uint32_t firstLodValue = 0;
        KSL::RCPtr<IMesh> mesh;
        std::vector<MaterialEntry> materials;
        uint32_t secondLodValue = 0;
    };

    std::vector<Row> rows;
    KSL::RCPtr<IRenderAnim> anim;
    // The error substitute, and whether it was stored on the parent of an inherited state.
    bool error = false;
    bool shared = false;

    // What the game render objects are shown of this data, made and owned by the scene.
    class View {
    public:
        virtual ~View() = default;
    };
    std::unique_ptr<View> view;
};

// The state's data, built on the first call; null for a state the entity does not define. A state
// that cannot be built gets the error model (logged when `report` is set). Any thread may build;
// data once published is never changed, only replaced, so the threads that draw read it without a
// lock. Replaced data lives on until `ReleaseStateRenderData` or `ReleaseAllStateRenderData`; a
// thread that does not draw reads data only under `KGE::Entity::StateRenderDataLock`.
StateRenderData* GetStateRenderData(KGE::Entity* entity, int32_t stateIndex, bool report);
// Whether both the own and the resolved record of the state hold data already.
bool IsStateRenderDataReady(int32_t stateIndex, KGE::Entity* entity);
// For scripts, from any thread.
bool IsErrorStateRenderData(int32_t stateIndex, KGE::Entity* entity);
// The triangles and vertices of the mesh of the state's first level (zeros without one), for
// scripts, from any thread.
struct StateMeshCounts {
    int triangles = 0;
    int vertices = 0;
};
StateMeshCounts GetStateMeshCounts(KGE::Entity* entity, int32_t stateIndex);
// Deletes the state's data; with `releaseResources` its meshes and animation go back to their
// caches first (scripts reloading files). Only where no thread that draws holds render data (the
// frames flushed): replaced data is freed here too.
void ReleaseStateRenderData(KGE::Entity* entity, int32_t stateIndex, bool releaseResources);
// Engine shutdown: the data of every state of every entity.
void ReleaseAllStateRenderData();
// The record a model's default shader may be given for a state being built: the material itself
// until state data holding it is published; after that, when it still has no effect, a copy of
// its own that every state built later shares, so that the threads drawing with the published
// record never see its shader key change.
Material* RecordForDefaultShader(Material* material);

// The loaders by extension, run by the precache quanta.
bool LoadStateMesh(const char* name, KSL::RCPtr<IMesh>& out, int instanceCount, bool idle);
bool LoadStateAnim(IMesh* mesh, KSL::RCPtr<IRenderAnim>& out, const char* name);
// Submits the quanta that fill `data` from the entity's state; false at the first that fails.
bool BuildStateRenderData(StateRenderData& data, KGE::Entity* entity, int32_t stateIndex, bool idle);
// The error model: animated or static.
StateRenderData* BuildErrorRenderData(bool animated);

} // namespace KR
