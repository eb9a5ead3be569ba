#pragma once
// A small model file for the tests: a two-bone arm ("Upper" at the origin, "Fore" one unit along
// x), one skinned quad bound to both bones, a material with extended data, and an animation that
// turns "Upper" by 90 degrees about z over one second.
#include "platform/model/mdlTypes.h"

#include <cmath>
#include <cstring>

namespace mdltest {

inline void PutFloats(std::vector<uint8_t>& out, std::initializer_list<float> values)
{
    for (float v : values) {
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        out.insert(out.end(), raw, raw + 4);
    }
}

inline plat::MdlFileInfo TwoBoneArm()
{
    using namespace plat;
    MdlFileInfo info;
    info.fromFileName = "arm.gr2,arm_alias.gr2";

    MdlModel model;
    model.name = "Arm";
    model.skeleton.name = "ArmSkeleton";
    MdlBone upper;
    upper.name = "Upper";
    MdlBone fore;
    fore.name = "Fore";
    fore.parent = 0;
    fore.localTransform.position[0] = 1;
    fore.inverseWorld[12] = -1; // rest world is a translation by +1 on x
    model.skeleton.bones = {upper, fore};
    model.meshBindings = {0};
    info.models.push_back(model);

    MdlMesh mesh;
    mesh.name = "Quad";
    mesh.vertexLayout = {{MdlMemberType::Real32, "Position", 3},
                         {MdlMemberType::NormalUInt8, "BoneWeights", 4},
                         {MdlMemberType::UInt8, "BoneIndices", 4}};
    mesh.vertexCount = 4;
    for (int i = 0; i < 4; ++i) {
        PutFloats(mesh.vertices, {float(i % 2) * 2, float(i / 2), 0});
        mesh.vertices.insert(mesh.vertices.end(), {255, 0, 0, 0});
        mesh.vertices.insert(mesh.vertices.end(), {uint8_t(i % 2), 0, 0, 0});
    }
    mesh.indices16 = {0, 1, 2, 2, 1, 3};
    mesh.materialBindings = {0};
    mesh.boneBindings = {"upper", "FORE"};
    MdlExtendedValue box{"Box", MdlValueType::Real32, {}, {0, 0, 0, 2, 1, 0}, {}};
    MdlExtendedValue format{"Vertex format", MdlValueType::String, {}, {}, "SKINNUVS"};
    mesh.extendedData.values = {box, format};
    info.meshes.push_back(mesh);

    MdlMaterial material;
    material.name = "Skin";
    material.extendedData.values = {{"Material index", MdlValueType::Int32, {3}, {}, {}},
                                    {"MaxBonesPerVertex", MdlValueType::Int32, {2}, {}, {}}};
    info.materials.push_back(material);

    MdlAnimation animation;
    animation.name = "Bend";
    animation.duration = 1;
    MdlTrackGroup group;
    group.name = "arm";
    MdlTransformTrack track;
    track.name = "Upper";
    const float s = std::sqrt(0.5f);
    track.orientation.times = {0, 1};
    track.orientation.values = {0, 0, 0, 1, 0, 0, s, s};
    group.tracks.push_back(track);
    animation.trackGroups.push_back(group);
    info.animations.push_back(animation);
    return info;
}

} // namespace mdltest
