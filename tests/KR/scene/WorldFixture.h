#pragma once
// A small world of the test's own for an engine: files written into the working folder's file
// system (the sample's effects among them), material sets loaded into the engine, entities,
// classes and game objects on a map the engine's terrain walks, and the allocator game render
// objects come from. WorldTest puts it beside an engine on the null back end.
#include "EngineFixture.h"

#include "KGE/lua/luaHeaders.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KR/dev/SampleShaders.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "mtlsetWriter.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace krtest {

// The map of the test's objects, in the order they were made; it answers only what the object
// pass asks. It has no area of its own: every object stands outside it, where the object pass finds
// it without visible terrain.
class ObjectMap final : public KGE::IMap {
public:
    const char* Persist(KSL::IPersistStream*) override { return nullptr; }
    uint32_t GetClassTag() override { return 0; }
    void Init(const KSL::Point&, int) override {}
    KSL::Point GetSize() override { return {0, 0}; }
    void EnumArea(const KGE::IMapArea&, KGE::IMapEnum&) override {}
    void EnumLine(const KSL::Point&, const KSL::Point&, int32_t, KGE::IMapEnum&) override {}
    void EnumCircle(const KSL::Point&, int32_t, KGE::IMapEnum&) override {}
    void EnumBox(const KSL::Box&, KGE::IMapEnum&) override {}
    void EnumAll(KGE::IMapEnum& enumerator) override
    {
        const uint32_t required = enumerator.GetRequiredFlags();
        for (KGE::GameObject* object : objects)
            if ((object->enumFlags & required) == required && enumerator.OnObject(object) == KGE::IMapEnum::kStop)
                return;
    }
    void EnumDetached(KGE::IMapEnum&) override {}
    void EnumOutsideBox(const KSL::Box&, KGE::IMapEnum&) override {}
    void EnumOutside(KGE::IMapEnum&) override {}
    void CollectArea(const KGE::IMapArea&, KGE::ObjectVector&, uint32_t, uint32_t) override {}
    void CollectLine(const KSL::Point&, const KSL::Point&, int32_t, KGE::ObjectVector&, uint32_t, uint32_t) override {}
    void CollectBox(const KSL::Box& box, KGE::ObjectVector& out, uint32_t required, uint32_t any) override
    {
        for (KGE::GameObject* object : objects)
            if (Passes(*object, required, any) && object->pos.x >= box.min.x && object->pos.x < box.max.x &&
                object->pos.y >= box.min.y && object->pos.y < box.max.y)
                out.push_back(object);
    }
    void CollectCircle(const KSL::Point&, int32_t, KGE::ObjectVector&, uint32_t, uint32_t) override {}
    void CollectAll(KGE::ObjectVector&, uint32_t, uint32_t) override {}
    void CollectDetached(KGE::ObjectVector&, uint32_t, uint32_t) override {}
    void CollectOutside(KGE::ObjectVector& out, uint32_t required, uint32_t any) override
    {
        const KSL::Point size = GetSize();
        for (KGE::GameObject* object : objects)
            if (Passes(*object, required, any) &&
                (object->pos.x < 0 || object->pos.y < 0 || object->pos.x >= size.x || object->pos.y >= size.y))
                out.push_back(object);
    }
    void MoveObject(KGE::GameObject*, const KSL::Point&) override {}
    void DetachObject(KGE::GameObject*) override {}
    void ForgetObject(KGE::GameObject*) override {}
    void OnEnumFlagsSet(KGE::GameObject*, uint32_t) override {}
    void OnEnumFlagsCleared(KGE::GameObject*, uint32_t) override {}
    void QueueObject(KGE::GameObject*) override {}
    void ProcessQueue() override {}
    bool TakeMinimapDirtyBox(KSL::Box&) override { return false; }
    void AddMinimapDirty(const KSL::Point&) override {}
    bool TakeBillboardDirtyBox(KSL::Box& out) override
    {
        if (!billboardDirty)
            return false;
        out = *billboardDirty;
        billboardDirty.reset();
        return true;
    }
    void AddBillboardDirty(const KSL::Point& point) override
    {
        if (billboardDirty)
            billboardDirty->AddPoint(point);
        else
            billboardDirty = KSL::Box::FromPoint(point);
    }

    std::vector<KGE::GameObject*> objects;
    std::optional<KSL::Box> billboardDirty;

private:
    static bool Passes(const KGE::GameObject& object, uint32_t required, uint32_t any)
    {
        return (object.enumFlags & required) == required && (object.enumFlags & any) != 0;
    }
};

class World {
public:
    static constexpr uint32_t kObjects = 2048;

