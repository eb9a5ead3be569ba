// The entity compiler: descriptions in, a pack the engine reads out.
#include "entcCompile.h"

#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/entities/objEntityXml.h"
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

// A description that is missing or does not parse writes no pack; the error names the file and why,
// with the line of a syntax error, and the engine's log line for it says the same.
TEST_F(EntcTest, AMissingOrMalformedDescriptionWritesNoPackAndSaysWhy)
{
    std::ofstream(folder / "Well.ent.xml") << "<entity>\n  <state id=\"idle\">\n    <mesh file=\"well.smsh\">\n  </state>\n</entity>";
    const struct {
        const char* file;
        const char* error;
    } cases[] = {{"Nothing.ent.xml", "Nothing.ent.xml: no such file"}, {"Well.ent.xml", "Well.ent.xml: line 4: mismatched tag"}};
    for (const auto& k : cases) {
        const entc::Result result = entc::Compile({base + k.file});
        ASSERT_EQ(result.errors.size(), 1u) << k.file;
        EXPECT_EQ(result.errors[0], base + k.error);
        EXPECT_TRUE(result.pack.empty());
    }
    testsupport::LogCapture log("entc-log");
    KGE::Entity entity;
    KGE::LoadFromXml(entity, (base + "Well.ent.xml").c_str());
    EXPECT_NE(log.Text().find("Entity '" + base + "Well.ent.xml' can not be loaded! line 4: mismatched tag"),
              std::string::npos)
        << log.Text();
}

// A field the reader does not know, or a mesh reference that names no mesh description, would be
// lost without a word in the game: the compiler refuses the description and names the field and line.
TEST_F(EntcTest, UnknownFieldsAndDanglingMeshReferencesAreRefusedWithTheirLine)
{
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"<entity>\n<state id=\"idle\">\n<sortkey valeu=\"3\"/>\n</state>\n</entity>",
         "line 3: unknown attribute \"valeu\" of <sortkey>"},
        {"<entity>\n<wobble/>\n<state id=\"idle\"/>\n</entity>", "line 2: unknown element <wobble>"},
        {"<entity>\n<mesh_description id=\"hut\"/>\n<state id=\"idle\">\n<mesh_ref ref=\"hat\"/>\n</state>\n</entity>",
         "line 4: mesh_ref \"hat\" names no mesh_description of this file"},
        {"<entity>\n<inherit entity=\"Hut\" mesh_ref=\"roof\"/>\n<state id=\"idle\"/>\n</entity>",
         "line 2: mesh_ref \"roof\" names no mesh_description of this file"},
    };
    // The parent one of them inherits.
    std::ofstream(folder / "Hut.ent.xml") << "<entity><state id=\"idle\"/></entity>";
    for (const auto& k : cases) {
        std::ofstream(folder / "Broken.ent.xml") << k.body;
        const entc::Result result = entc::Compile({base + "Broken.ent.xml", base + "Hut.ent.xml"});
        ASSERT_EQ(result.errors.size(), 1u) << k.body;
        EXPECT_EQ(result.errors[0], base + "Broken.ent.xml: " + k.error);
        EXPECT_TRUE(result.pack.empty());
    }
    std::ofstream(folder / "Whole.ent.xml")
        << "<entity path=\"Entities/Whole\">\n<mesh_description id=\"hut\"><mesh file=\"hut.smsh\"/></mesh_description>\n"
           "<state id=\"idle\"><mesh_ref ref=\"hut\"/><sortkey value=\"3\"/></state>\n</entity>";
    EXPECT_TRUE(entc::Compile({base + "Whole.ent.xml"}).errors.empty());
}

