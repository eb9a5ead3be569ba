// One simulation step of 100,000 particles under gravity, drag (friction) and colour over their
// life (colorize from one colour to another), through the particle system with its behaviours, and
// the same three rules as one plain loop over arrays of each field. Both start from the particles
// the system's emitter made; the check steps both a few times and compares every particle's
// position and colour.
#include "KR/world/particles/parParticles.h"
#include "KR/world/particles/parSystem.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/math/crRandom.h"
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Measured: lives of 50,000 s outlast every run, so no particle dies and the colour barely moves.
// Checked: lives of 3 to 8 s (60 to 160 steps) take the colours far along their ramps.
int g_particles = 100000;
const char* g_lifetimeMin = "50000";
const char* g_lifetimeMax = "50000";
constexpr int kCheckedSteps = 50;
constexpr float kDt = 0.05f, kAcceleration = -9.8f, kLimit = 50.0f, kDrag = 0.98f;
constexpr uint32_t kEndColor = 0x282828;

std::string Definition(int particles)
{
    const std::string count = std::to_string(particles);
    return "<my:particle-system>"
           "<my:behavior my:type=\"emitter\"><my:bins my:value=\"a\"/><my:parts-per-sec my:value=\"" +
           std::to_string(particles * 20) + "\"/><my:max-live-count my:value=\"" + count +
           "\"/><my:lifetime my:min=\"" + g_lifetimeMin + "\" my:max=\"" + g_lifetimeMax +
           "\"/>"
           "<my:alpha my:min=\"255\" my:max=\"255\"/></my:behavior>"
           "<my:behavior my:type=\"random-speed\"><my:bins my:value=\"a\"/><my:velocity my:min=\"1\" "
           "my:max=\"5\"/></my:behavior>"
           "<my:behavior my:type=\"gravity\"><my:bins my:value=\"a\"/><my:direction my:x=\"0\" my:y=\"0\" my:z=\"1\"/>"
           "<my:acceleration my:value=\"-9.8\"/><my:max-velocity my:value=\"50\"/></my:behavior>"
           "<my:behavior my:type=\"friction\"><my:bins my:value=\"a\"/><my:acceleration my:value=\"0.98\"/>"
           "</my:behavior>"
           "<my:behavior my:type=\"colorize\"><my:bins my:value=\"a\"/><my:start-color-min my:r=\"255\" my:g=\"200\" "
           "my:b=\"0\"/><my:start-color-max my:r=\"255\" my:g=\"200\" my:b=\"0\"/>"
           "<my:end-color my:r=\"40\" my:g=\"40\" my:b=\"40\"/><my:color-type my:value=\"1\"/></my:behavior>"
           "</my:particle-system>";
}

