// Entity state render data: built on first use by extension, shared, inherited, checked against
// its animation, replaced by the error model, released; and precached at late initialisation.
#include "WorldFixture.h"

#include "KR/dev/GrannyModels.h"
#include "KR/dev/MeshFiles.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/scene/entity/krEnginePrecache.h"
#include "KR/scene/entity/krEntity.h"
#include "KR/dev/meshes/krMeshCache.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/scene/engine/krRenderEngine.h"
#include "support/LogCapture.h"

#include <atomic>
#include <thread>

namespace {

class EntityRenderData : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        WriteFile("world/box.smsh", meshtest::StaticFile(1, meshtest::kTriangle1, {0, 1, 2}).bytes);
        WriteFile("world/unit.skmsh", meshtest::SkinMeshFile().bytes);
        WriteFile("world/unit.skanm", meshtest::SkinAnimFile().bytes);
        mtlset::StoredMaterial material;
        material.name = "world/box.mtl";
        material.effect = "shaders/KR/ErrorShader.fx";
        AddMaterials({material});
    }

    KGE::Entity& AnimatedParent()
    {
        return MakeEntity("parent", {State("world/unit.skmsh", "world/box.mtl", "world/unit.skanm")});
    }
    // A child that inherits the parent's state with a mesh record of its own.
    KGE::Entity& InheritingChild(KGE::Entity& parent, const char* ownMesh)
    {
        KGE::Entity& child = MakeEntity("child", {});
        child.stateMap[0] = -1;
        child.inherits[0].parent = &parent;
        child.inherits[0].meshState = std::make_unique<KGE::Entity::State>(State(ownMesh, "world/box.mtl"));
        return child;
    }
};

} // namespace

TEST_F(EntityRenderData, StateDataIsBuiltOnceAndSharedByItsObjects)
{
    KGE::Entity& entity = MakeEntity("box", {State("world/box.smsh", "world/box.mtl")});
    EXPECT_FALSE(KR::IsStateRenderDataReady(0, &entity));
    KR::StateRenderData* data = KR::GetStateRenderData(&entity, 0, true);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->error);
    ASSERT_EQ(data->rows.size(), 1u);
    ASSERT_TRUE(data->rows[0].mesh);
    EXPECT_TRUE(data->rows[0].mesh->IsStatic());
    ASSERT_EQ(data->rows[0].materials.size(), 1u);
    EXPECT_EQ(data->rows[0].materials[0].slot, KSL::StrID("diffuse"));
    EXPECT_EQ(data->rows[0].materials[0].material, engine->m_pMaterials->FindMaterial("world/box.mtl"));
    EXPECT_EQ(KR::GetStateRenderData(&entity, 0, true), data);
    EXPECT_TRUE(KR::IsStateRenderDataReady(0, &entity));
    EXPECT_FALSE(KR::IsErrorStateRenderData(0, &entity));
    EXPECT_EQ(KR::GetStateRenderData(&entity, 1, true), nullptr) << "a state the entity lacks";
    EXPECT_EQ(KR::GetStateRenderData(&entity, 9, true), nullptr) << "past the global state count";

    // A reload of the entity's files gives its mesh back to the cache, which lets go of it since no
    // one else holds it.
    const size_t cached = KR::StaticMeshFactory::GetCache()->GetCount();
    KR::GetRenderEngine().ReleaseStateRenderData(entity, 0, true);
    EXPECT_EQ(entity.GetStateRenderData(true, 0), nullptr);
    EXPECT_EQ(KR::StaticMeshFactory::GetCache()->GetCount(), cached - 1);
}

