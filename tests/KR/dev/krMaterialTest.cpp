/*
 * Runs the material code end to end: sets are written to disk as an index, a records file and a
 * strings file, loaded through a MaterialManager, and looked up by name to compare the resulting
 * records with what was stored. Damaged sets have to be refused whole, with a detail left in the
 * thread's message buffer. Further tests work on Material objects directly, covering pass flags,
 * shader requests, default shaders and copying. The fixture saves the global instance cap and
 * shader cache before each test and restores them afterwards, because the tests overwrite them.
 */
#include "TextureFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KSL/core/crThreadError.h"
#include "tests/support/LogCapture.h"
#include "mtlsetWriter.h"

#include <memory>

using MaterialSpec = mtlset::StoredMaterial;
using SetBuilder = mtlset::SetWriter;
using mtlset::SetFiles;

namespace {

// Answers every request with one shader and keeps the requests.
class RecordingShaderCache : public KR::IShaderCache {
public:
    KSL::RCPtr<KR::Shader>& GetShader(KSL::RCPtr<KR::Shader>& out, const char* effectName,
                                      const KR::ShaderVariant& variant, bool loadAllowed) override
    {
        // Effect name and variant are stored by value, so a request still shows what was asked
        // after the caller has changed or dropped its own variant. effectName must not be null,
        // since it initialises a std::string.
        requests.push_back({effectName, variant, loadAllowed});
        // While answer is unset the caller gets an empty pointer, which lets a test play a cache
        // that has no shader to give.
        out = answer;
        return out;
    }
    KSL::RCPtr<KR::Shader>& GetDefaultShader(KSL::RCPtr<KR::Shader>& out, const char*) override { return out; }
    bool RefreshGpuFlags() override { return false; }
    KSL::StrID GetFallbackShaderName() override { return {}; }
    void SetFallbackShaderName(KSL::StrID) override {}
    const char* RecalcShaderVersion() override { return nullptr; }
    void ClearIndexes() override {}
    void ReloadAll() override {}
    void OnLateInit() override {}
    bool ProcessPending() override { return false; }
    const char* Precompile(const char*) override { return nullptr; }
    KSL::IProgressiveLoad* CreateProgressiveLoad() override { return nullptr; }

    struct Request {
        std::string effect;
        KR::ShaderVariant variant;
        bool loadAllowed;
    };
    std::vector<Request> requests;
    KSL::RCPtr<KR::Shader> answer;
};

class MaterialTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // Both globals are saved before the manager is created, so TearDown can restore them
        // whatever the test body does.
        m_savedCap = KR::g_MaxInstances;
        m_savedCache = KR::g_pShaderCache;
        manager.reset(KR::MaterialManager::Create());
    }
    void TearDown() override
    {
        // The manager is destroyed first, while the base fixture is still up. The globals follow,
        // because a test may have pointed the shader cache at an object on its own stack.
        manager.reset();
        KR::g_MaxInstances = m_savedCap;
        KR::g_pShaderCache = m_savedCache;
        // This variable is not saved in SetUp; it is set to 0, the value the other tests rely on
        // for gloss textures to be resolved.
        vars.Set(KR::cv::kr_ForceGlossMapsOff, 0);
        TextureTest::TearDown();
    }
    // Writes the three files that make up one set. The companions are found by appending a suffix
    // to the whole index path, as in Materials/world.mtlbin.strings, so all three must share the
    // same base name.
    static void WriteSet(const std::string& name, const SetFiles& files)
    {
        const std::string path = "Materials/" + name + ".mtlbin";
        Write(path, files.index);
        Write(path + ".materials", files.records);
        Write(path + ".strings", files.strings);
    }
    // A record with distinct non-default values in many fields, so that a field read from the
    // wrong offset shows up. Other tests change single members of it and rely on the rest being
    // valid.
    static MaterialSpec Rock()
    {
        MaterialSpec spec;
        spec.name = "art/rock.mtl.xml";
        spec.effect = "shaders/mesh.fx";
        spec.textures[0] = "art/rock.tga";
        spec.textures[1] = "art/rock_nm.tga";
        spec.textures[2] = "art/rock_gloss.tga";
        spec.materialFlags = 0x3;
        spec.geometryFlags = 0x180;
        // The three bits add up to 0x4202, which the loading test expects back unchanged in the
        // options.
        spec.options = 0x4000 | 0x2 | 0x200;
        spec.opacity = 70;
        spec.scrollPeriod = 1500;
        spec.wind = 2;
        spec.uOffset = 0.25f, spec.uSize = 0.5f;
        spec.noDynamicTextures = 1;
        spec.requestScale = 2.0f;
        return spec;
    }

    std::unique_ptr<KR::MaterialManager> manager;

