// One interface frame of 10,000 words and 2,000 images, all from the atlas: the vertex fill of the
// interface renderer beside a plain loop that writes the same 72,000 vertices from a prepared quad
// list, as a game that keeps its own quads would: each word's and image's screen box, atlas
// rectangle, colour and desaturation, clipped to the screen and turned into clip units every frame.
// The frame's draw calls are reported as the counter "draws" (goal: at most 16). The fill must
// write, value for value, the vertices the plain loop writes. With --check: 1,000 words and 200
// images, run once.
#include "bench/support/benchCheck.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/ui/krUILClip.h"
#include "KR/ui/krUILState.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsTransFS.h"
#include "platform/image/imgTGA.h"
#include "platform/sys/sysThread.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using KR::UIL::Vertex;

int kWords = 10000, kImages = 2000;
constexpr int kWidth = 1280, kHeight = 960;
const char* const kWordList[] = {"the",     "castle", "river",   "stone",  "harbour",  "granary", "militia", "caravan",
                                 "rampart", "quarry", "orchard", "smithy", "garrison", "north",   "gate",    "wall"};

void WriteImage(const std::filesystem::path& path, uint32_t colour)
{
    std::vector<uint32_t> pixels(16 * 16, colour);
    std::vector<uint8_t> file;
    plat::WriteTGA(reinterpret_cast<const uint8_t*>(pixels.data()), 64, 16, 16, true, &file);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// The interface started over the null device, with the words and images recorded and placed.
// Words and images differ in colour and images in desaturation, so that the comparison sees them.
// Its files (images, shaders, the shader cache) live in a folder of the run's own under the system's
// temporary folder: the checks of several builds may run at once, and the folder the run starts in is
// left as it was.
class Interface {
public:
    Interface()
    {
        std::filesystem::create_directories(m_root);
        std::filesystem::copy(std::filesystem::path(SAMPLE_SHADERS), m_root / "shaders",
                              std::filesystem::copy_options::recursive);
        WriteImage(m_root / "common/ui/system/white4x4.tga", 0xFFFFFFFFu);
        for (int i = 0; i < 20; ++i)
            WriteImage(m_root / ("ui/icon" + std::to_string(i) + ".tga"), 0xFF000000u | uint32_t(i * 0x0A0B0C));
        KSL::RCPtr<KSL::IFileSystem> native;
        KSL::CreateNativeFS(native);
        KSL::RCPtr<KSL::ITransFS> trans;
        KSL::CreateTransFS(trans, (m_root.string() + "/").c_str(), native);
        KSL::FS::SetRoot(KSL::RCPtr<KSL::IFileSystem>(trans));
        m_device = std::make_unique<KR::RenderDevice>();
        m_device->Init(kWidth, kHeight, 0, 0);
        KR::g_RenderThreadId = plat::CurrentThreadId();
        KR::TextureManager::Create(false);
        KR::g_pTextureManager->SetDevice(KR::s_pDevice);
        KR::Shader::InitStateCache(KR::s_pDevice);
        m_cache.reset(KR::ShaderCache::Create());
        KR::g_pBufferDevice = KR::s_pDevice;
        KR::UIL::Init();
        for (int i = 0; i < kWords; ++i)
            KR::UIL::DrawText({(i * 37) % kWidth, (i * 13) % kHeight}, "DejaVu Sans, 12",
                              kWordList[i % std::size(kWordList)], 0xFF000000u | uint32_t(i * 0x030507 & 0xFFFFFF), 0,
                              0.0f, nullptr);
        for (int i = 0; i < kImages; ++i) {
            const int x = (i * 53) % kWidth, y = (i * 29) % kHeight;
            KR::UIL::DrawImage({{x, y}, {x + 16, y + 16}}, ("ui/icon" + std::to_string(i % 20) + ".tga").c_str(),
                               {{0, 0}, {16, 16}}, 0xFF808080u | uint32_t(i % 128), uint8_t(i % 6 * 50), 0.0f, nullptr);
        }
        Frame();
    }
    ~Interface()
    {
        KR::UIL::Shutdown();
        KR::g_pBufferDevice = nullptr;
        m_cache.reset();
        KR::Shader::InitStateCache(nullptr);
        KR::TextureManager::Destroy();
        m_device.reset();
        KSL::FS::Shutdown();
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    uint32_t Frame()
    {
        m_device->BeginScene();
        KR::UIL::Render();
        m_device->EndScene();
        return KR::s_pDevice->Counters().draws;
    }

private:
    const std::filesystem::path m_root = std::filesystem::temp_directory_path() / ("bench-ui-" + std::to_string(getpid()));
    std::unique_ptr<KR::RenderDevice> m_device;
    std::unique_ptr<KR::ShaderCache> m_cache;
};

Interface& Shared()
{
    static Interface interface;
    return interface;
}

// A game's own quad list: screen pixels, atlas coordinates, and how the quad is tinted. The second
// texture's coordinates, the same for every quad, point inside the atlas's white image.
struct Quad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
    float desaturation;
    uint32_t colour;
};

struct QuadList {
    std::vector<Quad> quads;
    float left, top, right, bottom, aspect; // the white image's inside, in atlas units
};

// The quads of the interface's words and images, from the atlas places their pictures were given.
QuadList PrepareQuads()
{
    Shared();
    const KR::UIL::State& s = KR::UIL::g_State;
    const float invW = 1.0f / float(s.atlasWidth), invH = 1.0f / float(s.atlasHeight);
    const auto atlas = [&](KSL::Box cell, int32_t inset) {
        cell.min = cell.min + KSL::Point(inset, inset);
        cell.max = cell.max - KSL::Point(inset, inset);
        return cell;
    };
    const KSL::Box white = atlas(s.packer->GetCellBox(s.images[size_t(s.whiteImage)].cell), 1);
    QuadList list{{},
                  float(white.min.x) * invW,
                  float(white.min.y) * invH,
                  float(white.max.x) * invW,
                  float(white.max.y) * invH,
                  invH / invW};
    for (const KR::UIL::DrawRecord& record : s.records) {
        const float desaturation = float(record.desaturation) * (1.0f / 255.0f);
        const auto add = [&](float x0, float x1, const KSL::Box& source) {
            list.quads.push_back({x0, float(record.box.min.y), x1, float(record.box.max.y), float(source.min.x) * invW,
                                  float(source.min.y) * invH, float(source.max.x) * invW, float(source.max.y) * invH,
                                  desaturation, record.color});
        };
        if (record.kind == KR::UIL::kDrawImage) {
            const KR::UIL::ImageEntry& image = s.images[size_t(record.item)];
            add(float(record.box.min.x), float(record.box.max.x),
                record.source.Offset(s.packer->GetCellBox(image.cell).min));
            continue;
        }
        // A word's pictures side by side, stretched to its box.
        const KR::UIL::TextEntry& text = s.texts[size_t(record.item)];
        const float boxWidth = float(record.box.max.x - record.box.min.x);
        const float scale = boxWidth > 0 && text.advance > 0 ? boxWidth / float(text.advance) : 1.0f;
        float x = float(record.box.min.x);
        for (int32_t cell : text.cells) {
            const KSL::Box source = atlas(s.packer->GetCellBox(cell), text.bordered ? 1 : 0);
            const float width = float(source.max.x - source.min.x) * scale;
            add(x, x + width, source);
            x += width;
        }
    }
    return list;
}

// The plain loop: each quad clipped to the screen and written as two triangles in clip units.
void WriteQuads(const QuadList& list, std::vector<Vertex>& vertices)
{
    const float toClipX = 2.0f / kWidth, toClipY = 2.0f / kHeight;
    vertices.clear();
    for (Quad q : list.quads) {
        float left = list.left, right = list.right, top = list.top, bottom = list.bottom;
        if (!KR::UIL::ClipSpan(0, kWidth, q.x0, q.x1, q.u0, q.u1, left, right) ||
            !KR::UIL::ClipSpan(0, kHeight, q.y0, q.y1, q.v0, q.v1, top, bottom))
            continue;
        const float x0 = (q.x0 - 0.5f) * toClipX - 1, x1 = (q.x1 - 0.5f) * toClipX - 1;
        const float y0 = (q.y0 - 0.5f) * toClipY - 1, y1 = (q.y1 - 0.5f) * toClipY - 1;
        const float d = q.desaturation, a = list.aspect;
        const Vertex v[4] = {{x0, y0, q.u0, q.v0, left, top, d, 0, a, q.colour},
                             {x1, y0, q.u1, q.v0, right, top, d, 0, a, q.colour},
                             {x0, y1, q.u0, q.v1, left, bottom, d, 0, a, q.colour},
                             {x1, y1, q.u1, q.v1, right, bottom, d, 0, a, q.colour}};
        for (int index : {0, 1, 2, 2, 1, 3})
            vertices.push_back(v[index]);
    }
}

// Where the fill's vertices and the plain loop's first differ, empty when they are the same.
std::string FirstDifference(const std::vector<Vertex>& expected)
{
    const KR::UIL::State& s = KR::UIL::g_State;
    std::vector<Vertex> filled;
    for (const KR::UIL::Batch& batch : s.batches) {
        if (batch.kind != KR::UIL::kBatchTriangles)
            return "the fill made a batch of kind " + std::to_string(batch.kind) + " beside its triangles";
        const auto* first = reinterpret_cast<const Vertex*>(s.vertexBuffer.GetBuffer()->CpuBytes()) + batch.firstVertex;
        filled.insert(filled.end(), first, first + batch.vertexCount);
    }
    if (filled.size() != expected.size())
        return "the fill wrote " + std::to_string(filled.size()) + " vertices, the plain loop " +
               std::to_string(expected.size());
    for (size_t i = 0; i < filled.size(); ++i) {
        const Vertex &a = filled[i], &b = expected[i];
        const float fa[] = {a.x, a.y, a.u, a.v, a.u2, a.v2, a.desat, a.angle2, a.aspect2};
        const float fb[] = {b.x, b.y, b.u, b.v, b.u2, b.v2, b.desat, b.angle2, b.aspect2};
        for (size_t k = 0; k < std::size(fa); ++k)
            if (std::memcmp(&fa[k], &fb[k], sizeof(float)) != 0)
                return "vertex " + std::to_string(i) + ", value " + std::to_string(k) + ": the fill wrote " +
                       std::to_string(fa[k]) + ", the plain loop " + std::to_string(fb[k]);
        if (a.color != b.color)
            return "vertex " + std::to_string(i) + ": the fill's colour " + std::to_string(a.color) +
                   ", the plain loop's " + std::to_string(b.color);
    }
    return {};
}

void BM_InterfaceFill(benchmark::State& state)
{
    Interface& interface = Shared();
    KR::UIL::State& s = KR::UIL::g_State;
    for (auto _ : state) {
        s.redraw = true;
        KR::UIL::FillVertexBuffer();
        benchmark::DoNotOptimize(s.batches.data());
    }
    size_t vertices = 0;
    for (const auto& batch : s.batches)
        vertices += size_t(batch.vertexCount);
    state.counters["records"] = double(s.records.size());
    state.counters["vertices"] = double(vertices);
    std::vector<Vertex> expected;
    WriteQuads(PrepareQuads(), expected);
    const std::string difference = FirstDifference(expected);
    state.counters["draws"] = double([&] {
        s.redraw = true;
        return interface.Frame();
    }());
    if (!difference.empty())
        state.SkipWithError(difference.c_str());
}
BENCHMARK(BM_InterfaceFill)->Unit(benchmark::kMicrosecond);

void BM_PlainVertexLoop(benchmark::State& state)
{
    const QuadList list = PrepareQuads();
    std::vector<Vertex> vertices;
    vertices.reserve(list.quads.size() * 6);
    for (auto _ : state) {
        WriteQuads(list, vertices);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["vertices"] = double(vertices.size());
}
BENCHMARK(BM_PlainVertexLoop)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    if (check) {
        kWords = 1000;
        kImages = 200;
    }
    benchmark::Initialize(&argc, argv);
    return benchcheck::RunBenchmarks(check);
}