    // A file-system root in the working folder with the sample's effects, and the allocator.
    void StartWorld(KR::Engine* engineToFill)
    {
        world = engineToFill;
        KSL::RCPtr<KSL::IFileSystem> root;
        ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
        KSL::FS::SetRoot(root);
        CopySampleShaders();
        std::filesystem::remove_all("world");
        KGE::g_EntityTables = KGE::EntityTables();
        KGE::g_EntityTables.stateCount = 4;
        KGE::g_EntityTables.idleState = 0;
        objectStorage.resize(64 * KR::GameRenderObj::BlockSize());
        KR::GameRenderObj::InitAllocator(64, objectStorage.data());
        gameObjectStorage.resize(size_t(kObjects) * KGE::kGameObjectBlockSize);
        extensionStorage.resize(size_t(kObjects) * KGE::kGameObjectExBlockSize);
        KGE::CreateGameObjectAllocators(kObjects, gameObjectStorage.data(), kObjects, extensionStorage.data());
    }
    // Before the engine stops: the objects go, and their render objects to the engine's collector.
    void DropObjects()
    {
        for (KGE::GameObject* object : objects)
            delete object;
        objects.clear();
        map.objects.clear();
    }
    // After the engine stopped.
    void StopWorld()
    {
        KGE::ReleaseGameObjectAllocators();
        KR::GameRenderObj::DoneAllocator();
        KGE::g_EntityTables = KGE::EntityTables();
        KSL::FS::Shutdown();
    }

    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A material set of its own, loaded into the engine's manager.
    void AddMaterials(const std::vector<mtlset::StoredMaterial>& materials)
    {
        mtlset::SetWriter writer;
        for (const mtlset::StoredMaterial& material : materials)
            writer.Add(material);
        const mtlset::SetFiles files = writer.Build();
        const std::string index = "Materials/set" + std::to_string(++sets) + ".mtlbin";
        WriteFile(index, files.index);
        WriteFile(index + ".materials", files.records);
        WriteFile(index + ".strings", files.strings);
        ASSERT_EQ(world->m_pMaterials->LoadSet(index.c_str()), nullptr);
    }
    // A state of one level of detail; `material` names the material of its slot "diffuse".
    static KGE::Entity::State State(const char* mesh, const char* material, const char* anim = "",
                                    const char* dataName = "")
    {
        KGE::Entity::State state;
        state.name = KSL::StrID(dataName);
        state.lods.resize(1);
        state.lods[0].mesh = mesh;
        if (material) {
            KGE::Entity::State::MtlPair pair;
            pair.id = KSL::StrID("diffuse");
            pair.file = material;
            state.lods[0].materials.push_back(pair);
        }
        state.anim = anim;
        return state;
    }
    // An entity entered in the global tables; its states by index as given (index 0 the idle one).
    KGE::Entity& MakeEntity(const char* name, std::vector<KGE::Entity::State> states)
    {
        auto entity = std::make_unique<KGE::Entity>();
        entity->name = KSL::StrID(name);
        entity->stateMap.assign(size_t(KGE::g_EntityTables.stateCount), 0);
        for (size_t i = 0; i < states.size(); ++i) {
            entity->states.push_back(std::move(states[i]));
            entity->stateMap[i] = int32_t(i + 1);
        }
        KGE::g_EntityTables.entities[entity->name] = entity.get();
        KGE::g_EntityTables.loadOrder.push_back(entity->name);
        entities.push_back(std::move(entity));
        return *entities.back();
    }
    KGE::ClassInfo& MakeClass(const char* name, KGE::Entity* entity, int32_t radius = 100)
    {
        auto info = std::make_unique<KGE::ClassInfo>();
        info->name = KSL::StrID(name);
        info->entity = entity;
        info->radius = radius;
        classes.push_back(std::move(info));
        return *classes.back();
    }
    // A shown object of the class, entered on the map.
    KGE::GameObject& MakeObject(KGE::ClassInfo& info, KSL::Point position)
    {
        auto* object = new KGE::GameObject();
        object->classInfo = &info;
        object->pos = position;
        object->enumFlags = KGE::efVisible;
        object->state = int16_t(KGE::g_EntityTables.idleState);
        // No handle manager issues these: a handle of its own gives each its own script reference.
        object->handle = static_cast<KGE::Handle>((objects.size() + 1) << 8);
        map.objects.push_back(object);
        objects.push_back(object);
        return *object;
    }
    static KGE::GameObjectEx& ExOf(KGE::GameObject& object) { return *object.GetEx(); }
    // Makes the table on top of the script stack the object's script table, and pops it.
    static void TakeScriptTable(lua_State* L, KGE::GameObject& object)
    {
        lua_getfield(L, LUA_REGISTRYINDEX, "__cobjectToCObject");
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, LUA_REGISTRYINDEX, "__cobjectToCObject");
        }
        lua_pushlightuserdata(L, const_cast<void*>(KGE::ScriptReferenceTo(&object)));
        lua_pushvalue(L, -3);
        lua_rawset(L, -3);
        lua_pop(L, 2);
    }

    KR::Engine* world = nullptr;
    ObjectMap map;
    std::vector<std::unique_ptr<KGE::Entity>> entities;
    std::vector<std::unique_ptr<KGE::ClassInfo>> classes;
    std::vector<KGE::GameObject*> objects;
    std::vector<uint8_t> objectStorage;
    std::vector<uint8_t> gameObjectStorage, extensionStorage;
    int sets = 0;
};

} // namespace krtest

class WorldTest : public EngineTest, public krtest::World {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        StartWorld(engine);
    }
    void TearDown() override
    {
        DropObjects();
        EngineTest::TearDown();
        StopWorld();
    }
};