// A placed instance of the definition above that has stepped once, making all its particles. The
// definition is written into a folder of its own under the system's temporary folder.
class FireSystem {
public:
    explicit FireSystem(benchmark::State& state)
        : m_folder(std::filesystem::temp_directory_path() / ("bench-particles-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_folder / "particles");
        std::ofstream(m_folder / "particles" / "fire.par.xml") << Definition(g_particles);
        KSL::CreateNativeFS(m_root, m_folder.c_str());
        KSL::FS::SetRoot(m_root);
        m_random.reset(KSL::CreateMersenneTwister());
        KSL::g_pRandom = m_random.get();
        std::unique_ptr<KSL::IProgressiveLoad> load(KR::Particles::CreateProgressiveLoad("particles"));
        KSL::RunProgressiveLoad(*load);
        system = KR::Particles::CreateParticleSystem(KSL::StrID("particles/fire"));
        if (!system) {
            state.SkipWithError("the definition did not load");
            return;
        }
        system->SetTransform(KR::Particles::IdentityMatrix(), KR::Particles::IdentityMatrix());
        Step();
        if (system->GetParticleCount() != g_particles)
            state.SkipWithError("the emitter did not make every particle");
    }
    ~FireSystem()
    {
        if (system)
            system->Release();
        KR::Particles::Done();
        KSL::g_pRandom = nullptr;
        KSL::FS::Shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    FireSystem(const FireSystem&) = delete;
    FireSystem& operator=(const FireSystem&) = delete;

    void Step()
    {
        ++m_step;
        system->Step(m_step, m_step * 50);
    }

    KR::Particles::IRenderObj* system = nullptr;

private:
    std::filesystem::path m_folder;
    KSL::RCPtr<KSL::IFileSystem> m_root;
    std::unique_ptr<KSL::IRandomGenerator> m_random;
    int m_step = 0;
};

// The same particles as arrays of each field, stepped by the same rules in one loop.
struct Arrays {
    explicit Arrays(const KR::Particles::ParticleVector& particles)
    {
        for (const KR::Particles::Particle& p : particles) {
            px.push_back(p.Position.x);
            py.push_back(p.Position.y);
            pz.push_back(p.Position.z);
            vx.push_back(p.Velocity.x);
            vy.push_back(p.Velocity.y);
            vz.push_back(p.Velocity.z);
            age.push_back(p.Age);
            life.push_back(p.Lifetime);
            base.push_back(p.BaseColor);
            color.push_back(p.Color);
        }
    }

    void Step()
    {
        const int32_t end[3] = {kEndColor >> 16 & 0xFF, kEndColor >> 8 & 0xFF, kEndColor & 0xFF};
        const size_t n = px.size();
        for (size_t i = 0; i < n; ++i) {
            ++age[i];
            px[i] += vx[i] * kDt;
            py[i] += vy[i] * kDt;
            pz[i] += vz[i] * kDt;
            if (kLimit > -vz[i])
                vz[i] += kAcceleration * kDt;
            vx[i] *= kDrag;
            vy[i] *= kDrag;
            vz[i] *= kDrag;
            const int32_t e = int32_t(int64_t(age[i]) * 2048 / life[i]);
            uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const int32_t birth = int32_t(base[i] >> shift & 0xFF);
                rgb |= uint32_t(std::clamp(birth + (end[c] - birth) * e / 2048, 0, 255)) << shift;
            }
            color[i] = (color[i] & 0xFF000000u) | rgb;
        }
    }

    std::vector<float> px, py, pz, vx, vy, vz;
    std::vector<int32_t> age, life;
    std::vector<uint32_t> base, color;
};

void EngineStep(benchmark::State& state)
{
    FireSystem fire(state);
    for (auto _ : state) {
        fire.Step();
        benchmark::DoNotOptimize(fire.system->GetParticles().data());
    }
    state.SetItemsProcessed(state.iterations() * g_particles);
}

void PlainStep(benchmark::State& state)
{
    FireSystem fire(state);
    if (!fire.system)
        return;
    Arrays a(fire.system->GetParticles());
    for (auto _ : state) {
        a.Step();
        benchmark::DoNotOptimize(a.color.data());
        benchmark::DoNotOptimize(a.vz.data());
    }
    state.SetItemsProcessed(state.iterations() * g_particles);
}

// The same rules give the same floats and colours, particle by particle.
void StepsAgree(benchmark::State& state)
{
    for (auto _ : state) {
        FireSystem fire(state);
        if (!fire.system)
            return;
        Arrays a(fire.system->GetParticles());
        for (int k = 0; k < kCheckedSteps; ++k) {
            fire.Step();
            a.Step();
        }
        const KR::Particles::ParticleVector& particles = fire.system->GetParticles();
        if (particles.size() != a.px.size()) {
            state.SkipWithError("the system lost particles");
            return;
        }
        for (size_t i = 0; i < particles.size(); ++i) {
            const KR::Particles::Particle& p = particles[i];
            if (p.Position.x != a.px[i] || p.Position.y != a.py[i] || p.Position.z != a.pz[i] ||
                p.Color != a.color[i]) {
                state.SkipWithError("the system and the plain loop disagree on a particle");
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (check) {
        g_particles = 2000;
        g_lifetimeMin = "3";
        g_lifetimeMax = "8";
    }
    benchmark::RegisterBenchmark("EngineStep", EngineStep)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainStep", PlainStep)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StepsAgree", StepsAgree)->Unit(benchmark::kMillisecond)->Iterations(1);
    return benchcheck::RunBenchmarks(check);
}