private:
    int m_savedCap = 1;
    KR::IShaderCache* m_savedCache = nullptr;
};

TEST_F(MaterialTest, SetIsReadAndFoundByNameWithTexturesAndShaderKeysResolved)
{
    SetBuilder set;
    set.Add(Rock());
    MaterialSpec plain;
    plain.name = "art/plain.mtl.xml";
    plain.options = 0x8;
    set.Add(plain);
    const uint32_t emptyText = set.Text("");
    MaterialSpec third;
    third.name = "art/third.mtl.xml";
    set.Add(third);
    // The edits below address the records file by byte: an 8-byte header, then records of 108
    // bytes that start with seven 4-byte texture offsets. So 8 + 108 + 12 = 128 is texture slot 3
    // of the second record, and a size of 8 + 324 + 50 = 382 leaves 50 bytes after three whole
    // records.
    SetFiles files = set.Build();
    // An empty texture name is no texture.
    mtlset::Put32(files.records, 8 + 108 + 4 * 3, emptyText);
    // A trailing partial record is not a record.
    files.records.resize(8 + 3 * 108 + 50, 0xEE);
    WriteSet("world", files);

    EXPECT_EQ(manager->LoadAll(nullptr), 0);
    // The three files on disk count as one set.
    ASSERT_EQ(manager->GetSetCount(), 1u);

    KR::Material* rock = manager->FindMaterial("art/rock.mtl.xml");
    ASSERT_NE(rock, nullptr);
    EXPECT_STREQ(rock->name.c_str(), "art/rock.mtl.xml");
    EXPECT_STREQ(rock->key.effect.c_str(), "shaders/mesh.fx");
    // Asking the texture manager for the same name and mode must give the same id, which shows
    // that the stored text offset was turned into the right texture.
    EXPECT_EQ(rock->textures[0], Manager().GetTextureId(KR::TextureLoadMode::Static, "art/rock.tga"));
    EXPECT_EQ(rock->textures[1], Manager().GetTextureId(KR::TextureLoadMode::Static, "art/rock_nm.tga"));
    EXPECT_NE(rock->textures[2], KR::kNoTexture);
    for (int slot = 3; slot < 7; ++slot)
        EXPECT_EQ(rock->textures[slot], KR::kNoTexture) << slot;
    // Alpha testing becomes a define; masked colourization an extra define.
    EXPECT_EQ(rock->key.variant.materialFlags, 0x10003u);
    EXPECT_EQ(rock->key.variant.geometryFlags, 0x180u);
    EXPECT_STREQ(rock->key.variant.defines.c_str(), "|MASKED_CM");
    EXPECT_EQ(rock->options, 0x4202u);
    EXPECT_EQ(rock->opacity, 70);
    EXPECT_EQ(rock->textureScrollPeriod, 1500);
    EXPECT_EQ(rock->wind, 2);
    float u, v, w, h;
    // Rock sets only the horizontal part of the window, so the height is expected to stay at the
    // full 1.0.
    rock->GetUVWindow(u, v, w, h);
    EXPECT_EQ(u, 0.25f);
    EXPECT_EQ(w, 0.5f);
    EXPECT_EQ(h, 1.0f);
    EXPECT_EQ(rock->textureRequestScale, 2.0f);
    // The count includes the material itself, so it is 1 without any sub-materials.
    EXPECT_EQ(rock->GetMaterialCount(), 1);
    EXPECT_EQ(rock->GetSubMaterial(0), nullptr);

    KR::Material* plainFound = manager->FindMaterial("art/plain.mtl.xml");
    ASSERT_NE(plainFound, nullptr);
    EXPECT_FALSE(plainFound->HasEffect());
    EXPECT_EQ(plainFound->textures[3], KR::kNoTexture);
    EXPECT_EQ(plainFound->key.variant.defines, KSL::g_EmptyStrID);
    EXPECT_NE(manager->FindMaterial("art/third.mtl.xml"), nullptr);

    // Lookup is by exact spelling: a different case, an unknown name and a null name each give
    // null.
    EXPECT_EQ(manager->FindMaterial("Art/Rock.mtl.xml"), nullptr);
    EXPECT_EQ(manager->FindMaterial("art/missing.mtl.xml"), nullptr);
    EXPECT_EQ(manager->FindMaterial(nullptr), nullptr);
}

