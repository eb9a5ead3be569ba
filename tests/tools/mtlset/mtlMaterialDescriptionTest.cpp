/*
 * Feeds XML text to a KR::MaterialPersist and checks the record it fills, the unknown fields it
 * collects, the problems drawn from them and the messages logged. The last test carries one
 * description the whole way: Compile turns the record into a stored material, SetWriter builds
 * three byte buffers from it, these go to disk, and KR::MaterialManager loads them back for
 * comparison with the source attributes. The sample text kRock serves both the parsing test and
 * that round trip, so a change to it moves expected values in both.
 */
#include "mtlsetCompile.h"

#include "KR/dev/materials/krMaterialManager.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace T = KR::DescriptionTexture;

const char* const kRock = R"(<?xml version="1.0"?>
<Material>
  <DiffuseMap Name="/art/rock.tga"/>
  <NormalMap Name="art/rock_nm.tga" mc="7"/>
  <CMaskMap Name="art/rock_mask.tga"/>
  <EnvMap Name="art/sky.dds"/>
  <AmbientOcclusionMap Name="art/rock_ao.tga" mc="1"/>
  <Property TwoSided="1" Opacity="60" AlphaBlend="Additive" AlphaTest="1" DepthWrite="0" UOffset="0,5"
            VSize="2" DtmDisable="true" Compression="dxt3" NumInstances="8" Wind="2" CastShadow="1"
            MaskedCM="1" RimLighting="1" TexScrollTime="250"/>
  <Shader Name="shaders/mesh.fx"/>
  <ShaderShadow Name="shaders/other.fx"/>
</Material>
)";

// A null result from ReadDescription means success; otherwise it returns the error text. The
// reference comes from the reader, so the reader has to stay alive as long as the record is used.
// EXPECT is needed here because ASSERT works only in functions that return void.
KR::MaterialDescription& Read(KR::MaterialPersist& reader, const char* text)
{
    EXPECT_EQ(mtlset::ReadDescription(text, reader), nullptr);
    return reader.GetRecord();
}

TEST(MaterialDescription, ElementsAndPropertiesAreRead)
{
    KR::MaterialPersist reader;
    const KR::MaterialDescription& d = Read(reader, kRock);
    // The leading slash of "/art/rock.tga" is dropped on reading.
    EXPECT_EQ(d.textures[T::DiffuseMap], "art/rock.tga");
    EXPECT_EQ(d.textures[T::NormalMap], "art/rock_nm.tga");
    // The attribute is kept as a flag: mc="7" reads as 1, and an absent one as 0.
    EXPECT_EQ(d.mc[T::NormalMap], 1);
    EXPECT_EQ(d.mc[T::DiffuseMap], 0);
    EXPECT_EQ(d.textures[T::SIMap], "");
    // ShaderShadow comes later in the text and must not replace the name taken from Shader.
    EXPECT_EQ(d.shader, "shaders/mesh.fx");
    EXPECT_EQ(d.twoSided, 1);
    EXPECT_EQ(d.opacity, 60);
    EXPECT_EQ(d.alphaBlend, KR::AlphaBlendMode::Additive);
    EXPECT_EQ(d.depthWrite, 0);
    // A decimal comma is accepted: "0,5" reads as 0.5.
    EXPECT_EQ(d.uOffset, 0.5f);
    EXPECT_EQ(d.vSize, 2.0f);
    EXPECT_EQ(d.uSize, 1.0f); // absent: the default
    EXPECT_TRUE(d.dtmDisable);
    EXPECT_EQ(d.compression, 2);
    EXPECT_EQ(d.numInstances, 8);
    EXPECT_TRUE(d.subMaterials.empty());
    EXPECT_EQ(reader.unknownFields, std::vector<std::string>{});
    EXPECT_EQ(reader.effectLine, 11);
}

// The game reads past what it does not know; the tool names each such field with its line.
TEST(MaterialDescription, UnknownElementsAndAttributesAreNamedWithTheirLines)
{
    KR::MaterialPersist reader;
    // The attribute written mC is not among the expected unknown ones, although kRock spells it
    // mc, so both spellings must count as known.
    Read(reader, "<Material>\n  <Property TwoSdied=\"1\" Opacity=\"5\"/>\n  <Shadr Name=\"x\"/>\n"
                 "  <DiffuseMap Name=\"a.tga\" mC=\"1\" size=\"2\"/>\n</Material>\n");
    EXPECT_EQ(reader.unknownFields,
              (std::vector<std::string>{"line 2: unknown attribute \"TwoSdied\" of <Property>",
                                        "line 3: unknown element <Shadr>",
                                        "line 4: unknown attribute \"size\" of <DiffuseMap>"}));
    EXPECT_EQ(reader.GetRecord().opacity, 5);
    // With an empty effects folder the effect check is skipped, leaving just the unknown fields.
    EXPECT_EQ(mtlset::Problems(reader, {}), reader.unknownFields);
}

