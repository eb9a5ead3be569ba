// The frame builder's skinning against a plain loop: 1,000 instances of a chain of 60 bones, each
// bone turning through four keys a second, are sampled at a new time each round. The engine side
// plays the animation on skeletal-mesh render objects and samples them as the frame builder does
// (channel updates, model clock, blended sampling, skinning matrices per mesh binding); the plain
// loop samples the same controls straight on the model layer and multiplies each bone's inverse
// rest matrix by its world matrix. With --check both are compared once, matrix by matrix.
#include "KR/dev/models/krGrannyAnim.h"
#include "KR/dev/models/krGrannyAnimState.h"
#include "KR/dev/models/krGrannyMesh.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "bench/support/benchCheck.h"
#include "platform/model/mdlImage.h"
#include "platform/model/mdlInstance.h"
#include "platform/model/mdlMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sizes the poses, the matrix arrays and the model alike. A vertex stores its bone number in one
// byte, so the count must stay within 256.
constexpr int kBones = 60;
bool s_check = false;

// Both sides size themselves by this, so s_check must be set before either is constructed and not
// change afterwards.
int InstanceCount()
{
    return s_check ? 3 : 1000;
}

std::string BoneName(int i)
{
    return "bone" + std::to_string(i);
}

// Appends the floats as raw bytes in the machine's own order. The address is taken after the
// resize, which may move the buffer.
void PutFloats(std::vector<uint8_t>& bytes, std::initializer_list<float> values)
{
    for (float v : values) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(&bytes[at], &v, 4);
    }
}

plat::MdlExtendedValue IntValue(const char* name, int32_t v)
{
    plat::MdlExtendedValue value;
    value.name = name;
    value.type = plat::MdlValueType::Int32;
    value.ints = {v};
    return value;
}