TEST_F(MaterialTest, NameInTwoSetsIsFoundInTheSetLoadedFirst)
{
    MaterialSpec first = Rock(), second = Rock();
    first.opacity = 11;
    second.opacity = 22;
    SetBuilder a, b;
    a.Add(first);
    b.Add(second);
    WriteSet("a", a.Build());
    WriteSet("b", b.Build());
    // LoadSet returns an error text, so null means success. Set b is loaded before a, against the
    // order of their names, so that an opacity of 22 can come only from load order.
    ASSERT_EQ(manager->LoadSet("Materials/b.mtlbin"), nullptr);
    ASSERT_EQ(manager->LoadSet("Materials/a.mtlbin"), nullptr);
    EXPECT_EQ(manager->FindMaterial("art/rock.mtl.xml")->opacity, 22);
}

TEST_F(MaterialTest, GlossMapsCanBeForcedOff)
{
    // The variable is set before the set is loaded. Rock names a texture for the gloss slot, so an
    // empty slot afterwards is the variable's doing, and the normal map must survive it.
    vars.Set(KR::cv::kr_ForceGlossMapsOff, 1);
    SetBuilder set;
    set.Add(Rock());
    WriteSet("world", set.Build());
    manager->LoadAll(nullptr);
    KR::Material* rock = manager->FindMaterial("art/rock.mtl.xml");
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->textures[KR::MaterialSlot::Gloss], KR::kNoTexture);
    EXPECT_NE(rock->textures[KR::MaterialSlot::Normal], KR::kNoTexture);
}

TEST_F(MaterialTest, InstanceCountIsClampedToTheCapAndSetsTheInstanceByte)
{
    // The stored count is clamped to the range 1 to cap, and the top byte of the geometry flags
    // becomes count - 1. With a cap of 4 and 5 stored, the count is 4 and the byte 3, so
    // 0x77000180 turns into 0x03000180. Zero and negative counts end up as 1.
    struct Case {
        int cap, stored, count, byte;
    } cases[] = {{1, 5, 1, 0}, {32, 5, 5, 4}, {4, 5, 4, 3}, {32, 0, 1, 0}, {32, -7, 1, 0}};
    for (const Case& c : cases) {
        KR::g_MaxInstances = c.cap;
        MaterialSpec spec = Rock();
        spec.instanceCount = c.stored;
        spec.geometryFlags = 0x77000180; // the stored instance byte is replaced
        SetBuilder set;
        set.Add(spec);
        WriteSet("inst", set.Build());
        // Each case needs a fresh manager: the material name is the same every time, and a manager
        // answers from the set it loaded first.
        std::unique_ptr<KR::MaterialManager> local(KR::MaterialManager::Create());
        ASSERT_EQ(local->LoadSet("Materials/inst.mtlbin"), nullptr);
        const KR::Material* m = local->FindMaterial("art/rock.mtl.xml");
        EXPECT_EQ(m->instanceCount, c.count) << c.cap << " " << c.stored;
        EXPECT_EQ(m->key.variant.geometryFlags, 0x180u | uint32_t(c.byte) << 24) << c.cap << " " << c.stored;
    }
}

