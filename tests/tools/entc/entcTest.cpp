// The entity compiler: descriptions in, a pack the engine reads out.
#include "entcCompile.h"

#include "KGE/obj/objEntity.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsNativeFS.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class EntcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::FreshFolder("entc");
        base = "scratch/entc/";
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        table->Mount(native, "");
        KSL::FS::SetRoot(table);
    }
    void TearDown() override
    {
        KGE::FreeAllEntities();
        KSL::FS::Shutdown();
    }
    std::filesystem::path folder;
    std::string base;
};

TEST_F(EntcTest, DescriptionsBecomeAPackTheEngineReads)
{
    std::ofstream(folder / "Hut.ent.xml") << "<entity><state id=\"idle\"/><state id=\"burn\"/></entity>";
    std::ofstream(folder / "Tree.ent.xml") << "<entity><state id=\"idle\"><attach name=\"Top\"/></state></entity>";
    const entc::Result result = entc::Compile({base + "Hut.ent.xml", base + "Tree.ent.xml"});
    ASSERT_TRUE(result.errors.empty());
    ASSERT_FALSE(result.pack.empty());
    EXPECT_TRUE(KGE::g_EntityTables.entities.empty()); // the compiler keeps nothing loaded

    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 64);
    block->SetSize(static_cast<uint32_t>(result.pack.size()));
    block->Write(0, result.pack.data(), static_cast<uint32_t>(result.pack.size()));
    ASSERT_EQ(KGE::LoadEntitiesFromStream(block), nullptr);
    EXPECT_NE(KGE::FindEntity(KSL::StrID("Hut")), nullptr);
    EXPECT_NE(KGE::FindEntity(KSL::StrID("Tree")), nullptr);
    EXPECT_EQ(KGE::Entity::StateIndex(KSL::StrID("idle")), 0);
    EXPECT_TRUE(KGE::FindEntity(KSL::StrID("Hut"))->HasState(KGE::Entity::StateIndex(KSL::StrID("burn"))));
}

TEST_F(EntcTest, AMissingDescriptionWritesNoPack)
{
    const entc::Result result = entc::Compile({base + "Nothing.ent.xml"});
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_TRUE(result.pack.empty());
}

} // namespace
