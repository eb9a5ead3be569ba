// CPU cost of building one grass cell: every instance's mesh vertices turned, scaled, quantised into
// 16 bits with their tint and wind offsets (the grass renderer's slot vertices), beside a plain loop
// doing the same work into the same vertices: turned, scaled, quantised, tinted and given their wind
// from the same tint and wind table, with the slot's indices and bounds. Its vertices must equal the
// renderer's. And the baked terrain's CPU work after a whole-map bake: the levels rebuilt from level
// 0 and compressed.
#include "KR/terrain/trBakedTexels.h"
#include "KR/terrain/trGrassGeometry.h"
#include "bench/support/benchCheck.h"
#include "platform/image/imgPixels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Sets up a Cell, one tuft mesh with its instances and output buffers, and fills it either through
// KR::AppendGrassInstance (EngineCell) or by hand (PlainCell). A Cell's input depends on the
// instance count alone, so two Cells of equal count can be compared byte for byte, which the plain
// benchmark does after its timed loop. Buffers are allocated before timing and overwritten by each
// iteration. The baked-level benchmark shares no state with the grass ones. main picks the sizes
// from the check flag, then registers all three.
constexpr int kMeshVertices = 40;

// A fan of blades: 40 vertices up to a metre high.
KR::MeshProperties Tuft()
{
    KR::MeshProperties mesh;
    for (int v = 0; v < kMeshVertices; ++v) {
        // Heights cycle through 0, 0.3, 0.6 and 0.9. In the record, floats 0 to 2 are the
        // position, 3 to 5 the normal and 13 to 14 the texture coordinates, the slots PlainCell
        // reads.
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
    // Overlapping triples as in a strip: 38 triangles, 114 indices.
    for (int t = 0; t + 2 < kMeshVertices; ++t)
        for (int k : {t, t + 1, t + 2})
            mesh.indices.push_back(uint16_t(k));
    // Must enclose the tuft, whose farthest vertex lies about 0.92 from the origin.
    mesh.radius = 1.2f;
    return mesh;
}

// Derives each instance from its number, so runs repeat. Instance 100 stands at (500, 2700, 1000)
// with scale 100 and angle 220.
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

struct Cell {
    KR::MeshProperties mesh = Tuft();
    std::vector<KR::GrassInstance> instances;
    KR::GrassQuantisation quantisation;
    std::vector<KR::GrassVertex> vertices;
    std::vector<uint16_t> indices;

    explicit Cell(int count) : instances(Instances(count))
    {
        // Has to span the positions Instances hands out: x and y below 3200, z from 1000 to 1049.
        const float low[3] = {0, 0, 1000}, high[3] = {3200, 3200, 1050};
        quantisation = KR::GrassQuantisation::FromBox(low, high);
        // One spare entry beyond the exact need, so 50 instances get 2001 vertices and 5701
        // indices.
        vertices.resize(instances.size() * kMeshVertices + 1);
        indices.resize(instances.size() * mesh.indices.size() + 1);
    }
};

// Both fillers must use the same light and tint bounds, or the vertex comparison fails.
constexpr int16_t kLight = 1;
constexpr uint32_t kTintMinimum = 0xff5d5d5du, kTintMaximum = 0xff6b6b6bu;

// Starts a new slot on each call, so the cell is refilled from its beginning. The returned vertex
// count lets callers notice instances that did not go in.
uint32_t EngineCell(Cell& cell)
{
    KR::GrassSlotBuild slot;
    slot.vertices = cell.vertices.data();
    slot.vertexCapacity = uint32_t(cell.vertices.size());
    slot.indices = cell.indices.data();
    slot.indexCapacity = uint32_t(cell.indices.size());
    for (const KR::GrassInstance& instance : cell.instances)
        KR::AppendGrassInstance(slot, instance, cell.mesh, cell.quantisation, kLight, kTintMinimum, kTintMaximum);
    return slot.usedVertices;
}

// The peer's vertices of one cell.
uint32_t PlainCell(Cell& cell, float boxMin[3], float boxMax[3])
{
    constexpr int kStride = KR::MeshProperties::kFloatsPerVertex;
    // Maps -1..1 to 0..255: -1 gives 0, 0 gives 128 (127.5 rounds to even) and 1 gives 255. NaN is
    // caught before the integer conversion, which would be undefined for it.
    auto byte = [](float v) {
        const float scaled = std::nearbyint((v + 1.0f) * 127.5f);
        return std::isnan(scaled) ? 127u : uint32_t(std::clamp(scaled, 0.0f, 255.0f));
    };
    // 300 steps per unit, so 1.5 becomes 450. Sixteen bits hold about 109 units either side of
    // zero.
    auto quantise = [](float v) { return int16_t(int32_t(std::nearbyint(v * 300.0f))); };
    // Grows with height and is zero at the ground. For trig 0.5 and height 0.9, 921.6 rounds to
    // 922 and the division truncates to 57; trig 1 at height 1 gives 128, clamped to 127.
    auto windOffset = [](float trig, float height) {
        return std::clamp(int32_t(std::nearbyint(trig * height * 2048.0f)) / 16, -128, 127);
    };
    const KR::GrassQuantisation& q = cell.quantisation;
    KR::GrassVertex* out = cell.vertices.data();
    uint16_t* index = cell.indices.data();
    uint32_t used = 0;
    for (const KR::GrassInstance& instance : cell.instances) {
        // The axis is fixed point, 4096 standing for 1.
        float a[3] = {float(instance.axis[0]) / 4096.0f, float(instance.axis[1]) / 4096.0f,
                      float(instance.axis[2]) / 4096.0f};
        // A zero axis means a turn about z. Left at zero, the matrix would be the cosine times
        // identity and would shrink the tuft instead of turning it.
        if (a[0] == 0 && a[1] == 0 && a[2] == 0)
            a[2] = 1;
        const double radians = double(instance.angle) * 3.14159265358979323846 / 180.0;
        const float c = float(std::cos(radians)), s = float(std::sin(radians)), t = 1 - c;
        // Rotation about a unit axis; the axis is not normalised here. For z and 90 degrees the
        // rows are (0,-1,0), (1,0,0), (0,0,1), taking x to y.
        const float m[3][3] = {{c + t * a[0] * a[0], t * a[0] * a[1] - s * a[2], t * a[0] * a[2] + s * a[1]},
                               {t * a[0] * a[1] + s * a[2], c + t * a[1] * a[1], t * a[1] * a[2] - s * a[0]},
                               {t * a[0] * a[2] - s * a[1], t * a[1] * a[2] + s * a[0], c + t * a[2] * a[2]}};
        // Centimetres to metres, and below, percent to a factor: scale 80 becomes 0.8.
        const float p[3] = {instance.position[0] * 0.01f, instance.position[1] * 0.01f, instance.position[2] * 0.01f};
        const float scale = float(instance.scale) * 0.01f;
        uint8_t tint[3];
        KR::GrassTint(p, kTintMinimum, kTintMaximum, tint);
        for (int v = 0; v < kMeshVertices; ++v, ++out) {
            const float* in = &cell.mesh.vertices[size_t(v) * kStride];
            // The lookup uses the mesh's x and y before turning and scaling. The sum can be
            // negative: vertex 4 of an instance at the origin gives about -5, so it passes through
            // int32_t, as converting a negative float straight to unsigned is undefined.
            const float* wind =
                KR::GrassWindEntry(uint32_t(int32_t(std::nearbyint((p[0] + p[1] + in[0] + in[1]) * 40.743664f))));
            for (int k = 0; k < 3; ++k) {
                const float world = p[k] + (m[k][0] * in[0] + m[k][1] * in[1] + m[k][2] * in[2]) * scale;
                out->position[k] = quantise((world - q.centre[k]) * q.scale);
            }
            out->position[3] = kLight;
            float normal[3];
            for (int k = 0; k < 3; ++k)
                normal[k] = m[k][0] * in[3] + m[k][1] * in[4] + m[k][2] * in[5];
            // Normals are turned but not scaled, which keeps them within the range byte() maps.
            // (1, 0, 0) packs to 0x00ff8080.
            out->colour0 = byte(normal[0]) << 16 | byte(normal[1]) << 8 | byte(normal[2]) | byte(-1.0f) << 24;
            out->colour1 = uint32_t(tint[2]) << 24;
            // The wind offsets sit in the middle bytes, biased by 128 to be unsigned: 57 is stored
            // as 185. The tint's third byte went into colour1.
            out->texture0 = uint32_t(tint[0]) | uint32_t(windOffset(wind[1], in[2]) + 128) << 8 |
                            uint32_t(windOffset(wind[0], in[2]) + 128) << 16 | uint32_t(tint[1]) << 24;
            out->uv[0] = int16_t(int32_t(std::nearbyint(in[13] * 5000.0f)));
            out->uv[1] = int16_t(int32_t(std::nearbyint(in[14] * 5000.0f)));
        }
        // Rebases the mesh's indices onto this instance's vertices: index 5 of the third instance
        // becomes 85.
        for (uint16_t k : cell.mesh.indices)
            *index++ = uint16_t(k + used);
        used += kMeshVertices;
        // A sphere around the instance's origin holds for any turn, so the bounds need no vertex
        // positions. They are in q.scale units, without the factor 300.
        const float radius = cell.mesh.radius * scale * q.scale;
        for (int k = 0; k < 3; ++k) {
            const float centre = (p[k] - q.centre[k]) * q.scale;
            boxMin[k] = std::min(boxMin[k], centre - radius);
            boxMax[k] = std::max(boxMax[k], centre + radius);
        }
    }
    return used;
}

void BM_GrassSlotVertices(benchmark::State& state)
{
    Cell cell(int(state.range(0)));
    uint32_t written = 0;
    for (auto _ : state) {
        written = EngineCell(cell);
        benchmark::DoNotOptimize(cell.vertices.data());
    }
    // A slot that filled early would do less work and report a flattering time.
    if (written != cell.instances.size() * kMeshVertices)
        state.SkipWithError("instances left out");
    state.counters["vertices"] = double(written);
}

// The peer, and its vertices and indices compared with the renderer's.
void BM_PlainSlotVertices(benchmark::State& state)
{
    Cell cell(int(state.range(0)));
    uint32_t written = 0;
    for (auto _ : state) {
        float boxMin[3] = {1e30f, 1e30f, 1e30f}, boxMax[3] = {-1e30f, -1e30f, -1e30f};
        written = PlainCell(cell, boxMin, boxMax);
        benchmark::DoNotOptimize(cell.vertices.data());
        benchmark::DoNotOptimize(boxMin);
    }
    // Built from the same count, so its input is identical. The counts are compared first, and
    // memcmp then demands bit equality, so a change in PlainCell's precision or rounding order can
    // fail here.
    Cell engine(int(state.range(0)));
    if (EngineCell(engine) != written ||
        std::memcmp(engine.vertices.data(), cell.vertices.data(), written * sizeof(KR::GrassVertex)) != 0 ||
        engine.indices != cell.indices)
        state.SkipWithError("the plain loop's vertices differ from the renderer's");
}

// After a whole-map bake: every level rebuilt from level 0, then compressed to DXT1 blocks.
void BM_BakedLevels(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    KR::BakedTexels texels(side, side);
    std::vector<uint16_t>& top = texels.Level(0);
    // A repeatable scattered pattern: texel 1 becomes 0x9e37.
    for (size_t i = 0; i < top.size(); ++i)
        top[i] = uint16_t((i * 2654435761u) >> 16);
    // Sized for level 0: four bytes a texel, and half a byte a texel for DXT1. Smaller levels
    // reuse the front of both buffers.
    std::vector<uint8_t> rgba(size_t(side) * size_t(side) * 4), blocks(size_t(side) * size_t(side) / 2);
    for (auto _ : state) {
        texels.RebuildMips({0, 0, side, side});
        for (int level = 0; level < texels.LevelCount(); ++level) {
            const std::vector<uint16_t>& source = texels.Level(level);
            for (size_t i = 0; i < source.size(); ++i) {
                // Widens 5-6-5 bits to bytes by shifting, low bits left zero: 0x9e37 gives 152,
                // 196, 184.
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
    // With level 0 alone, the rebuild would have had nothing to measure.
    if (texels.LevelCount() < 2)
        state.SkipWithError("no levels");
}

} // namespace

// The check flag is taken before the library parses the arguments, and registration waits for it
// because the sizes depend on it.
int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int instances = check ? 50 : 2000;
    benchmark::RegisterBenchmark("GrassSlotVertices", BM_GrassSlotVertices)
        ->ArgName("instances")
        ->Arg(instances)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PlainSlotVertices", BM_PlainSlotVertices)
        ->ArgName("instances")
        ->Arg(instances)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BakedLevels", BM_BakedLevels)
        ->ArgName("side")
        ->Arg(check ? 64 : 2048)
        ->Unit(benchmark::kMillisecond);
    return benchcheck::RunBenchmarks(check);
}
