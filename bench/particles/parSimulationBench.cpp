// One simulation step of 100,000 particles under gravity, drag (friction) and colour over their
// life (colorize from one colour to another), through the particle system with its behaviours, and
// the same three rules as one plain loop over arrays of each field.
#include <benchmark/benchmark.h>

#include "KR/world/parParticles.h"
#include "KR/world/parSystem.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/math/crRandom.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr int kParticles = 100000;
constexpr float kDt = 0.05f, kAcceleration = -9.8f, kLimit = 50.0f, kDrag = 0.98f;
constexpr int32_t kLifetime = 1000000;

const char kDefinition[] =
    "<my:particle-system>"
    "<my:behavior my:type=\"emitter\"><my:bins my:value=\"a\"/><my:parts-per-sec my:value=\"2000000\"/>"
    "<my:max-live-count my:value=\"100000\"/><my:lifetime my:min=\"50000\" my:max=\"50000\"/>"
    "<my:alpha my:min=\"255\" my:max=\"255\"/></my:behavior>"
    "<my:behavior my:type=\"random-speed\"><my:bins my:value=\"a\"/><my:velocity my:min=\"1\" "
    "my:max=\"5\"/></my:behavior>"
    "<my:behavior my:type=\"gravity\"><my:bins my:value=\"a\"/><my:direction my:x=\"0\" my:y=\"0\" my:z=\"1\"/>"
    "<my:acceleration my:value=\"-9.8\"/><my:max-velocity my:value=\"50\"/></my:behavior>"
    "<my:behavior my:type=\"friction\"><my:bins my:value=\"a\"/><my:acceleration my:value=\"0.98\"/></my:behavior>"
    "<my:behavior my:type=\"colorize\"><my:bins my:value=\"a\"/><my:start-color-min my:r=\"255\" my:g=\"200\" "
    "my:b=\"0\"/>"
    "<my:start-color-max my:r=\"255\" my:g=\"200\" my:b=\"0\"/><my:end-color my:r=\"40\" my:g=\"40\" my:b=\"40\"/>"
    "<my:color-type my:value=\"1\"/></my:behavior>"
    "</my:particle-system>";

void EngineStep(benchmark::State& state)
{
    std::filesystem::create_directories("bench-particles");
    std::ofstream("bench-particles/fire.par.xml") << kDefinition;
    KSL::RCPtr<KSL::IFileSystem> root;
    KSL::CreateNativeFS(root);
    KSL::FS::SetRoot(root);
    std::unique_ptr<KSL::IRandomGenerator> random(KSL::CreateMersenneTwister());
    KSL::g_pRandom = random.get();
    std::unique_ptr<KSL::IProgressiveLoad> load(KR::Particles::CreateProgressiveLoad("bench-particles"));
    KSL::RunProgressiveLoad(*load);
    KR::Particles::IRenderObj* system = KR::Particles::CreateParticleSystem(KSL::StrID("bench-particles/fire"));
    system->SetTransform(KR::Particles::IdentityMatrix(), KR::Particles::IdentityMatrix());
    int step = 1;
    system->Step(step, step * 50);
    if (system->GetParticleCount() != kParticles)
        state.SkipWithError("the emitter did not make 100,000 particles");
    for (auto _ : state) {
        ++step;
        system->Step(step, step * 50);
        benchmark::DoNotOptimize(system->GetParticles().data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
    system->Release();
    KR::Particles::Done();
    KSL::g_pRandom = nullptr;
    KSL::FS::Shutdown();
}

// The same rules on arrays of each field.
struct Arrays {
    std::vector<float> px, py, pz, vx, vy, vz;
    std::vector<int32_t> age, life;
    std::vector<uint32_t> base, color;
};

void PlainStep(benchmark::State& state)
{
    Arrays a;
    for (auto* v : {&a.px, &a.py, &a.pz, &a.vx, &a.vy})
        v->assign(kParticles, 0.0f);
    a.vz.assign(kParticles, 3.0f);
    a.age.assign(kParticles, 1);
    a.life.assign(kParticles, kLifetime);
    a.base.assign(kParticles, 0xFFFFC800u);
    a.color.assign(kParticles, 0xFFFFC800u);
    const int32_t end[3] = {40, 40, 40};
    for (auto _ : state) {
        for (int i = 0; i < kParticles; ++i) {
            ++a.age[i];
            a.px[i] += a.vx[i] * kDt;
            a.py[i] += a.vy[i] * kDt;
            a.pz[i] += a.vz[i] * kDt;
            if (kLimit > -a.vz[i])
                a.vz[i] += kAcceleration * kDt;
            a.vx[i] *= kDrag;
            a.vy[i] *= kDrag;
            a.vz[i] *= kDrag;
            const int32_t e = int32_t(int64_t(a.age[i]) * 2048 / a.life[i]);
            uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const int32_t birth = int32_t(a.base[i] >> shift & 0xFF);
                rgb |= uint32_t(std::clamp(birth + (end[c] - birth) * e / 2048, 0, 255)) << shift;
            }
            a.color[i] = (a.color[i] & 0xFF000000u) | rgb;
        }
        benchmark::DoNotOptimize(a.color.data());
        benchmark::DoNotOptimize(a.vz.data());
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}

BENCHMARK(EngineStep)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainStep)->Unit(benchmark::kMillisecond);

} // namespace
