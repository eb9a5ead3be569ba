/*
 * Bakes small glTF files written on the spot and checks what the engine would read from them, or
 * the reason a file is refused. GltfWriter stores the number arrays first and hands back an
 * accessor index for each; the JSON body names those indices, and Save writes the file and returns
 * its path. BakeAndRead then takes that path through BakeGltf, MdlWriteImage and MdlRebaseImage,
 * so those checks cover the image format as well as the bake. The refusal and warning tests stop
 * at BakeGltf and look at its messages, and the last test calls ReadFloats on a model built in
 * memory.
 */
#include "platform/model/mdlImage.h"
#include "platform/model/mdlInstance.h"
#include "tools/modelbake-src/bakeAccessor.h"
#include "tools/modelbake-src/bakeGltf.h"
#include "tools/modelbake-src/bakeGltfWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace plat;
using bake::GltfWriter;

namespace {

// Sine and cosine of 45 degrees: a quaternion holds half the angle, so (0, 0, kS, kS) is a turn of
// 90 degrees about z.
const float kS = std::sqrt(0.5f);

// A two-joint arm: "Root" with child "Tip" one unit along x, listed child first in the skin; a
// skinned triangle; "Wave" turns Root a quarter about glTF's z and steps Tip outwards.
std::string WriteArm(const std::string& name = "arm", const std::string& primitiveExtra = "",
                     const std::vector<uint16_t>& triangle = {0, 1, 2}, const std::string& version = "2.0",
                     const std::string& fileExtra = "", float firstX = 0)
{
    // The extra strings are pasted into the JSON as they stand: primitiveExtra inside the
    // primitive after its material, fileExtra after the animations. Each must therefore begin with
    // a comma, or with a brace that closes the object it lands in.
    GltfWriter w;
    int positions = w.Floats({firstX, 0, 0, 2, 0, 0, 0, 1, 0}, "VEC3");
    int normals = w.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
    int uvs = w.Floats({0, 0, 1, 0, 0, 1}, "VEC2");
    // These numbers select entries of the skin's joint list [1,0], not nodes: 0 is Tip and 1 is
    // Root. The first and third vertices follow Root alone, the second follows Tip and Root by
    // half each.
    int joints = w.Bytes({1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, "VEC4");
    int weights = w.Floats({1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0}, "VEC4");
    int indices = w.Shorts(triangle);
    // The matrices stand in the order of the skin's joint list, so Tip's comes first. They are
    // stored by columns, which puts the translation in elements 12 to 14; -1 there undoes Tip's
    // place at x = 1.
    int inverseBinds = w.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1, // Tip
                                 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  0, 0, 1},
                                "MAT4");
    int rotationTimes = w.Floats({0, 1}, "SCALAR");
    int rotations = w.Floats({0, 0, 0, 1, 0, 0, kS, kS}, "VEC4");
    int stepTimes = w.Floats({0, 0.5f}, "SCALAR");
    int steps = w.Floats({1, 0, 0, 2, 0, 0}, "VEC3");
    std::ostringstream body;
    // The order of the nodes matters to the tests: 0 is Root, 1 is Tip and 2 is the mesh node. The
    // scene lists 0 and 2 only, since Tip is reached through Root.
    body << "\"scene\":0,\"scenes\":[{\"nodes\":[0,2]}],"
         << "\"nodes\":[{\"name\":\"Root\",\"children\":[1]},{\"name\":\"Tip\",\"translation\":[1,0,0]},"
         << "{\"name\":\"Body\",\"mesh\":0,\"skin\":0}],"
         << "\"skins\":[{\"name\":\"Arm\",\"joints\":[1,0],\"inverseBindMatrices\":" << inverseBinds << "}],"
         << "\"materials\":[{\"name\":\"Skin\",\"extras\":{\"Wind\":3,\"Tint\":[0.5,1]}}],"
         << "\"meshes\":[{\"name\":\"Body\",\"primitives\":[{\"attributes\":{\"POSITION\":" << positions
         << ",\"NORMAL\":" << normals << ",\"TEXCOORD_0\":" << uvs << ",\"JOINTS_0\":" << joints
         << ",\"WEIGHTS_0\":" << weights << "},\"indices\":" << indices << ",\"material\":0" << primitiveExtra
         << "}]}],"
         << "\"animations\":[{\"name\":\"Wave\",\"samplers\":[{\"input\":" << rotationTimes
         << ",\"output\":" << rotations << "},{\"input\":" << stepTimes << ",\"output\":" << steps
         << ",\"interpolation\":\"STEP\"}],"
         << "\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"rotation\"}},"
         << "{\"sampler\":1,\"target\":{\"node\":1,\"path\":\"translation\"}}]}]" << fileExtra;
    return w.Save(name, body.str(), version);
}