TEST_F(EntityRenderData, AnimationMustMatchTheKindOfMesh)
{
    testsupport::LogCapture log("entity-animation");
    KGE::Entity& entity = MakeEntity("unit", {State("world/unit.skmsh", "world/box.mtl"),
                                              State("world/unit.skmsh", "world/box.mtl", "", "_pose"),
                                              State("", "world/box.mtl", "world/unit.skanm"),
                                              State("world/unit.skmsh", "world/box.mtl", "world/unit.skanm")});
    KR::StateRenderData* noAnimation = KR::GetStateRenderData(&entity, 0, true);
    ASSERT_NE(noAnimation, nullptr);
    EXPECT_TRUE(noAnimation->error) << "an animated mesh without animation shows the error model";
    EXPECT_NE(log.Text().find("State 'unit'/'default' has no animation and use animated mesh - NOT INHERITED!"),
              std::string::npos);
    EXPECT_FALSE(KR::GetStateRenderData(&entity, 1, true)->error) << "a data name starting with _ may";

    // Own static meshes refuse a skeletal animation outright; a level without a mesh keeps the
    // state but not its animation.
    KR::StateRenderData* withoutMesh = KR::GetStateRenderData(&entity, 2, true);
    EXPECT_FALSE(withoutMesh->error);
    EXPECT_FALSE(withoutMesh->anim);
    EXPECT_NE(log.Text().find("State 'unit'/'default' has static mesh AND animation!!!"), std::string::npos);

    KR::StateRenderData* animated = KR::GetStateRenderData(&entity, 3, true);
    EXPECT_FALSE(animated->error);
    EXPECT_TRUE(animated->anim);
    EXPECT_TRUE(KR::IsErrorStateRenderData(0, &entity));
    EXPECT_FALSE(KR::IsErrorStateRenderData(3, &entity));
}

TEST_F(EntityRenderData, BrokenFilesFallBackToTheErrorModel)
{
    testsupport::LogCapture log("entity-broken");
    KGE::Entity& entity =
        MakeEntity("broken", {State("world/box", "world/box.mtl"), State("world/box.obj", "world/box.mtl"),
                              State("world/box.smsh", "world/missing.mtl")});
    for (int32_t state : {0, 1, 2})
        EXPECT_TRUE(KR::GetStateRenderData(&entity, state, true)->error) << state;
    const std::string text = log.Text();
    EXPECT_NE(text.find("Entity 'broken': mesh file 'world/box' for state 'default' has no extension!"),
              std::string::npos);
    EXPECT_NE(text.find("Entity 'broken': mesh file 'world/box.obj' for state 'default' has unknown extension!"),
              std::string::npos);
}

TEST_F(EntityRenderData, InheritedStateBuildsBothRecordsAndTakesTheParentsAnimation)
{
    KGE::Entity& parent = AnimatedParent();
    KGE::Entity& child = InheritingChild(parent, "world/unit.skmsh");
    KR::StateRenderData* data = KR::GetStateRenderData(&child, 0, true);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->error);
    KR::StateRenderData* parentData = static_cast<KR::StateRenderData*>(parent.GetStateRenderData(true, 0));
    ASSERT_NE(parentData, nullptr);
    EXPECT_NE(parentData, data);
    EXPECT_TRUE(data->anim);
    EXPECT_EQ(data->anim.Get(), parentData->anim.Get());
    EXPECT_TRUE(KR::IsStateRenderDataReady(0, &child));
}

// Threads that draw read answered data without a lock, so it is never changed in place: a child
// whose own level has no mesh drops the animation of the parent's data too, which the parent then
// answers with a new record, while the record it answered before stays as it was until render data
// is released.
TEST_F(EntityRenderData, AnsweredDataStaysAsItWasWhenAChildDropsTheParentsAnimation)
{
    KGE::Entity& parent = AnimatedParent();
    KGE::Entity& child = InheritingChild(parent, "");
    KR::StateRenderData* parentBefore = KR::GetStateRenderData(&parent, 0, true);
    ASSERT_NE(parentBefore, nullptr);
    const KSL::RCPtr<KR::IRenderAnim> anim = parentBefore->anim;
    ASSERT_TRUE(anim);

    KR::StateRenderData* childData = KR::GetStateRenderData(&child, 0, true);
    ASSERT_NE(childData, nullptr);
    EXPECT_FALSE(childData->error);
    EXPECT_FALSE(childData->anim);
    KR::StateRenderData* parentAfter = KR::GetStateRenderData(&parent, 0, true);
    ASSERT_NE(parentAfter, nullptr);
    EXPECT_NE(parentAfter, parentBefore);
    EXPECT_FALSE(parentAfter->anim);
    EXPECT_EQ(parentAfter->rows[0].mesh.Get(), parentBefore->rows[0].mesh.Get());
    EXPECT_EQ(parentBefore->anim.Get(), anim.Get()) << "the record answered before is unchanged";
    EXPECT_EQ(KR::GetStateRenderData(&child, 0, true), childData) << "answered again without building";
}