// The game leaves out what an entity inherits through a cycle, from a parent nobody describes or past
// the third parent, and takes one of two descriptions of a name: the build names each, with its line.
TEST_F(EntcTest, InheritanceTheGameCannotFollowIsRefusedWithItsLine)
{
    const auto inheriting = [](std::initializer_list<const char*> parents) {
        std::string body = "<entity>\n";
        for (const char* parent : parents)
            body += std::string("<inherit entity=\"") + parent + "\"/>\n";
        return body + "<state id=\"idle\"/>\n</entity>";
    };
    std::filesystem::create_directories(folder / "other");
    std::ofstream(folder / "Hut.ent.xml") << "<entity><state id=\"idle\"/></entity>";
    std::ofstream(folder / "hut.ent.xml") << "<entity><state id=\"idle\"/></entity>";
    std::ofstream(folder / "other" / "Hut.ent.xml") << "<entity><state id=\"burn\"/></entity>";
    std::ofstream(folder / "Self.ent.xml") << inheriting({"Hut", "Self"});
    std::ofstream(folder / "Ping.ent.xml") << inheriting({"Pong"});
    std::ofstream(folder / "Pong.ent.xml") << inheriting({"Hut", "Ping"});
    std::ofstream(folder / "Orphan.ent.xml") << inheriting({"Hut", "Nobody"});
    std::ofstream(folder / "Many.ent.xml") << inheriting({"Hut", "Hut", "Hut", "Hut"});
    const struct {
        std::vector<std::string> files;
        std::vector<std::string> errors;
    } cases[] = {
        {{"Hut", "Self"}, {"Self.ent.xml: line 3: inherits \"Self\" in a cycle (Self -> Self): an entity cannot inherit itself"}},
        {{"Hut", "Ping", "Pong"},
         {"Pong.ent.xml: line 3: inherits \"Ping\" in a cycle (Ping -> Pong -> Ping): an entity cannot inherit itself"}},
        {{"Hut", "Orphan"}, {"Orphan.ent.xml: line 3: inherits the entity \"Nobody\", which no description defines"}},
        {{"Orphan"},
         {"Orphan.ent.xml: line 2: inherits the entity \"Hut\", which no description defines",
          "Orphan.ent.xml: line 3: inherits the entity \"Nobody\", which no description defines"}},
        {{"Hut", "Many"}, {"Many.ent.xml: line 5: an entity inherits from at most 3 entities"}},
        {{"Hut", "other/Hut"}, {"other/Hut.ent.xml: the entity \"Hut\" is described already by " + base + "Hut.ent.xml"}},
        // Names differ by their letter case as the game's do: a parent is not found in another case.
        {{"hut", "Orphan"},
         {"Orphan.ent.xml: line 2: inherits the entity \"Hut\", which no description defines",
          "Orphan.ent.xml: line 3: inherits the entity \"Nobody\", which no description defines"}},
    };
    for (const auto& k : cases) {
        std::vector<std::string> paths;
        for (const std::string& file : k.files)
            paths.push_back(base + file + ".ent.xml");
        std::vector<std::string> expected;
        for (const std::string& error : k.errors)
            expected.push_back(base + error);
        const entc::Result result = entc::Compile(paths);
        EXPECT_EQ(result.errors, expected) << k.files.back();
        EXPECT_TRUE(result.pack.empty());
    }
    // A parent described after its child is found; a diamond is no cycle.
    std::ofstream(folder / "Nobody.ent.xml") << inheriting({"Hut"});
    const entc::Result whole = entc::Compile({base + "Orphan.ent.xml", base + "Nobody.ent.xml", base + "Hut.ent.xml"});
    EXPECT_TRUE(whole.errors.empty()) << whole.errors.front();
    EXPECT_FALSE(whole.pack.empty());
}

// A material the set does not hold leaves the entity invisible in the game: with the set's sources
// given, the compiler names it, as the game looks it up (below the entity's path).
TEST_F(EntcTest, AMaterialTheSetDoesNotHoldIsRefusedWithItsLine)
{
    const std::filesystem::path materials = folder / "materials";
    std::filesystem::create_directories(materials / "Entities" / "Hut");
    std::ofstream(materials / "Entities" / "Hut" / "object.mtl") << "<Material/>";
    std::ofstream(folder / "Hut.ent.xml")
        << "<entity path=\"Entities/Hut\">\n<mesh_description id=\"hut\">\n<mesh file=\"hut.smsh\"/>\n"
           "<material id=\"a\" file=\"object.mtl\"/>\n<material id=\"b\" file=\"objekt.mtl\"/>\n"
           "</mesh_description>\n<state id=\"idle\"><mesh_ref ref=\"hut\"/></state>\n</entity>";
    const entc::Result result = entc::Compile({base + "Hut.ent.xml"}, materials.string());
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], base + "Hut.ent.xml: line 5: material \"Entities/Hut/objekt.mtl\" names no material of " +
                                    materials.string());
    EXPECT_TRUE(result.pack.empty());
    EXPECT_TRUE(entc::Compile({base + "Hut.ent.xml"}).errors.empty()) << "no set given: not checked";
}

} // namespace