// A failure here is recorded without ending the test, because gtest's ASSERT macros cannot be used
// in a function that returns a value. Callers assert the returned pointer themselves before they
// use it.
MdlFilePtr BakeAndRead(const std::string& path)
{
    MdlFileInfo info;
    std::string error;
    EXPECT_TRUE(bake::BakeGltf(path, {}, info, error)) << error;
    std::vector<uint8_t> image = MdlWriteImage(info);
    MdlFilePtr read = MdlRebaseImage(image.data(), image.size(), &error);
    EXPECT_TRUE(read) << error;
    return read;
}

} // namespace

TEST(ModelBake, SkeletonMeshAndMaterialOfAGltfArm)
{
    MdlFilePtr file = BakeAndRead(WriteArm());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fromFileName, "arm.gltf");
    ASSERT_EQ(file->models.size(), 1u);
    const MdlModel& model = file->models[0];
    EXPECT_EQ(model.name, "Arm");
    ASSERT_EQ(model.skeleton.bones.size(), 2u);
    EXPECT_EQ(model.skeleton.bones[0].name, "Root") << "parents come before children";
    EXPECT_EQ(model.skeleton.bones[0].parent, -1);
    EXPECT_EQ(model.skeleton.bones[1].name, "Tip");
    EXPECT_EQ(model.skeleton.bones[1].parent, 0);
    EXPECT_EQ(model.skeleton.bones[1].localTransform.position[0], 1.0f);
    // Tip's matrix was first in the skin but its bone is second here: the matrix has to move with
    // its bone when parents are put first.
    EXPECT_EQ(model.skeleton.bones[1].inverseWorld[12], -1.0f);

    ASSERT_EQ(file->meshes.size(), 1u);
    const MdlMesh& mesh = file->meshes[0];
    std::vector<std::string> members;
    for (const MdlVertexMember& m : mesh.vertexLayout)
        members.push_back(m.name);
    EXPECT_EQ(members,
              (std::vector<std::string>{"Position", "BoneWeights", "BoneIndices", "Normal", "TextureCoordinates0"}));
    // 12 bytes of position, 4 of weights, 4 of bone indices, 12 of normal and 8 of texture
    // coordinates. The offsets below rest on this sum and on the member order just checked: vertex
    // n starts at 40 * n, its weights at +12, its indices at +16 and its normal at +20.
    EXPECT_EQ(MdlLayoutSize(mesh.vertexLayout), 40u);
    EXPECT_EQ(mesh.vertexCount, 3u);
    EXPECT_EQ(mesh.indices16, (std::vector<uint16_t>{0, 2, 1})) << "front faces turn clockwise in the engine's axes";
    EXPECT_EQ(mesh.boneBindings, (std::vector<std::string>{"Root", "Tip"}));
    // Half of 255 is 127.5, so rounding both weights alike would give a sum of 254 or 256; one
    // takes 127 and the other 128. The file's joints 0 and 1 (Tip, Root) become 1 and 0, their
    // places in the bindings.
    const uint8_t* second = &mesh.vertices[40];
    EXPECT_EQ(std::vector<uint8_t>(second + 12, second + 20), (std::vector<uint8_t>{127, 128, 0, 0, 1, 0, 0, 0}))
        << "weights sum to 255; indices select the mesh's bindings";
    float normal[3], position[3];
    std::memcpy(position, &mesh.vertices[80], 12);
    std::memcpy(normal, second + 20, 12);
    EXPECT_EQ(position[2], 1.0f) << "glTF's up axis becomes z";
    EXPECT_EQ(normal[1], 1.0f) << "glTF's z becomes y";

    ASSERT_EQ(mesh.materialBindings.size(), 1u);
    const MdlExtendedData& material = file->materials[mesh.materialBindings[0]].extendedData;
    EXPECT_EQ(material.GetInt("Material index"), 0);
    EXPECT_EQ(material.GetInt("Wind"), 3) << "extras override the defaults";
    // The second vertex, shared by Tip and Root, sets this maximum; the other two have one bone
    // each.
    EXPECT_EQ(material.GetInt("MaxBonesPerVertex"), 2);
    EXPECT_EQ(material.GetReal("Tint", 1), 1.0f);
}