TEST_F(MaterialTest, DamagedSetsAreRefusedWholeAndOthersStillLoad)
{
    using Damage = void (*)(SetFiles&);
    // LoadSet returns the same "Invalid Format" for every case; detail is the part of the thread
    // message that tells the causes apart. The set holds one record, so a record index of 1 is
    // already out of range. In the records file, 8 + 28 is the first record's name offset, right
    // after its seven texture offsets, and 8 + 4 is its second texture.
    struct Case {
        const char* what;
        Damage damage;
        const char* detail;
    } cases[] = {
        {"index magic", [](SetFiles& f) { f.index[0] = 'X'; }, "Failed parsing of materials SSV"},
        {"empty index", [](SetFiles& f) { f.index.clear(); }, "Failed parsing of materials SSV"},
        {"index count past the file", [](SetFiles& f) { mtlset::Put32(f.index, 8, 0x40000000); },
         "Failed parsing of materials SSV"},
        {"name offset past the names", [](SetFiles& f) { mtlset::Put32(f.index, 36, 5000); },
         "Failed parsing of materials SSV"},
        {"unterminated name", [](SetFiles& f) { f.index.pop_back(); }, "Failed parsing of materials SSV"},
        {"record index past the records", [](SetFiles& f) { mtlset::Put32(f.index, 40, 1); },
         "Names of missing records"},
        {"records magic", [](SetFiles& f) { f.records[3] = 'X'; }, "Invalid header of materials file"},
        {"records shorter than the header", [](SetFiles& f) { f.records.resize(6); },
         "Invalid header of materials file"},
        {"records version", [](SetFiles& f) { f.records[4] = 1; }, "Unsupported version of materials file"},
        {"strings magic", [](SetFiles& f) { f.strings[0] = 'X'; }, "Invalid header of materials strings file"},
        {"strings version", [](SetFiles& f) { f.strings[4] = 1; }, "Unsupported version of materials strings"},
        {"name text past the strings", [](SetFiles& f) { mtlset::Put32(f.records, 8 + 28, 100000); },
         "Invalid text offset"},
        {"texture text past the strings", [](SetFiles& f) { mtlset::Put32(f.records, 8 + 4, 0x7FFFFFFF); },
         "Invalid text offset"},
        {"unterminated last text", [](SetFiles& f) { f.strings.pop_back(); }, "Invalid text offset"},
    };
    // This set shares the folder with the bad one. The loop loads the bad set by path, so the good
    // one matters only for LoadAll at the end.
    SetBuilder good;
    MaterialSpec other;
    other.name = "good";
    good.Add(other);
    WriteSet("good", good.Build());
    for (const Case& c : cases) {
        SetBuilder set;
        set.Add(Rock());
        SetFiles files = set.Build();
        // Each case starts from newly built files, so exactly one kind of damage is present at a
        // time.
        c.damage(files);
        WriteSet("bad", files);
        std::unique_ptr<KR::MaterialManager> local(KR::MaterialManager::Create());
        EXPECT_STREQ(local->LoadSet("Materials/bad.mtlbin"), "Invalid Format") << c.what;
        EXPECT_NE(std::string(KSL::Debug::FindThreadMessageBuffer()).find(c.detail), std::string::npos)
            << c.what << ": " << KSL::Debug::FindThreadMessageBuffer();
        // A refused set must leave nothing behind, even when the fault lies in the last file or in
        // a single text.
        EXPECT_EQ(local->GetSetCount(), 0u) << c.what;
    }

    // A missing companion file refuses the set too, and loading all logs each refusal.
    std::filesystem::remove(std::string(kRoot) + "Materials/bad.mtlbin.strings");
    // The last case damaged only the strings file. With that file removed, the index and records
    // on disk are good, and the missing companion is the one reason left for a refusal.
    testsupport::LogCapture log("material_sets");
    manager->LoadAll(nullptr);
    EXPECT_EQ(manager->GetSetCount(), 1u);
    EXPECT_NE(manager->FindMaterial("good"), nullptr);
    EXPECT_EQ(manager->FindMaterial("art/rock.mtl.xml"), nullptr);
    EXPECT_NE(log.Text().find("Failed loading binary materials from Materials/bad.mtlbin"), std::string::npos);
}

