/*
 * Builds model and animation descriptions in memory. The mesh, material and skeleton helpers
 * supply parts, ModelFile joins them into one file description, and SkinnedModel and RigidModel
 * are ready-made combinations. Vertices are raw bytes, so the order in which a mesh appends them
 * must match its layout exactly. ArmAnimation makes a separate file that shares only the names
 * "rig" and "Arm" with the model.
 */
#pragma once
// Small model files for the Granny tests, built with the model layer's writer: a two-bone rig with
// one skinned mesh, and rigid and preprocessed variants.
#include "platform/model/mdlImage.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace grannytest {

using plat::MdlMemberType;

// Appends the raw bytes of each float; memcpy is used because a position in a byte vector need not
// be aligned for a float.
inline void PutFloats(std::vector<uint8_t>& bytes, std::initializer_list<float> values)
{
    for (float v : values) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(&bytes[at], &v, 4);
    }
}

inline plat::MdlExtendedValue IntValue(const char* name, int32_t v)
{
    plat::MdlExtendedValue value;
    value.name = name;
    value.type = plat::MdlValueType::Int32;
    value.ints = {v};
    return value;
}

// A material with the values the exporter writes.
inline plat::MdlMaterial Material(int32_t index, int32_t wind, int32_t maxBones)
{
    plat::MdlMaterial material;
    material.name = "m";
    material.extendedData.values = {IntValue("Material index", index), IntValue("Wind", wind),
                                    IntValue("MaxBonesPerVertex", maxBones)};
    return material;
}

// 12 + 12 + 8 = 32 bytes a vertex, the eight floats that each PutFloats call in RigidTriangle
// appends.
inline std::vector<plat::MdlVertexMember> RigidLayout()
{
    return {{MdlMemberType::Real32, "Position", 3},
            {MdlMemberType::Real32, "Normal", 3},
            {MdlMemberType::Real32, "TextureCoordinates0", 2}};
}

// 12 + 4 + 4 + 12 + 8 = 40 bytes a vertex, with the weights ahead of the bone indices.
inline std::vector<plat::MdlVertexMember> SkinnedLayout()
{
    return {{MdlMemberType::Real32, "Position", 3},
            {MdlMemberType::NormalUInt8, "BoneWeights", 4},
            {MdlMemberType::UInt8, "BoneIndices", 4},
            {MdlMemberType::Real32, "Normal", 3},
            {MdlMemberType::Real32, "TextureCoordinates0", 2}};
}

// A triangle standing on the x axis, one unit tall: (0,0,0), (2,0,0), (0,0,1).
inline plat::MdlMesh RigidTriangle(uint32_t material = 0)
{
    plat::MdlMesh mesh;
    mesh.name = "tri";
    mesh.vertexLayout = RigidLayout();
    mesh.vertexCount = 3;
    PutFloats(mesh.vertices, {0, 0, 0, 0, 0, 1, 0, 0});
    PutFloats(mesh.vertices, {2, 0, 0, 0, 0, 1, 1, 0});
    PutFloats(mesh.vertices, {0, 0, 1, 0, 0, 1, 0, 1});
    mesh.indices16 = {0, 1, 2};
    mesh.materialBindings = {material};
    return mesh;
}

// The same triangle skinned: the top vertex follows "Arm", the others "Root".
inline plat::MdlMesh SkinnedTriangle()
{
    plat::MdlMesh mesh;
    mesh.name = "skin";
    mesh.vertexLayout = SkinnedLayout();
    mesh.vertexCount = 3;
    const float positions[3][3] = {{0, 0, 0}, {2, 0, 0}, {0, 0, 1}};
    for (int v = 0; v < 3; ++v) {
        PutFloats(mesh.vertices, {positions[v][0], positions[v][1], positions[v][2]});
        const uint8_t bone = v == 2 ? 1 : 0;
        // Four weights, then four bone indices. 255 is 1.0 as a normalised byte, so each vertex
        // follows a single bone completely.
        mesh.vertices.insert(mesh.vertices.end(), {255, 0, 0, 0, bone, 0, 0, 0});
        PutFloats(mesh.vertices, {0, 0, 1, 0.5f, 0.5f});
    }
    mesh.indices16 = {0, 1, 2};
    mesh.materialBindings = {0};
    // Vertices refer to bones by position in this list: 0 is the root and 1 is "Arm", so
    // reordering it would move the wrong vertices.
    mesh.boneBindings = {"GrannyRootBone", "Arm"};
    return mesh;
}

// "GrannyRootBone" at the origin and "Arm" one unit up along z, its child.
inline plat::MdlSkeleton TwoBoneSkeleton()
{
    plat::MdlSkeleton skeleton;
    skeleton.name = "rig";
    plat::MdlBone root;
    root.name = "GrannyRootBone";
    plat::MdlBone arm;
    arm.name = "Arm";
    // An index into skeleton.bones, so the root has to stay first in the list.
    arm.parent = 0;
    arm.localTransform.position[2] = 1;
    // The inverse of the rest position: the arm stands at z = 1, so its z translation here is -1,
    // which takes the top vertex (0,0,1) to the bone's origin. Change both values together.
    arm.inverseWorld[14] = -1;
    skeleton.bones = {root, arm};
    return skeleton;
}

inline plat::MdlFileInfo ModelFile(std::vector<plat::MdlMesh> meshes, std::vector<plat::MdlMaterial> materials,
                                   plat::MdlSkeleton skeleton = {})
{
    plat::MdlFileInfo file;
    file.fromFileName = "test.gltf";
    plat::MdlModel model;
    model.name = "rig";
    model.skeleton = std::move(skeleton);
    // Binds each mesh to the single model by its index; this must come before the meshes are moved
    // into the file, which leaves the parameter without them.
    for (uint32_t i = 0; i < meshes.size(); ++i)
        model.meshBindings.push_back(i);
    file.models = {model};
    file.meshes = std::move(meshes);
    file.materials = std::move(materials);
    return file;
}

inline plat::MdlFileInfo SkinnedModel()
{
    // The last argument allows one bone per vertex, which fits the single full weight in
    // SkinnedTriangle.
    return ModelFile({SkinnedTriangle()}, {Material(0, 0, 1)}, TwoBoneSkeleton());
}

inline plat::MdlFileInfo RigidModel()
{
    // The mesh binds material 0, its place in this list, while the "Material index" value stored
    // inside that material is 2.
    return ModelFile({RigidTriangle()}, {Material(2, 0, 0)});
}

} // namespace grannytest

namespace grannytest {

// An animation of the rig whose "Arm" sits at `armPosition` (one key) and turns `armQuaternion`.
inline plat::MdlFileInfo ArmAnimation(std::initializer_list<float> armPosition,
                                      std::initializer_list<float> armQuaternion = {0, 0, 0, 1}, float duration = 2)
{
    plat::MdlFileInfo file;
    file.fromFileName = "arm.gltf";
    plat::MdlAnimation animation;
    animation.name = "arm";
    animation.duration = duration;
    plat::MdlTrackGroup group;
    // The same name as the model and skeleton above, as the track name is that of the bone.
    group.name = "rig";
    plat::MdlTransformTrack track;
    track.name = "Arm";
    // One key at time 0 goes with three position values, and the one orientation key with four.
    // Callers must pass exactly that many; the default quaternion is the identity, with w last.
    track.position.times = {0};
    track.position.values = armPosition;
    track.orientation.times = {0};
    track.orientation.values = armQuaternion;
    group.tracks = {track};
    animation.trackGroups = {group};
    file.animations = {animation};
    return file;
}

} // namespace grannytest