TEST(ModelBake, AnimationSamplesInTheEngineAxes)
{
    MdlFilePtr file = BakeAndRead(WriteArm());
    ASSERT_TRUE(file);
    ASSERT_EQ(file->animations.size(), 1u);
    const MdlAnimation& wave = file->animations[0];
    EXPECT_EQ(wave.name, "Wave");
    EXPECT_EQ(wave.duration, 1.0f);
    ASSERT_EQ(wave.trackGroups.size(), 1u);
    EXPECT_EQ(wave.trackGroups[0].name, "Arm");
    ASSERT_EQ(wave.trackGroups[0].tracks.size(), 2u);
    // Tip stays at x = 1 until 0.5 and is at x = 2 from then on. With a single key at 0.5 the
    // position would slide between the two values instead of jumping.
    EXPECT_EQ(wave.trackGroups[0].tracks[1].position.times, (std::vector<float>{0, 0.5f, 0.5f}))
        << "a step is two keys at one time";

    MdlInstance instance(file->models[0]);
    int group = -1;
    // The group is called "Arm" and is asked for as "arm": the lookup has to succeed whatever the
    // letter case.
    ASSERT_TRUE(MdlFindTrackGroupForModel(wave, "arm", group));
    MdlControlBuilder builder(0, wave);
    builder.SetTrackGroupTarget(group, instance);
    MdlControl* control = builder.End();
    ASSERT_TRUE(control);
    control->SetForceClampedLooping(true);
    MdlLocalPose local(2);
    MdlWorldPose world(2);
    struct Case {
        // At 0.25 Root has turned 22.5 degrees (0.3926991 radians) and Tip is still 1 away, hence
        // the cosine and sine. Blending the two rotation keys linearly and normalising would give
        // about 21.6 degrees, outside the tolerance, so the samples must follow the even turn glTF
        // prescribes. At 1 the quarter turn is complete and Tip is 2 away: (0, 0, 2), the last
        // pose and not the first again.
        float time, x, y, z;
    };
    // A quarter turn about glTF's z (x towards glTF's y) takes the tip to the engine's z.
    for (const Case& c : {Case{0.25f, std::cos(0.3926991f), 0, std::sin(0.3926991f)}, Case{1, 0, 0, 2}}) {
        instance.SetModelClock(c.time);
        ASSERT_TRUE(instance.Sample(2, nullptr, local, world));
        EXPECT_NEAR(world.Bone4x4(1)[12], c.x, 1e-5f) << c.time;
        EXPECT_NEAR(world.Bone4x4(1)[13], c.y, 1e-5f) << c.time;
        EXPECT_NEAR(world.Bone4x4(1)[14], c.z, 1e-5f) << c.time;
    }
}