// A chain of bones a tenth of a unit apart along z, one vertex on each, and "sway": every bone
// turning about x and back through four keys.
plat::MdlFileInfo ChainModel()
{
    plat::MdlFileInfo file;
    file.fromFileName = "chain.gltf";
    plat::MdlModel model;
    model.name = "chain";
    model.skeleton.name = "chain";
    plat::MdlMesh mesh;
    mesh.name = "body";
    // One vertex is 12 + 4 + 4 + 12 + 8 = 40 bytes. The writes to mesh.vertices in the loop below
    // must follow this order and these sizes exactly.
    mesh.vertexLayout = {{plat::MdlMemberType::Real32, "Position", 3},
                         {plat::MdlMemberType::NormalUInt8, "BoneWeights", 4},
                         {plat::MdlMemberType::UInt8, "BoneIndices", 4},
                         {plat::MdlMemberType::Real32, "Normal", 3},
                         {plat::MdlMemberType::Real32, "TextureCoordinates0", 2}};
    plat::MdlAnimation sway;
    sway.name = "sway";
    sway.duration = 1;
    plat::MdlTrackGroup group;
    group.name = "chain";
    for (int i = 0; i < kBones; ++i) {
        plat::MdlBone bone;
        bone.name = BoneName(i);
        // Bone 0 gets parent -1 and is the root; each later bone hangs on the one before it, so a
        // turn low in the chain moves everything above it.
        bone.parent = i - 1;
        bone.localTransform.position[2] = i ? 0.1f : 0.0f;
        // Undoes the bone's rest position: bone 10 rests at z = 1.0, so its inverse moves by -1.0.
        // Elements 12 to 14 hold the translation.
        bone.inverseWorld[14] = -0.1f * float(i);
        model.skeleton.bones.push_back(bone);
        // Bindings are added in skeleton order, so mesh binding i is bone i. The matrix comparison
        // in BM_EngineSkinning relies on this.
        mesh.boneBindings.push_back(bone.name);
        PutFloats(mesh.vertices, {float(i % 2), 0, 0.1f * float(i)});
        // The first four bytes are the weights, with 255 meaning full weight as a normalized byte;
        // the next four are the bone indices. Each vertex follows one bone only.
        mesh.vertices.insert(mesh.vertices.end(), {255, 0, 0, 0, uint8_t(i), 0, 0, 0});
        PutFloats(mesh.vertices, {0, 1, 0, 0, 0});
        plat::MdlTransformTrack track;
        track.name = bone.name;
        track.orientation.times = {0, 0.25f, 0.5f, 0.75f};
        // These are the sine and cosine of half the turn, as a quaternion needs. Bone 0 swings 0.1
        // radians to either side, bone 59 about 0.218.
        const float s = std::sin(0.05f + 0.001f * float(i)), c = std::cos(0.05f + 0.001f * float(i));
        // Four quaternions in x, y, z, w order, one for each key time: rest, turned one way, rest,
        // turned the other way.
        track.orientation.values = {0, 0, 0, 1, s, 0, 0, c, 0, 0, 0, 1, -s, 0, 0, c};
        group.tracks.push_back(track);
    }
    mesh.vertexCount = kBones;
    // Makes 20 separate triangles, the last from vertices 57, 58 and 59.
    for (int i = 0; i + 2 < kBones; i += 3)
        mesh.indices16.insert(mesh.indices16.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    mesh.materialBindings = {0};
    plat::MdlMaterial material;
    material.name = "m";
    material.extendedData.values = {IntValue("Material index", 0), IntValue("Wind", 0),
                                    IntValue("MaxBonesPerVertex", 1)};
    model.meshBindings = {0};
    file.models = {model};
    file.meshes = {mesh};
    file.materials = {material};
    // The group is copied into the animation and the animation into the file, so both must be
    // complete by this point.
    sway.trackGroups = {group};
    file.animations = {sway};
    return file;
}

// Writes the model as a file image and loads it back, so both sides work on what the loader
// produces and each call yields a file of its own.
plat::MdlFilePtr Reread(const plat::MdlFileInfo& info)
{
    const std::vector<uint8_t> image = plat::MdlWriteImage(info);
    return plat::MdlRebaseImage(image.data(), image.size(), nullptr);
}

// Members are destroyed in reverse order, so the render objects go before the animation and mesh
// they were given as plain pointers.
struct EngineSide {
    EngineSide()
    {
        mesh = KSL::RCPtr<KR::GrannyMesh>(new KR::GrannyMesh());
        mesh->Load(Reread(ChainModel()), "chain.gr2", KR::GrannyMesh::kKeepSourceGeometry, 1);
        anim = KSL::RCPtr<KR::GrannyAnim>(new KR::GrannyAnim());
        anim->Load(Reread(ChainModel()), "sway.gr2");
        KGE::AnimChannel record;
        record.state = 1;
        for (int i = 0; i < InstanceCount(); ++i) {
            objects.emplace_back(static_cast<KR::GrannyRenderObj*>(mesh->CreateRenderObj()));
            objects.back()->SetMesh(mesh.Get());
            objects.back()->PlayAnim(0, record, anim.Get(), 0, 0, true);
        }
    }
    // The time must be set before sampling, since SampleAnim is given no time itself.
    void Sample(int timeMs)
    {
        for (auto& object : objects) {
            object->SetTime(timeMs);
            object->SampleAnim();
        }
    }
    // Twelve floats for each bone, belonging to the latest Sample call.
    const float* Matrices(int i) const
    {
        return objects[size_t(i)]->GetAnimState()->GetSkinningMatrices(KR::GrannyAnimState::ThreadHalf());
    }

    KSL::RCPtr<KR::GrannyMesh> mesh;
    KSL::RCPtr<KR::GrannyAnim> anim;
    std::vector<std::unique_ptr<KR::GrannyRenderObj>> objects;
};

// The instances are built from the model inside file, so file is declared first and outlives them.
// The two poses are scratch space that every instance overwrites in turn.
struct PlainSide {
    PlainSide() : file(Reread(ChainModel())), local(kBones), world(kBones)
    {
        const plat::MdlModel& model = file->models[0];
        for (int i = 0; i < InstanceCount(); ++i) {
            instances.push_back(std::make_unique<plat::MdlInstance>(model));
            plat::MdlControlBuilder builder(0, file->animations[0]);
            builder.SetTrackGroupTarget(0, *instances.back());
            plat::MdlControl* control = builder.End();
            control->SetLoopCount(0);
        }
        // Allocated once, 1000 * 60 * 12 = 720,000 floats when measuring, so that Sample only has
        // to overwrite it.
        matrices.assign(size_t(InstanceCount()) * kBones * 12, 0.0f);
    }
    void Sample(int timeMs)
    {
        const std::vector<plat::MdlBone>& bones = file->models[0].skeleton.bones;
        for (size_t n = 0; n < instances.size(); ++n) {
            // The model clock runs in seconds: 17 ms becomes 0.017.
            instances[n]->SetModelClock(float(timeMs) * 0.001f);
            instances[n]->Sample(kBones, nullptr, local, world);
            float* out = &matrices[n * kBones * 12];
            for (int k = 0; k < kBones; ++k) {
                plat::MdlMatrix4 inverse;
                std::memcpy(inverse.data(), bones[size_t(k)].inverseWorld, sizeof(inverse));
                // The inverse rest matrix comes first: it takes a vertex into the bone's own
                // space, and the world matrix then carries it to the posed place.
                const plat::MdlMatrix4 m = plat::MdlMultiply(inverse, world.Bone4x4(k));
                // Transposes the 4x4 matrix into three rows of four, the layout the engine's
                // matrices are compared in. The translation in m[12], m[13] and m[14] lands in
                // out[3], out[7] and out[11] of the bone; m[3], m[7], m[11] and m[15] are dropped.
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c)
                        out[k * 12 + r * 4 + c] = m[size_t(c * 4 + r)];
            }
        }
    }

    plat::MdlFilePtr file;
    std::vector<std::unique_ptr<plat::MdlInstance>> instances;
    plat::MdlLocalPose local;
    plat::MdlWorldPose world;
    std::vector<float> matrices;
};

