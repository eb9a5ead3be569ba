#include "KR/scene/entity/krEntity.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/meshes/krMeshAccess.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/scene/entity/krEnginePrecache.h"
#include "KSL/core/crDebug.h"

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KR {

namespace {

// The name a state's render data is reported under: "default" for the unnamed state.
KSL::StrID StateDataName(const KGE::Entity::State& state)
{
    return state.name == KSL::g_EmptyStrID ? KSL::StrID("default") : state.name;
}

constexpr const char* kErrorStaticMesh = "Common/ui/system/ErrorStaticMesh/mesh.m.gr2";
constexpr const char* kErrorAnimatedMesh = "Common/ui/system/erroranimatedmesh/mesh.m.gr2";
constexpr const char* kErrorStaticMaterial = "Common/ui/system/ErrorStaticMesh/mesh.mtl.xml";
constexpr const char* kErrorAnimatedMaterial = "Common/ui/system/erroranimatedmesh/mesh.mtl.xml";
constexpr const char* kErrorAnimation = "Common/ui/system/erroranimatedmesh/anim.a.gr2";

// The entity and state being built, named in the loaders' messages. Building holds the state render
// data lock: the frame builder, the render thread and the script thread all build states.
struct DiagnosticContext {
    std::string entity;
    std::string state;
};
DiagnosticContext s_context;
bool s_propertiesCollected = false;

// Data replaced while threads that draw may still hold it; freed where none can.
std::vector<std::unique_ptr<KGE::Entity::StateRenderData>> s_retired;

KSL::CriticalSection& BuildLock()
{
    // One thread takes this lock again while holding it: a build reaches RecordForDefaultShader,
    // and IsErrorStateRenderData calls GetStateRenderData. It must therefore stay a lock its
    // holder can re-enter.
    return KGE::Entity::StateRenderDataLock();
}

// Sets each entity's "CDTObject" flag and texture request value from its classes.
class CEntityPropertyCollector final : public KGE::IClassEnum {
public:
    void OnClass(KSL::StrID className) override
    {
        // Where several classes share an entity, the last one enumerated sets the texture request
        // value, while the cdt flag stays set once any of them has set it.
        KGE::ClassInfo* info = KGE::FindClassInfo(className);
        if (!info || !info->entity)
            return;
        if (KGE::g_pClassManager && KGE::g_pClassManager->IsKindOf(className, KSL::StrID("CDTObject")))
            info->entity->cdt = true;
        // A modifier of -1 means no value of its own and becomes 1000, which MaterialPrecacheQuant
        // turns into a scale of 1.0.
        info->entity->textureRequest = info->texturePriorityModifier == -1 ? 1000 : info->texturePriorityModifier;
    }
};

void CollectEntityProperties()
{
    // Without a class manager the flag stays clear, so a later build tries again; once collected,
    // the values are not gathered a second time.
    if (s_propertiesCollected || !KGE::g_pClassManager)
        return;
    s_propertiesCollected = true;
    CEntityPropertyCollector collector;
    KGE::g_pClassManager->EnumClasses(&collector);
}

StateRenderData* DataOf(KGE::Entity::StateRenderData* data)
{
    return static_cast<StateRenderData*>(data);
}

// Materials held by published state data, which the threads that draw read without a lock, and
// the records that stand in for those of them without an effect where a model's default shader is
// set (under the build lock, until shutdown).
std::unordered_set<const Material*> s_publishedMaterials;
std::unordered_map<const Material*, std::unique_ptr<Material>> s_ownShaderRecords;

// Publishes data in a state's slot (under the build lock); what it replaces is kept until no
// thread that draws can hold it.
void Publish(KGE::Entity& entity, bool meshView, int32_t state, StateRenderData* data)
{
    // The materials are marked before the data becomes visible, so a later default-shader step
    // gives a copy instead of changing a material that a drawing thread reads.
    for (const StateRenderData::Row& row : data->rows)
        for (const StateRenderData::MaterialEntry& entry : row.materials)
            s_publishedMaterials.insert(entry.material);
    // The slot takes ownership of the data. The old data goes to s_retired and lives until the
    // next ReleaseStateRenderData or ReleaseAllStateRenderData.
    if (KGE::Entity::StateRenderData* replaced = entity.ExchangeStateRenderData(meshView, state, data))
        s_retired.emplace_back(replaced);
}

// Published data is never changed, only replaced: a copy to change, without the scene's view,
// which the scene makes anew.
std::unique_ptr<StateRenderData> Revision(const StateRenderData& data)
{
    auto copy = std::make_unique<StateRenderData>();
    // The copied rows share the same meshes and materials, so a revision loads nothing.
    copy->rows = data.rows;
    copy->anim = data.anim;
    copy->error = data.error;
    copy->shared = data.shared;
    return copy;
}

// What the published data answers without building: null while a record lacks data, or while the
// own data has yet to take the animation of resolved data built anew.
StateRenderData* PublishedAnswer(const KGE::Entity& entity, int32_t stateIndex)
{
    // This runs without the lock on the fast path, so it may only read. It relies on published
    // data staying unchanged and on replaced data being retired.
    StateRenderData* own = DataOf(entity.GetStateRenderData(true, stateIndex));
    StateRenderData* resolved = DataOf(entity.GetStateRenderData(false, stateIndex));
    if (!own || !resolved)
        return nullptr;
    // The two are the same record when the state is not inherited. Shared data is error data
    // stored on the parent, which answers for the inheriting entity whatever its own record holds.
    if (own == resolved || resolved->shared)
        return resolved;
    // Suppose own and resolved both held animation A and the parent was then rebuilt with B: the
    // pointers differ, the answer is null, and BuildLocked gives own a revision with B.
    return own->anim == resolved->anim ? own : nullptr;
}

// The data of an entity's mesh record of a state with one row per level of detail and their two
// values.
StateRenderData* NewRenderData(const KGE::Entity& entity, int32_t state)
{
    auto* data = new StateRenderData();
    data->rows.resize(entity.GetLODCount(state));
    for (size_t i = 0; i < data->rows.size(); ++i) {
        data->rows[i].firstLodValue = entity.GetLODIndex(state, int32_t(i));
        data->rows[i].secondLodValue = entity.GetLODDistance(state, int32_t(i));
    }
    return data;
}

// The entity that defines an inherited state itself: its own record is the state's resolved one.
const KGE::Entity& StateOwner(const KGE::Entity& entity, int32_t state)
{
    // Climbs the chain until an entity defines the state itself or has no parent to go on to.
    const KGE::Entity* owner = &entity;
    while (owner->IsStateInherited(state) && owner->GetInheritParent(state))
        owner = owner->GetInheritParent(state);
    return *owner;
}

// The text after the last ".", or null without one.
const char* Extension(const char* name)
{
    // Only the last dot counts: "mesh.m.gr2" gives "gr2". The search does not stop at a slash, so
    // "a.b/mesh" gives "b/mesh", which the loaders report as unknown.
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : nullptr;
}

} // namespace

// Picks the loader by the file extension, ignoring case, and succeeds when out holds a mesh
// afterwards. A missing or unknown extension leaves out untouched, so callers pass an empty
// pointer to get a meaningful result. The messages name the state in s_context, which BuildLocked
// sets first.
bool LoadStateMesh(const char* name, KSL::RCPtr<IMesh>& out, int instanceCount, bool idle)
{
    const char* extension = Extension(name);
    if (!extension) {
        KSL_PRINTF(g_catEntityPrecacheDbg, "Entity '%s': mesh file '%s' for state '%s' has no extension!",
                   s_context.entity.c_str(), name, s_context.state.c_str());
    } else if (strcasecmp(extension, "smsh") == 0) {
        // Only the idle state passes the caller's instance count on for static meshes; other
        // states ask for 1.
        out = GetStaticMesh(name, idle ? instanceCount : 1);
    } else if (strcasecmp(extension, "skmsh") == 0) {
        out = GetSkinMesh(name);
    } else if (strcasecmp(extension, "vmsh") == 0) {
        out = GetVertexMesh(name);
    } else if (strcasecmp(extension, "gr2") == 0) {
        out = GetGrannyMesh(name, instanceCount);
    } else {
        KSL_PRINTF(g_catEntityPrecacheDbg, "Entity '%s': mesh file '%s' for state '%s' has unknown extension!",
                   s_context.entity.c_str(), name, s_context.state.c_str());
    }
    return out.Get() != nullptr;
}

bool LoadStateAnim(IMesh* mesh, KSL::RCPtr<IRenderAnim>& out, const char* name)
{
    // Cleared first, so an early return cannot leave an earlier animation behind.
    out = nullptr;
    const char* extension = Extension(name);
    if (!extension) {
        KSL_PRINTF(g_catEntityPrecacheDbg, "Entity '%s': animation name '%s' for state '%s' has no extention!",
                   s_context.entity.c_str(), name, s_context.state.c_str());
        return false;
    }
    if (strcasecmp(extension, "skanm") == 0) {
        out = GetSkinMeshAnim(name);
    } else if (strcasecmp(extension, "vanm") == 0) {
        out = GetVertexMeshAnim(mesh, name);
    } else if (strcasecmp(extension, "gr2") == 0) {
        out = GetGrannyAnim(name);
    } else {
        KSL_PRINTF(g_catEntityPrecacheDbg, "Entity '%s': animation file '%s' for state '%s' has unknown extension!",
                   s_context.entity.c_str(), name, s_context.state.c_str());
        return false;
    }
    // Without a mesh there is nothing to compare and the animation is accepted. On a mismatch out
    // still holds the animation, so the caller must go by the result and not by the pointer.
    if (out && mesh && !out->IsCompatible(mesh)) {
        KSL_PRINTF(g_catEntityPrecacheDbg, "Entity '%s': animation '%s' don't match its mesh!",
                   s_context.entity.c_str(), name);
        return false;
    }
    return out.Get() != nullptr;
}

// Fills data in place and stops at the first step that fails, leaving it partly filled;
// BuildLocked then discards the record. The rows must already exist, as NewRenderData makes them.
bool BuildStateRenderData(StateRenderData& data, KGE::Entity* entity, int32_t stateIndex, bool idle)
{
    if (!entity->GetState(true, stateIndex))
        return false;
    // The rows may come from the state's owner and the names from the entity. With 3 rows and 2
    // levels of detail, rows 0 and 1 are filled and row 2 stays without a mesh.
    const int32_t rows = std::min(int32_t(data.rows.size()), int32_t(entity->GetLODCount(stateIndex)));
    for (int32_t row = 0; row < rows; ++row) {
        std::vector<StateRenderData::MaterialEntry>& entries = data.rows[size_t(row)].materials;
        // The list gets its full size before the quanta receive pointers into it, since growing it
        // later would move the entries. Materials go first, so a missing one fails the state
        // before any mesh is loaded.
        entries.assign(size_t(entity->GetLODMaterialCount(stateIndex, row)), {});
        for (int32_t i = 0; i < int32_t(entries.size()); ++i) {
            entries[size_t(i)].slot = entity->GetLODMaterialId(stateIndex, row, i);
            if (!SubmitPrecacheQuant(new MaterialPrecacheQuant(entity->GetLODMaterialName(stateIndex, row, i),
                                                               &entries[size_t(i)].material, entity)))
                return false;
        }
    }
    for (int32_t row = 0; row < rows; ++row)
        if (const char* mesh = entity->GetLODMeshName(stateIndex, row);
            *mesh && !SubmitPrecacheQuant(new MeshPrecacheQuant(mesh, &data, row, idle)))
            return false;
    // Default shaders need both the row's mesh and its materials, hence a third pass.
    for (int32_t row = 0; row < rows; ++row)
        for (size_t entry = 0; entry < data.rows[size_t(row)].materials.size(); ++entry)
            if (!SubmitPrecacheQuant(new ShaderPrecacheQuant(&data, row, int32_t(entry))))
                return false;
    if (const char* anim = entity->GetAnimFile(stateIndex); anim && *anim) {
        // The animation is checked against the first level of detail only.
        KSL::RCPtr<IMesh> mesh = data.rows.empty() ? KSL::RCPtr<IMesh>() : data.rows[0].mesh;
        if (!SubmitPrecacheQuant(new AnimPrecacheQuant(anim, mesh, &data.anim)))
            return false;
    }
    return true;
}

// Makes one row with the error mesh and one material, plus the error animation when animated.
// Results of the loads are not checked, so the record is returned even if its mesh or material is
// missing. The caller owns it until it is published.
StateRenderData* BuildErrorRenderData(bool animated)
{
    auto* data = new StateRenderData();
    data->rows.resize(1);
    StateRenderData::Row& row = data->rows[0];
    LoadStateMesh(animated ? kErrorAnimatedMesh : kErrorStaticMesh, row.mesh, 1, false);
    if (row.materials.empty())
        row.materials.resize(1);
    for (size_t i = 0; i < row.materials.size(); ++i) {
        Material* material = g_pMaterialManager ? g_pMaterialManager->FindMaterial(animated ? kErrorAnimatedMaterial
                                                                                            : kErrorStaticMaterial)
                                                : nullptr;
        if (material)
            material->textureRequestScale = 1.0f;
        row.materials[i].material = material;
        SubmitPrecacheQuant(new ShaderPrecacheQuant(data, 0, int32_t(i)));
    }
    if (animated)
        LoadStateAnim(row.mesh.Get(), data->anim, kErrorAnimation);
    data->error = true;
    return data;
}

namespace {

// Builds what the state's records lack, under the build lock. The data made here is published once
// the answer is known, so a thread that draws never sees data that the checks below replace.
StateRenderData* BuildLocked(KGE::Entity* entity, int32_t stateIndex, bool report)
{
    // Another thread may have built the state while this one waited for the lock.
    if (StateRenderData* answer = PublishedAnswer(*entity, stateIndex))
        return answer;
    StateRenderData* own = DataOf(entity->GetStateRenderData(true, stateIndex));
    StateRenderData* resolved = DataOf(entity->GetStateRenderData(false, stateIndex));
    std::unique_ptr<StateRenderData> newOwn, newResolved;
    // Gives the own record in a form that may be changed: data made in this call is used directly,
    // published data is copied once first. It needs own to be set, and moves own to the copy.
    auto ownToChange = [&]() -> StateRenderData& {
        if (!newOwn) {
            newOwn = Revision(*own);
            own = newOwn.get();
        }
        return *newOwn;
    };
    // Resolved before own: a reader that finds the new own data finds the resolved data it goes with.
    auto publishNew = [&] {
        if (newResolved)
            Publish(*entity, false, stateIndex, newResolved.release());
        if (newOwn)
            Publish(*entity, true, stateIndex, newOwn.release());
    };
    // Both records exist but their animations differ, or PublishedAnswer would have returned one.
    // Only the animation has to be carried over, and nothing is loaded.
    if (own && resolved) {
        ownToChange().anim = resolved->anim;
        publishNew();
        return own;
    }

    CollectEntityProperties();
    s_context.entity = entity->name.c_str();
    s_context.state = StateDataName(*entity->GetState(true, stateIndex)).c_str();
    const bool idle = stateIndex == KGE::g_EntityTables.idleState;

    // Stays true when the own record was already published, so built implies that own is not null
    // further down.
    bool built = true;
    if (!own) {
        newOwn.reset(NewRenderData(*entity, stateIndex));
        built = BuildStateRenderData(*newOwn, entity, stateIndex, idle);
        if (!built)
            newOwn.reset();
        own = newOwn.get();
    }
    const bool inherited = entity->IsStateInherited(stateIndex);
    // Skipped when the own record failed, since the state then ends in error data anyway.
    if (!resolved && inherited && own) {
        newResolved.reset(NewRenderData(StateOwner(*entity, stateIndex), stateIndex));
        if (!BuildStateRenderData(*newResolved, entity, stateIndex, idle))
            newResolved.reset();
        resolved = newResolved.get();
        // Taking the resolved animation makes the two pointers equal, which PublishedAnswer
        // requires before it returns own.
        if (resolved)
            ownToChange().anim = resolved->anim;
    } else if (!inherited) {
        resolved = own;
    }

    bool animatedMeshWithoutAnimation = false;
    // An inherited state is judged by the resolved animation, any other by its own. Names starting
    // with an underscore are exempt: for "_x" rfind gives 0 and the test fails. The unnamed state
    // appears here as "default" and is not exempt.
    if (own && !own->rows.empty() && own->rows[0].mesh && !own->rows[0].mesh->IsStatic() &&
        !((!inherited && own->anim) || (resolved && resolved->anim)) && s_context.state.rfind('_', 0) != 0) {
        if (report)
            KSL_PRINTF(KSL::g_catDebug, "State '%s'/'%s' has no animation and use animated mesh - %sINHERITED!",
                       s_context.entity.c_str(), s_context.state.c_str(), inherited ? "" : "NOT ");
        animatedMeshWithoutAnimation = true;
    }
    if (built && !animatedMeshWithoutAnimation) {
        // A first row without a mesh counts as static here, so an animation alone is dropped too.
        const bool staticMesh = !own->rows.empty() && (!own->rows[0].mesh || own->rows[0].mesh->IsStatic());
        if (staticMesh && (own->anim || (resolved && resolved->anim))) {
            if (report)
                KSL_PRINTF(g_catEntityPrecacheDbg, "State '%s'/'%s' has static mesh AND animation!!!\n",
                           s_context.entity.c_str(), s_context.state.c_str());
            // The animation is removed from both records. Clearing only one would leave the
            // pointers unequal, and the next request would copy the animation back.
            ownToChange().anim = nullptr;
            if (inherited && resolved && resolved->anim) {
                if (!newResolved)
                    newResolved = Revision(*resolved);
                newResolved->anim = nullptr;
            }
        }
        publishNew();
        return own;
    }

    const char* animFile = entity->GetAnimFile(stateIndex);
    const bool animated = (animFile && *animFile) || animatedMeshWithoutAnimation;
    StateRenderData* error = BuildErrorRenderData(animated);
    if (inherited) {
        // Stored on the parent, where it takes the place of the resolved data built above.
        error->shared = true;
        KGE::Entity* parent = entity->GetInheritParent(stateIndex);
        KGE::Entity& holder = parent ? *parent : *entity;
        // If the parent's own record is what this entity resolves to, the error data goes into
        // that very slot, so the resolved data built above is dropped instead of being published
        // first.
        if (holder.GetState(true, stateIndex) == entity->GetState(false, stateIndex))
            newResolved.reset();
        if (newResolved)
            Publish(*entity, false, stateIndex, newResolved.release());
        Publish(holder, true, stateIndex, error);
        // After an animated mesh without animation the own record is still good and is kept; after
        // a failed build newOwn is null and the slot is left alone.
        if (newOwn)
            Publish(*entity, true, stateIndex, newOwn.release());
    } else {
        // Own data built in this call is freed on return, since only the error data is published.
        Publish(*entity, true, stateIndex, error);
    }
    return error;
}

} // namespace

// Answers the state's data, building it on the calling thread if needed; null means a bad index or
// a state without records. A failed build answers error data, not null. The flag report silences
// only the two mesh and animation mismatch messages of BuildLocked.
StateRenderData* GetStateRenderData(KGE::Entity* entity, int32_t stateIndex, bool report)
{
    if (!entity || stateIndex < 0 || stateIndex >= KGE::g_EntityTables.stateCount)
        return nullptr;
    if (!entity->GetState(true, stateIndex) || !entity->GetState(false, stateIndex))
        return nullptr;
    if (StateRenderData* answer = PublishedAnswer(*entity, stateIndex))
        return answer;
    KSL::ScopedLock lock(BuildLock());
    return BuildLocked(entity, stateIndex, report);
}

bool IsStateRenderDataReady(int32_t stateIndex, KGE::Entity* entity)
{
    if (!entity)
        return false;
    // Remembers one state per entity, so repeated questions about the same state skip the two
    // lookups. Nothing is built here.
    if (stateIndex == entity->readyState.load(std::memory_order_relaxed))
        return true;
    if (!entity->GetStateRenderData(true, stateIndex) || !entity->GetStateRenderData(false, stateIndex))
        return false;
    entity->readyState.store(stateIndex, std::memory_order_relaxed);
    return true;
}

bool IsErrorStateRenderData(int32_t stateIndex, KGE::Entity* entity)
{
    if (!entity || !entity->HasState(stateIndex))
        return false;
    // Held until the flag has been read, so no other thread can release the data in between. The
    // question itself may build the state.
    KSL::ScopedLock lock(BuildLock());
    const StateRenderData* data = GetStateRenderData(entity, stateIndex, false);
    return data && data->error;
}

StateMeshCounts GetStateMeshCounts(KGE::Entity* entity, int32_t stateIndex)
{
    KSL::ScopedLock lock(BuildLock());
    // Counts cover the first level of detail only, and are empty when it has no mesh.
    const StateRenderData* data = GetStateRenderData(entity, stateIndex, false);
    if (!data || data->rows.empty() || !data->rows[0].mesh)
        return {};
    IMesh& mesh = *data->rows[0].mesh;
    return {mesh.GetTriangleCount(), mesh.GetVertexCount()};
}

// Drops the resolved data of a state so that the next request builds it again. The own record of
// an inherited state stays and later takes over the new animation. Retired data is freed here, so
// it may be called only when no drawing thread can still hold any.
void ReleaseStateRenderData(KGE::Entity* entity, int32_t stateIndex, bool releaseResources)
{
    if (!entity || !entity->HasState(stateIndex))
        return;
    KSL::ScopedLock lock(BuildLock());
    s_retired.clear();
    StateRenderData* data = DataOf(entity->GetStateRenderData(false, stateIndex));
    if (!data)
        return;
    if (releaseResources) {
        for (StateRenderData::Row& row : data->rows) {
            if (!row.mesh)
                continue;
            // Granny meshes give up mesh and animation in one call. Skinned and vertex-animated
            // ones release the animation first, then fall through to forget the mesh like the
            // remaining types.
            switch (row.mesh->GetType()) {
            case kMeshGranny: ReleaseGrannyResources(row.mesh, data->anim); break;
            case kMeshSkinned:
            case kMeshVertexAnimated: ReleaseAnim(data->anim); [[fallthrough]];
            default: ForgetMesh(row.mesh); break;
            }
        }
    }
    entity->SetStateRenderData(false, stateIndex, nullptr);
}

Material* RecordForDefaultShader(Material* material)
{
    KSL::ScopedLock lock(BuildLock());
    // A material not yet published can take its default shader directly, as no drawing thread has
    // seen it through state data.
    if (!material || material->HasEffect() || !s_publishedMaterials.count(material))
        return material;
    // One copy serves every later request for the same material. Render data keeps raw pointers to
    // these copies, so they are held by pointer and do not move when the map grows.
    std::unique_ptr<Material>& own = s_ownShaderRecords[material];
    if (!own) {
        own = std::make_unique<Material>(*material);
        own->textureRequestScale = material->textureRequestScale.load();
    }
    return own.get();
}

void ReleaseAllStateRenderData()
{
    RenderTrace::Step("ReleaseAllStateRenderData");
    KSL::ScopedLock lock(BuildLock());
    s_retired.clear();
    for (auto& [name, entity] : KGE::g_EntityTables.entities) {
        // With no named states and no idle state there is no index to walk, so the first state's
        // data is deleted directly.
        if (entity->stateMap.empty() && KGE::g_EntityTables.idleState == -1) {
            if (!entity->states.empty())
                delete entity->states[0].renderData.Exchange(nullptr);
            continue;
        }
        // The own records of inherited states hold data too, and no mesh may outlive the device.
        for (int32_t index = entity->NextStateIndex(-1); index >= 0; index = entity->NextStateIndex(index)) {
            entity->SetStateRenderData(false, index, nullptr);
            entity->SetStateRenderData(true, index, nullptr);
        }
    }
    // Cleared after the render data, whose material entries may point at these records.
    s_ownShaderRecords.clear();
    s_publishedMaterials.clear();
}

} // namespace KR