TEST(ModelBake, UnsupportedInputIsRefusedWithAReason)
{
    struct Case {
        const char* what;
        std::string path;
        const char* error;
    };
    // All the files are written while this array is built, before the first is baked, so each
    // needs a name of its own. Some strings close the JSON they are pasted into: the version
    // 2.5","minVersion":"2.5 ends its own string and adds a second key, and },{"mode":4 ends the
    // first primitive and opens another that has no attributes. The index 3 is the first one past
    // three vertices.
    const Case cases[] = {
        {"lines", WriteArm("lines", ",\"mode\":1"), "mesh 'Body' is not made of triangles"},
        {"index past the vertices", WriteArm("past", "", {0, 1, 3}), "mesh 'Body' indexes past its vertices"},
        {"incomplete triangle", WriteArm("short", "", {0, 1}), "mesh 'Body' has an incomplete triangle"},
        {"missing file", "nowhere.gltf", nullptr},
        {"glTF 1.0", WriteArm("one", "", {0, 1, 2}, "1.0"), "glTF version '1.0' is not supported (only 2.x)"},
        {"unknown version", WriteArm("three", "", {0, 1, 2}, "3.0"), "glTF version '3.0' is not supported (only 2.x)"},
        {"newer minimum version", WriteArm("newer", "", {0, 1, 2}, "2.5\",\"minVersion\":\"2.5"),
         "glTF minVersion '2.5' is above 2.0, the version this tool reads"},
        {"unreadable minimum version", WriteArm("odd", "", {0, 1, 2}, "2.0\",\"minVersion\":\"2.x"),
         "glTF minVersion '2.x' is above 2.0, the version this tool reads"},
        {"primitive without attributes", WriteArm("bare", "},{\"mode\":4"),
         "'attributes' property is missing in Primitive.\n"},
        {"infinite position", WriteArm("far", "", {0, 1, 2}, "2.0", "", INFINITY),
         "mesh 'Body' has a POSITION value that is not finite"},
        {"NaN position", WriteArm("nan", "", {0, 1, 2}, "2.0", "", NAN),
         "mesh 'Body' has a POSITION value that is not finite"},
        {"Draco",
         WriteArm("draco", ",\"extensions\":{\"KHR_draco_mesh_compression\":{\"bufferView\":0}}", {0, 1, 2}, "2.0",
                  ",\"extensionsUsed\":[\"KHR_draco_mesh_compression\"],\"extensionsRequired\":[\"KHR_draco_mesh_"
                  "compression\"]"),
         "the file requires the extension 'KHR_draco_mesh_compression', which is not supported"},
    };
    for (const Case& c : cases) {
        MdlFileInfo info;
        std::string error;
        EXPECT_FALSE(bake::BakeGltf(c.path, {}, info, error)) << c.what;
        // A null error means that only some message is required, not its wording.
        if (c.error)
            EXPECT_EQ(error, c.error) << c.what;
        else
            EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(ModelBake, AMeshWithoutPrimitivesIsRefused)
{
    GltfWriter w;
    w.Floats({0}, "SCALAR");
    // An object where the array belongs and an empty array must end in the same error. The mesh
    // has no name, so the message gives its index without quotes.
    for (const char* primitives : {"{}", "[]"}) {
        const std::string path = w.Save("empty", std::string("\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                                                             "\"meshes\":[{\"primitives\":") +
                                                     primitives + "}]");
        MdlFileInfo info;
        std::string error;
        EXPECT_FALSE(bake::BakeGltf(path, {}, info, error)) << primitives;
        EXPECT_EQ(error, "mesh 0 has no primitives") << primitives;
    }
}

TEST(ModelBake, WhatTheBakeLeavesOutIsReported)
{
    const std::string path = WriteArm("dropped", ",\"targets\":[{\"POSITION\":0}]");
    std::string text = [&] {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    // A third channel moves the mesh node (no joint); a fourth animates morph weights.
    const std::string channels = "{\"sampler\":1,\"target\":{\"node\":1,\"path\":\"translation\"}}";
    // The search needs the channel exactly as WriteArm spells it. If the two drift apart, find
    // returns npos and replace throws std::out_of_range.
    text.replace(text.find(channels), channels.size(),
                 channels + ",{\"sampler\":1,\"target\":{\"node\":2,\"path\":\"translation\"}},"
                            "{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"weights\"}}");
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the bake opens the file.
    std::ofstream(path) << text;
    MdlFileInfo info;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(bake::BakeGltf(path, {}, info, error, &warnings)) << error;
    // The comparison includes the order: the mesh's warning first, then those of the channels as
    // they stand in the file. The bake itself succeeds.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "mesh 'Body' has morph targets, which are not baked",
                            "animation 'Wave': a channel moves node 2, which is no joint; it is dropped",
                            "animation 'Wave': a channel of path 'weights' is dropped",
                        }));
}