TEST_F(EntityRenderData, PrecachingBuildsOnlyStatesWhoseGrannyFilesAreInMemory)
{
    MakeEntity("own", {State("world/box.smsh", "world/box.mtl")});
    // A state inherited without a mesh record of its own has nothing to make ready.
    KGE::Entity& parent = AnimatedParent();
    KGE::Entity& child = MakeEntity("child", {});
    child.stateMap[0] = -1;
    child.inherits[0].parent = &parent;
    KR::Entity::PrecacheAllLoadData();
    EXPECT_EQ(KGE::FindEntity(KSL::StrID("own"))->GetStateRenderData(true, 0), nullptr)
        << "own mesh formats wait for their first use";
    EXPECT_EQ(child.GetStateRenderData(true, 0), nullptr);
}

TEST_F(EntityRenderData, MaterialWithoutEntityKeepsTheFullTextureRequest)
{
    KR::Material* material = engine->m_pMaterials->FindMaterial("world/box.mtl");
    ASSERT_NE(material, nullptr);
    material->textureRequestScale = 0.25f;
    KR::Material* found = nullptr;
    EXPECT_TRUE(KR::SubmitPrecacheQuant(new KR::MaterialPrecacheQuant("world/box.mtl", &found, nullptr)));
    EXPECT_EQ(found, material);
    EXPECT_FLOAT_EQ(material->textureRequestScale, 1.0f);
    KGE::Entity& entity = MakeEntity("far", {});
    entity.textureRequest = 500;
    EXPECT_TRUE(KR::SubmitPrecacheQuant(new KR::MaterialPrecacheQuant("world/box.mtl", &found, &entity)));
    EXPECT_FLOAT_EQ(material->textureRequestScale, 0.5f);
}

// A material without an effect that a state with a static mesh has published is read by the threads
// that draw that state's objects: a model state built later with the same material gets its default
// shader on a record of its own, and the published record stays as its readers know it.
TEST_F(EntityRenderData, AModelsDefaultShaderLeavesAMaterialOthersDrawWithUnchanged)
{
    WriteFile("world/rock.gr2", plat::MdlWriteImage(grannytest::ModelFile({grannytest::RigidTriangle()},
                                                                           {grannytest::Material(0, 0, 0)})));
    mtlset::StoredMaterial plain, fresh;
    plain.name = "world/plain.mtl";
    fresh.name = "world/fresh.mtl";
    AddMaterials({plain, fresh});
    KGE::Entity& pebble = MakeEntity("pebble", {State("world/rock.gr2", "world/fresh.mtl")});
    KR::Material* first = engine->m_pMaterials->FindMaterial("world/fresh.mtl");
    EXPECT_EQ(KR::GetStateRenderData(&pebble, 0, true)->rows[0].materials[0].material, first);
    EXPECT_STREQ(first->key.effect.c_str(), "shaders/kr/MeshShader.fx") << "no one drew with it before";

    KR::Material* shared = engine->m_pMaterials->FindMaterial("world/plain.mtl");
    ASSERT_NE(shared, nullptr);
    ASSERT_FALSE(shared->HasEffect());
    KGE::Entity& box = MakeEntity("box", {State("world/box.smsh", "world/plain.mtl")});
    ASSERT_NE(KR::GetStateRenderData(&box, 0, true), nullptr);

    std::atomic<bool> done{false};
    std::thread drawing([&] {
        while (!done.load())
            shared->GetShader(0);
    });
    KGE::Entity& rock = MakeEntity("rock", {State("world/rock.gr2", "world/plain.mtl")});
    KR::StateRenderData* data = KR::GetStateRenderData(&rock, 0, true);
    done = true;
    drawing.join();

    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->error);
    const KR::Material* own = data->rows[0].materials[0].material;
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, shared);
    EXPECT_STREQ(own->key.effect.c_str(), "shaders/kr/MeshShader.fx");
    EXPECT_EQ(own->name, shared->name);
    EXPECT_FALSE(shared->HasEffect()) << "the record the box's objects read is unchanged";

    KGE::Entity& stone = MakeEntity("stone", {State("world/rock.gr2", "world/plain.mtl")});
    EXPECT_EQ(KR::GetStateRenderData(&stone, 0, true)->rows[0].materials[0].material, own)
        << "one record of its own for every model state that shares the material";
}