// One iteration yields 1000 * 60 = 60,000 matrices, or 180 with --check; kIsRate divides the total
// by the elapsed time.
void Report(benchmark::State& state)
{
    state.counters["matrices/s"] =
        benchmark::Counter(double(state.iterations()) * InstanceCount() * kBones, benchmark::Counter::kIsRate);
}

void BM_EngineSkinning(benchmark::State& state)
{
    EngineSide engine;
    int time = 0;
    for (auto _ : state) {
        // Each round moves on by 17 ms, starting at 17, so no round can reuse the pose of the one
        // before.
        engine.Sample(time += 17);
        benchmark::DoNotOptimize(engine.Matrices(0));
    }
    Report(state);
    // The plain side is sampled just once, at the engine's final time, and outside the timed loop.
    // Values may differ by up to 1e-5, since the two sides need not round alike.
    if (s_check) {
        PlainSide plain;
        plain.Sample(time);
        for (int n = 0; n < InstanceCount(); ++n)
            for (int v = 0; v < kBones * 12; ++v)
                if (std::fabs(engine.Matrices(n)[v] - plain.matrices[size_t(n * kBones * 12 + v)]) > 1e-5f) {
                    state.SkipWithError("the engine's skinning matrices differ from the plain loop's");
                    return;
                }
    }
}
BENCHMARK(BM_EngineSkinning)->Unit(benchmark::kMillisecond);

// Steps time exactly as BM_EngineSkinning does, so both benchmarks sample the same sequence of
// poses.
void BM_PlainLoop(benchmark::State& state)
{
    PlainSide plain;
    int time = 0;
    for (auto _ : state) {
        plain.Sample(time += 17);
        benchmark::DoNotOptimize(plain.matrices.data());
    }
    Report(state);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the benchmarks run, because their constructors read the instance count from
    // it.
    s_check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    return benchcheck::RunBenchmarks(s_check);
}