TEST(ModelBake, RigidMeshesTakeTheirNodePlacement)
{
    GltfWriter w;
    int positions = w.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    std::ostringstream body;
    // The second vertex (1, 0, 0) is doubled by its own node to (2, 0, 0), then moved by the
    // parent to (2, 0, 5), which is (2, 5, 0) in the engine's axes. Applying the parent first
    // would scale the 5 as well and give 10.
    body << "\"scenes\":[{\"name\":\"Crate\",\"nodes\":[0]}],\"nodes\":[{\"children\":[1],\"translation\":[0,0,5]},"
         << "{\"mesh\":0,\"scale\":[2,2,2]}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" << positions
         << "}}]}]";
    MdlFilePtr file = BakeAndRead(w.Save("crate", body.str()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->models[0].name, "Crate");
    EXPECT_TRUE(file->models[0].skeleton.bones.empty());
    const MdlMesh& mesh = file->meshes[0];
    EXPECT_EQ(mesh.boneBindings.size(), 0u);
    EXPECT_EQ(file->materials[mesh.materialBindings[0]].extendedData.GetInt("MaxBonesPerVertex"), 0);
    // With no skin there are no weights or bone indices between the two, so six floats in a row
    // cover both.
    float second[6]; // position and the normal computed from the triangle
    std::memcpy(second, &mesh.vertices[MdlLayoutSize(mesh.vertexLayout)], sizeof second);
    EXPECT_EQ(second[0], 2.0f);
    EXPECT_EQ(second[1], 5.0f) << "glTF's z becomes y";
    EXPECT_EQ(second[2], 0.0f);
    EXPECT_NEAR(second[4], 1.0f, 1e-6f) << "a triangle facing glTF's +z faces the engine's +y";
}

TEST(ModelBake, CyclicNodeTreesAreRefused)
{
    GltfWriter w;
    w.Floats({0}, "SCALAR");
    // Node 0 has child 1 and node 1 has child 0, so a walk down the children that did not look for
    // this would never end.
    std::string path =
        w.Save("cycle", "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"children\":[1]},{\"children\":[0]}]");
    MdlFileInfo info;
    std::string error;
    EXPECT_FALSE(bake::BakeGltf(path, {}, info, error));
    EXPECT_FALSE(error.empty());
}

TEST(ModelBake, AccessorRangesThatWrapAreRefused)
{
    // A count or offset that wraps 64 bits would otherwise pass the range check and read outside
    // the eight bytes of the buffer.
    tinygltf::Model model;
    model.buffers.emplace_back().data.resize(8);
    // This reference and the accessor's below point into the model's vectors, which is how the
    // later changes reach ReadFloats. Adding another view or accessor could move the elements and
    // leave them dangling.
    tinygltf::BufferView& view = model.bufferViews.emplace_back();
    view.buffer = 0;
    view.byteLength = 8;
    tinygltf::Accessor& accessor = model.accessors.emplace_back();
    accessor.bufferView = 0;
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    // Three floats need 12 bytes, plainly more than 8. The other count times 4 is 2^64 + 4, which
    // wraps to 4 and would seem to fit.
    for (size_t count : {size_t(3), (size_t(1) << 62) + 1}) {
        accessor.count = count;
        EXPECT_THROW(bake::ReadFloats(model, 0, 1), bake::BakeError) << count;
    }
    accessor.count = 1;
    accessor.byteOffset = SIZE_MAX; // wraps the offset back to just before the buffer
    EXPECT_THROW(bake::ReadFloats(model, 0, 1), bake::BakeError);
    // Two floats fill the eight bytes exactly: the range check must still accept a read that ends
    // at the end of the buffer.
    accessor.byteOffset = 0;
    accessor.count = 2;
    EXPECT_EQ(bake::ReadFloats(model, 0, 1).size(), 2u);
}