TEST(MaterialPassFlags, FollowTheOpFlags)
{
    // The expected value is a sum of independent parts. For 0x314, the light bits 0x300 give 0x60
    // and the shadow pair 0x10 and 0x4 gives 0x2, together 0x62. One light, 0x100, gives 0x20.
    // Flat normals add 0x10, but only if the material has flag 0x2.
    struct Case {
        uint32_t opFlags, materialFlags;
        uint16_t expected;
    } cases[] = {
        {0x314, 0, 0x62},           // shadow with three point lights
        {0x0, 0, 0},                // no pass bit
        {0x10000 | 0x2, 0x2, 0x18}, // red, flat normals for a normal-mapped material
        {0x10000 | 0x2, 0, 0x8},    // flat normals need a normal map
        {0x30000 | 0x2, 0x4, 0x8},  // another normal mode
        {0x80, 0, 0x4},             // stipple
        {0x4 | 0x1, 0, 0},          // no bit that selects a pass
        {0x110, 0, 0x20},           // one light
        {0x4 | 0x80, 0, 0x4},       // shadow needs both of its bits
    };
    for (const Case& c : cases) {
        KR::Material m;
        m.key.variant.materialFlags = c.materialFlags;
        EXPECT_EQ(m.ComputePassFlags(c.opFlags), c.expected) << std::hex << c.opFlags;
    }
}

TEST_F(MaterialTest, ShaderRequestsCarryThePassAndLeaveTheSharedRecordAlone)
{
    RecordingShaderCache cache;
    KR::g_pShaderCache = &cache;
    KR::Material m;
    m.key.effect = KSL::StrID("shaders/mesh.fx");
    m.key.variant.materialFlags = 0x2;
    m.key.variant.geometryFlags = 0x04000180;
    // A stale value that has to be replaced in the request and kept in the material.
    m.key.variant.passFlags = 0x7;

    // The cache has no answer yet, so the result is null, but the request is recorded all the
    // same.
    EXPECT_EQ(m.GetShader(0x314), nullptr);
    ASSERT_EQ(cache.requests.size(), 1u);
    EXPECT_EQ(cache.requests[0].effect, "shaders/mesh.fx");
    EXPECT_EQ(cache.requests[0].variant.passFlags, 0x62);
    // A plain request drops the instance byte, 0x04000180 becoming 0x180. The checks on m below
    // show that this happens on a copy of the variant.
    EXPECT_EQ(cache.requests[0].variant.geometryFlags, 0x180u);
    EXPECT_TRUE(cache.requests[0].loadAllowed); // this test runs on the render thread
    EXPECT_EQ(m.key.variant.geometryFlags, 0x04000180u);
    EXPECT_EQ(m.key.variant.passFlags, 0x7);

    // An instanced request keeps the instance byte; a shader drawing one instance is dropped.
    cache.answer = new KR::Shader();
    // A non-null marker that is never dereferenced. It proves that the call itself writes null to
    // the output.
    KR::Shader* shader = reinterpret_cast<KR::Shader*>(1);
    EXPECT_FALSE(m.GetInstancedShader(0, shader));
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(cache.requests.back().variant.geometryFlags, 0x04000180u);
    // The plain path still returns the shader that the instanced path has just dropped.
    EXPECT_EQ(m.GetShader(0), cache.answer.Get());

    // Without instancing, or colourized, the cache is not asked and the output stays.
    const size_t asked = cache.requests.size();
    KR::Material colourized = m;
    colourized.key.variant.materialFlags |= KR::MaterialDefine::kColorization;
    EXPECT_FALSE(colourized.GetInstancedShader(0, shader));
    // The instance count of m has been 1 from the start, yet the first instanced call reached the
    // cache. The count alone therefore does not decide whether instancing is on.
    m.DisableInstancing();
    EXPECT_EQ(m.instanceCount, 1);
    EXPECT_FALSE(m.GetInstancedShader(0, shader));
    EXPECT_EQ(cache.requests.size(), asked);
    EXPECT_EQ(shader, nullptr);
}