// An effect the game would not find leaves the material's objects invisible: named with its line.
TEST(MaterialDescription, AnEffectThatIsNotInTheEffectsFolderIsAProblem)
{
    const std::filesystem::path effects = testsupport::FreshFolder("mtlset-effects");
    std::filesystem::create_directories(effects / "shaders");
    // An empty file is enough, since only its presence counts. The temporary stream closes at the
    // end of the statement, before Problems looks for the file.
    std::ofstream(effects / "shaders" / "mesh.fx") << "";
    KR::MaterialPersist found, missing;
    Read(found, "<Material>\n<Shader Name=\"shaders/mesh.fx\"/>\n</Material>");
    Read(missing, "<Material>\n\n<Shader Name=\"shaders/Nowhere.fx\"/>\n</Material>");
    EXPECT_EQ(mtlset::Problems(found, effects), std::vector<std::string>{});
    EXPECT_EQ(mtlset::Problems(missing, effects),
              std::vector<std::string>{"line 3: <Shader Name=\"shaders/Nowhere.fx\"> names no effect file in " +
                                       effects.string()});
    EXPECT_EQ(mtlset::Problems(missing, {}), std::vector<std::string>{}) << "no folder given: not checked";
}

TEST(MaterialDescription, LaterMaterialsNestAndMissingNamesAreLogged)
{
    testsupport::LogCapture log("material_description");
    KR::MaterialPersist reader;
    // The second and third Material are siblings in the text, yet each is expected inside the one
    // before it: opacity 1 holds opacity 2, which holds the SIMap material. The first therefore
    // has one sub-material, not two.
    const KR::MaterialDescription& d = Read(reader, R"(<Material><Property Opacity="1"/>
        <Material><Property Opacity="2" AlphaBlend="nonsense"/></Material>
        <Material><SIMap mc="1"/><Shader/></Material></Material>)");
    EXPECT_EQ(d.opacity, 1);
    ASSERT_EQ(d.subMaterials.size(), 1u);
    const KR::MaterialDescription& second = *d.subMaterials[0];
    EXPECT_EQ(second.opacity, 2);
    // A blend name that is not recognised falls back to None without failing the read.
    EXPECT_EQ(second.alphaBlend, KR::AlphaBlendMode::None);
    ASSERT_EQ(second.subMaterials.size(), 1u);
    // The missing Name does not discard the element: its mc flag is still stored while the texture
    // stays empty.
    EXPECT_EQ(second.subMaterials[0]->mc[T::SIMap], 1);
    EXPECT_EQ(second.subMaterials[0]->textures[T::SIMap], "");
    const std::string text = log.Text();
    EXPECT_NE(text.find("Missing 'Name' attribute in the <'SIMap'> tag!"), std::string::npos);
    EXPECT_NE(text.find("Missing 'Name' attribute in the <'ShaderShadow'> tag!"), std::string::npos);

    // Nesting is bounded.
    std::string deep;
    // Opening and closing tags balance, so depth is the one thing left for the reader to reject.
    for (int i = 0; i < KR::MaterialPersist::kMaxDepth + 2; ++i)
        deep += "<Material>";
    for (int i = 0; i < KR::MaterialPersist::kMaxDepth + 2; ++i)
        deep += "</Material>";
    KR::MaterialPersist deepReader;
    EXPECT_STREQ(mtlset::ReadDescription(deep, deepReader), "Invalid Format");
}

TEST(MaterialSetTool, CompiledDescriptionsLoadAsASet)
{
    KR::MaterialPersist reader;
    const mtlset::StoredMaterial rock = mtlset::Compile(Read(reader, kRock), "art/rock.mtl.xml");
    // CMaskMap fills the gloss slot.
    EXPECT_EQ(rock.textures[KR::MaterialSlot::Gloss], "art/rock_mask.tga");
    EXPECT_EQ(rock.textures[KR::MaterialSlot::SelfIllumination], "");
    // Diffuse, normal map 2, gloss, AO 2, environment map, rim lighting, additive blending.
    EXPECT_EQ(rock.materialFlags, 0x1u | 0x4 | 0x8 | 0x40 | 0x200 | 0x4000 | 0x2000000);
    EXPECT_EQ(rock.options, 0x1u | 0x2 | 0x200 | 0x4000);
    EXPECT_EQ(rock.geometryFlags, 0x40u);

    mtlset::SetWriter writer;
    writer.Add(rock);
    const mtlset::SetFiles files = writer.Build();
    const auto folder = testsupport::FreshFolder("mtlset") / "Materials";
    std::filesystem::create_directories(folder);
    auto write = [&](const std::string& name, const mtlset::Bytes& bytes) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    // The three names must share their stem: LoadSet gets only the path of the index, so the
    // records and strings have to lie beside it under these suffixes.
    write("set.mtlbin", files.index);
    write("set.mtlbin.materials", files.records);
    write("set.mtlbin.strings", files.strings);

    KSL::RCPtr<KSL::IFileSystem> root;
    ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
    // The root must be set before LoadSet. It is shut down straight afterwards, so the lookups
    // below rely on what the manager already holds in memory.
    KSL::FS::SetRoot(root);
    std::unique_ptr<KR::MaterialManager> manager(KR::MaterialManager::Create());
    EXPECT_EQ(manager->LoadSet((folder / "set.mtlbin").string().c_str()), nullptr);
    KSL::FS::Shutdown();
    const KR::Material* material = manager->FindMaterial("art/rock.mtl.xml");
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->key.effect.c_str(), "shaders/mesh.fx");
    // The loaded variant carries kAlphaTest on top of the stored flags; kRock sets AlphaTest="1".
    EXPECT_EQ(material->key.variant.materialFlags, rock.materialFlags | KR::MaterialDefine::kAlphaTest);
    EXPECT_STREQ(material->key.variant.defines.c_str(), "|MASKED_CM");
    EXPECT_EQ(material->opacity, 60);
    EXPECT_EQ(material->textureScrollPeriod, 250);
    EXPECT_EQ(material->uOffset, 0.5f);
    EXPECT_EQ(material->noDynamicTextures, 1);
}

} // namespace
