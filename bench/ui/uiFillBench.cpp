// One interface frame of 10,000 words and 2,000 images, all from the atlas: the vertex fill of the
// interface renderer beside a plain loop that writes the same 72,000 vertices from prepared quads.
// The frame's draw calls are reported as the counter "draws" (goal: at most 16). The fill must write
// as many vertices as the peer, six a record. With --check: 1,000 words and 200 images, run once.
#include "bench/support/benchCheck.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/ui/krUILState.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsTransFS.h"
#include "platform/image/imgTGA.h"
#include "platform/sys/sysThread.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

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
class Interface {
public:
    Interface()
    {
        const std::filesystem::path root = "bench-ui";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        std::filesystem::copy(std::filesystem::path(SAMPLE_SHADERS), root / "shaders",
                              std::filesystem::copy_options::recursive);
        WriteImage(root / "common/ui/system/white4x4.tga", 0xFFFFFFFFu);
        for (int i = 0; i < 20; ++i)
            WriteImage(root / ("ui/icon" + std::to_string(i) + ".tga"), 0xFF000000u | uint32_t(i * 0x0A0B0C));
        KSL::RCPtr<KSL::IFileSystem> native;
        KSL::CreateNativeFS(native);
        KSL::RCPtr<KSL::ITransFS> trans;
        KSL::CreateTransFS(trans, (root.string() + "/").c_str(), native);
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
                              kWordList[i % std::size(kWordList)], 0xFFFFFFFFu, 0, 0.0f, nullptr);
        for (int i = 0; i < kImages; ++i) {
            const int x = (i * 53) % kWidth, y = (i * 29) % kHeight;
            KR::UIL::DrawImage({{x, y}, {x + 16, y + 16}}, ("ui/icon" + std::to_string(i % 20) + ".tga").c_str(),
                               {{0, 0}, {16, 16}}, 0xFFFFFFFFu, 0, 0.0f, nullptr);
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
    }
    uint32_t Frame()
    {
        m_device->BeginScene();
        KR::UIL::Render();
        m_device->EndScene();
        return KR::s_pDevice->Counters().draws;
    }

private:
    std::unique_ptr<KR::RenderDevice> m_device;
    std::unique_ptr<KR::ShaderCache> m_cache;
};

Interface& Shared()
{
    static Interface interface;
    return interface;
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
    state.counters["draws"] = double([&] {
        s.redraw = true;
        return interface.Frame();
    }());
    if (vertices != size_t(kWords + kImages) * 6) {
        const std::string message = "the fill wrote " + std::to_string(vertices) + " vertices, not six for each of " +
                                    std::to_string(kWords + kImages) + " records";
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_InterfaceFill)->Unit(benchmark::kMicrosecond);

// The peer: the same number of quads written as six vertices each from prepared screen boxes and
// atlas rectangles, into a buffer as large as the fill's.
void BM_PlainVertexLoop(benchmark::State& state)
{
    struct Quad {
        float x0, y0, x1, y1, u0, v0, u1, v1;
    };
    std::vector<Quad> quads;
    for (int i = 0; i < kWords + kImages; ++i) {
        const float x = float((i * 37) % kWidth), y = float((i * 13) % kHeight);
        quads.push_back({x, y, x + 30, y + 15, 0.1f, 0.1f, 0.2f, 0.2f});
    }
    std::vector<KR::UIL::Vertex> vertices;
    vertices.reserve(quads.size() * 6);
    const float sx = 2.0f / kWidth, sy = 2.0f / kHeight;
    for (auto _ : state) {
        vertices.clear();
        for (const Quad& q : quads) {
            const float x0 = (q.x0 - 0.5f) * sx - 1, x1 = (q.x1 - 0.5f) * sx - 1;
            const float y0 = (q.y0 - 0.5f) * sy - 1, y1 = (q.y1 - 0.5f) * sy - 1;
            const KR::UIL::Vertex v[4] = {{x0, y0, q.u0, q.v0, 0, 0, 0, 0, 1, 0xFFFFFFFFu},
                                          {x1, y0, q.u1, q.v0, 0, 0, 0, 0, 1, 0xFFFFFFFFu},
                                          {x0, y1, q.u0, q.v1, 0, 0, 0, 0, 1, 0xFFFFFFFFu},
                                          {x1, y1, q.u1, q.v1, 0, 0, 0, 0, 1, 0xFFFFFFFFu}};
            for (int index : {0, 1, 2, 2, 1, 3})
                vertices.push_back(v[index]);
        }
        benchmark::DoNotOptimize(vertices.data());
    }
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