TEST_F(MaterialTest, DefaultShaderAddsTheVariantAndKeepsOwnDefines)
{
    KR::Material m;
    m.key.variant.materialFlags = 0x1;
    KR::ShaderVariant variant;
    variant.materialFlags = 0x2;
    variant.geometryFlags = 0x80;
    variant.defines = KSL::StrID("|A 1");
    m.SetDefaultShader("shaders/default.fx", variant);
    EXPECT_TRUE(m.HasEffect());
    // Flags are merged by OR, 0x1 with 0x2 giving 0x3, while the defines are taken over because
    // the material had none.
    EXPECT_EQ(m.key.variant.materialFlags, 0x3u);
    EXPECT_EQ(m.key.variant.geometryFlags, 0x80u);
    EXPECT_STREQ(m.key.variant.defines.c_str(), "|A 1");
    m.key.variant.defines = KSL::StrID("|OWN");
    m.SetDefaultShader("shaders/default.fx", variant);
    EXPECT_STREQ(m.key.variant.defines.c_str(), "|OWN");
}

TEST_F(MaterialTest, OnlyTheLoadedRecordReleasesItsTextures)
{
    Write("art/rock.tga", textest::TGAFile(4, 4));
    SetBuilder set;
    set.Add(Rock());
    WriteSet("world", set.Build());
    manager->LoadAll(nullptr);
    KR::Material* rock = manager->FindMaterial("art/rock.mtl.xml");
    ASSERT_NE(rock, nullptr);
    const KR::TextureId id = rock->textures[0];
    // The texture has to be loaded here, or the later checks that it stays and then goes would
    // prove nothing.
    ASSERT_NE(Manager().GetTexture(id), nullptr);
    {
        // The copy shares the texture id without owning it, so the end of this scope must not
        // release the texture.
        KR::Material copy = *rock;
        EXPECT_EQ(copy.textures[0], id);
        EXPECT_EQ(copy.name, rock->name);
        EXPECT_EQ(copy.key, rock->key);
        EXPECT_EQ(copy.textureRequestScale, 1.0f); // not copied
    }
    EXPECT_NE(Manager().GetLoadedTexture(id), nullptr);
    // Clearing the loaded record does release the texture, and it also empties the slot so the old
    // id is not used again.
    rock->Clear();
    EXPECT_EQ(Manager().GetLoadedTexture(id), nullptr);
    EXPECT_EQ(rock->textures[0], KR::kNoTexture);
}

TEST(MaterialRecord, DefaultsAndDeepCopiedSubMaterials)
{
    KR::Material m;
    for (KR::TextureId id : m.textures)
        EXPECT_EQ(id, KR::kNoTexture);
    EXPECT_EQ(m.options, 10u);
    EXPECT_EQ(m.opacity, 100);
    EXPECT_EQ(m.instanceCount, 1);
    EXPECT_EQ(m.vSize, 1.0f);
    EXPECT_EQ(m.GetMaterialCount(), 1);

    m.subMaterials = new KR::Material[2];
    // The pointer and the count are set by hand and must agree with the array's length.
    m.subMaterialCount = 2;
    m.subMaterials[1].opacity = 33;
    KR::Material copy;
    copy = m;
    // The material itself plus two sub-materials make 3. The copy has its own array, so valid
    // indexes are 0 and 1, and index 2 gives null.
    ASSERT_EQ(copy.GetMaterialCount(), 3);
    EXPECT_NE(copy.GetSubMaterial(1), m.GetSubMaterial(1));
    EXPECT_EQ(copy.GetSubMaterial(1)->opacity, 33);
    EXPECT_EQ(copy.GetSubMaterial(2), nullptr);
    // Self-assignment must keep the sub-materials; freeing the old array before copying from it
    // would lose them.
    copy = copy;
    EXPECT_EQ(copy.GetMaterialCount(), 3);
}

} // namespace
