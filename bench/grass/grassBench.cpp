// CPU cost of building one grass cell: every instance's mesh vertices turned, scaled, quantised into
// 16 bits with their tint and wind offsets (the grass renderer's slot vertices), beside a plain loop
// that turns the same instances into float vertices (position, normal, texture coordinates). And the
// baked terrain's CPU work after a whole-map bake: the levels rebuilt from level 0 and compressed.
#include "KR/terrain/trBakedTexels.h"
#include "KR/terrain/trGrassGeometry.h"
#include "bench/support/benchCheck.h"
#include "platform/image/imgPixels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kMeshVertices = 40;

// A fan of blades: 40 vertices up to a metre high.
KR::MeshProperties Tuft()
{
    KR::MeshProperties mesh;
    for (int v = 0; v < kMeshVertices; ++v) {
        const float angle = float(v) * 0.7f, height = float(v % 4) * 0.3f;
        const float record[KR::MeshProperties::kFloatsPerVertex] = {0.2f * std::cos(angle),
                                                                    0.2f * std::sin(angle),
                                                                    height,
                                                                    std::cos(angle),
                                                                    std::sin(angle),
                                                                    0,
                                                                    0,
                                                                    0,
                                                                    0,
                                                                    0,
                                                                    0,
                                                                    0,
                                                                    0,
                                                                    float(v % 2),
                                                                    height};
        mesh.vertices.insert(mesh.vertices.end(), record, record + KR::MeshProperties::kFloatsPerVertex);
    }
    for (int t = 0; t + 2 < kMeshVertices; ++t)
        for (int k : {t, t + 1, t + 2})
            mesh.indices.push_back(uint16_t(k));
    mesh.radius = 1.2f;
    return mesh;
}

std::vector<KR::GrassInstance> Instances(int count)
{
    std::vector<KR::GrassInstance> instances{size_t(count)};
    for (int i = 0; i < count; ++i) {
        KR::GrassInstance& instance = instances[size_t(i)];
        instance.position[0] = float((i * 37) % 3200);
        instance.position[1] = float((i * 91) % 3200);
        instance.position[2] = 1000.0f + float(i % 50);
        instance.scale = 80 + i % 40;
        instance.angle = (i * 13) % 360;
    }
    return instances;
}

void BM_GrassSlotVertices(benchmark::State& state)
{
    const KR::MeshProperties mesh = Tuft();
    const std::vector<KR::GrassInstance> instances = Instances(int(state.range(0)));
    const float low[3] = {0, 0, 1000}, high[3] = {3200, 3200, 1050};
    const KR::GrassQuantisation quantisation = KR::GrassQuantisation::FromBox(low, high);
    std::vector<KR::GrassVertex> vertices(instances.size() * kMeshVertices + 1);
    std::vector<uint16_t> indices(instances.size() * mesh.indices.size() + 1);
    uint32_t written = 0;
    for (auto _ : state) {
        KR::GrassSlotBuild slot;
        slot.vertices = vertices.data();
        slot.vertexCapacity = uint32_t(vertices.size());
        slot.indices = indices.data();
        slot.indexCapacity = uint32_t(indices.size());
        for (const KR::GrassInstance& instance : instances)
            KR::AppendGrassInstance(slot, instance, mesh, quantisation, 1, 0xff5d5d5du, 0xff6b6b6bu);
        written = slot.usedVertices;
        benchmark::DoNotOptimize(vertices.data());
    }
    if (written != instances.size() * kMeshVertices)
        state.SkipWithError("instances left out");
    state.counters["vertices"] = double(written);
}

// The peer: the same turn, scale and move into 32-byte float vertices, nothing packed.
void BM_PlainFloatVertices(benchmark::State& state)
{
    const KR::MeshProperties mesh = Tuft();
    const std::vector<KR::GrassInstance> instances = Instances(int(state.range(0)));
    std::vector<float> out(instances.size() * kMeshVertices * 8);
    for (auto _ : state) {
        float* o = out.data();
        for (const KR::GrassInstance& instance : instances) {
            const float radians = float(instance.angle) * 3.14159265f / 180.0f;
            const float c = std::cos(radians), s = std::sin(radians), scale = float(instance.scale) * 0.01f;
            for (int v = 0; v < kMeshVertices; ++v, o += 8) {
                const float* p = &mesh.vertices[size_t(v) * KR::MeshProperties::kFloatsPerVertex];
                o[0] = instance.position[0] * 0.01f + (c * p[0] - s * p[1]) * scale;
                o[1] = instance.position[1] * 0.01f + (s * p[0] + c * p[1]) * scale;
                o[2] = instance.position[2] * 0.01f + p[2] * scale;
                o[3] = c * p[3] - s * p[4];
                o[4] = s * p[3] + c * p[4];
                o[5] = p[5];
                o[6] = p[13];
                o[7] = p[14];
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// After a whole-map bake: every level rebuilt from level 0, then compressed to DXT1 blocks.
void BM_BakedLevels(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    KR::BakedTexels texels(side, side);
    std::vector<uint16_t>& top = texels.Level(0);
    for (size_t i = 0; i < top.size(); ++i)
        top[i] = uint16_t((i * 2654435761u) >> 16);
    std::vector<uint8_t> rgba(size_t(side) * size_t(side) * 4), blocks(size_t(side) * size_t(side) / 2);
    for (auto _ : state) {
        texels.RebuildMips({0, 0, side, side});
        for (int level = 0; level < texels.LevelCount(); ++level) {
            const std::vector<uint16_t>& source = texels.Level(level);
            for (size_t i = 0; i < source.size(); ++i) {
                const uint16_t t = source[i];
                rgba[i * 4] = uint8_t((t >> 11) << 3);
                rgba[i * 4 + 1] = uint8_t(((t >> 5) & 0x3f) << 2);
                rgba[i * 4 + 2] = uint8_t((t & 0x1f) << 3);
                rgba[i * 4 + 3] = 255;
            }
            plat::EncodeBlocks(plat::GfxFormat::DXT1, rgba.data(), uint32_t(texels.LevelWidth(level)),
                               uint32_t(texels.LevelHeight(level)), blocks.data(), true);
        }
        benchmark::DoNotOptimize(blocks.data());
    }
    if (texels.LevelCount() < 2)
        state.SkipWithError("no levels");
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int instances = check ? 50 : 2000;
    benchmark::RegisterBenchmark("GrassSlotVertices", BM_GrassSlotVertices)
        ->ArgName("instances")
        ->Arg(instances)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PlainFloatVertices", BM_PlainFloatVertices)
        ->ArgName("instances")
        ->Arg(instances)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BakedLevels", BM_BakedLevels)
        ->ArgName("side")
        ->Arg(check ? 64 : 2048)
        ->Unit(benchmark::kMillisecond);
    return benchcheck::RunBenchmarks(check);
}
