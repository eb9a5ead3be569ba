#pragma once
// Particle definitions written into a scratch folder and loaded by the real manager, with the
// global generator seeded and the particle variables at their defaults; the manager is torn down
// after each test.
#include "KR/dev/device/krConfigVars.h"
#include "KR/world/particles/parHost.h"
#include "KR/world/particles/parManager.h"
#include "KR/world/particles/parParticles.h"
#include "KR/world/particles/parSystem.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/math/crRandom.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace partest {

// The placement of a system moved by `t` (row vectors: the translation in the fourth row).
inline KR::Matrix4 TranslationMatrix(const KR::Particles::Vec3& t)
{
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t.x, t.y, t.z, 1}};
}

// "<key my:value='value'/>" and friends, for definition texts.
inline std::string Value(const std::string& key, const std::string& value)
{
    return "<my:" + key + " my:value=\"" + value + "\"/>";
}
inline std::string Range(const std::string& key, const std::string& min, const std::string& max)
{
    return "<my:" + key + " my:min=\"" + min + "\" my:max=\"" + max + "\"/>";
}
inline std::string Vector(const std::string& key, float x, float y, float z)
{
    return "<my:" + key + " my:x=\"" + std::to_string(x) + "\" my:y=\"" + std::to_string(y) + "\" my:z=\"" +
           std::to_string(z) + "\"/>";
}
inline std::string Rgb(const std::string& key, int r, int g, int b)
{
    return "<my:" + key + " my:r=\"" + std::to_string(r) + "\" my:g=\"" + std::to_string(g) + "\" my:b=\"" +
           std::to_string(b) + "\"/>";
}
// Behaviours act only on particles whose bins meet theirs: without "my:bins" they sit in bin a.
inline std::string Behavior(const std::string& type, const std::string& params = "")
{
    const std::string bins = params.find("my:bins") == std::string::npos ? Value("bins", "a") : "";
    return "<my:behavior my:type=\"" + type + "\">" + bins + params + "</my:behavior>";
}
// An emitter of one particle at the first step, living for ever unless `params` say otherwise.
inline std::string OneParticleEmitter(const std::string& params = "")
{
    return Behavior("emitter", Value("parts-per-sec", "20") + Value("max-live-count", "1") + params);
}
inline std::string Definition(const std::string& behaviors)
{
    return "<?xml version=\"1.0\"?>\n<my:particle-system xmlns:my=\"urn:particles\">" + behaviors +
           "</my:particle-system>\n";
}

// The realm as a test wants it.
struct FakeRealm : KR::Particles::IRealmQueries {
    int32_t terrain = 0, water = 0, walkable = kNoSurface;
    KR::Particles::Vec3 terrainNormal{0, 0, 1}, surfaceNormal{0, 0, 1};
    std::vector<KSL::Point> polyline;

    int32_t GetTerrainHeight(const KSL::Point&) override { return terrain; }
    int32_t GetWaterHeight(const KSL::Point&) override { return water; }
    int32_t GetWalkableHeight(const KSL::Point&) override { return walkable; }
    KR::Particles::Vec3 GetTerrainNormal(const KSL::Point&) override { return terrainNormal; }
    KR::Particles::Vec3 GetSurfaceNormal(const KSL::Point&) override { return surfaceNormal; }
    bool GetOwnerPolyline(KGE::GameObject*, std::vector<KSL::Point>& points) override
    {
        points = polyline;
        return !polyline.empty();
    }
};

class ParticleTest : public ::testing::Test {
protected:
    static constexpr const char* kFolder = "scratch/particles";

    void SetUp() override
    {
        testsupport::FreshFolder("particles");
        KSL::RCPtr<KSL::IFileSystem> root;
        ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
        KSL::FS::SetRoot(root);
        m_previousRandom = KSL::g_pRandom;
        m_random.reset(KSL::CreateMersenneTwister());
        m_random->Seed(1234);
        KSL::g_pRandom = m_random.get();
        KR::Particles::SetRealmQueries(&realm);
    }
    void TearDown() override
    {
        KR::Particles::Done();
        KR::Particles::SetRealmQueries(nullptr);
        KR::Particles::SetEmitterCompatibility(nullptr);
        KR::Particles::SetParticleDetail(100);
        KSL::g_pRandom = m_previousRandom;
        KSL::FS::Shutdown();
        for (auto& [variable, value] : m_savedInts)
            variable->SetValue(value);
    }

    // Sets a variable for this test only.
    void Set(KGE::LuaInt& variable, int32_t value)
    {
        m_savedInts.emplace_back(&variable, variable.GetValue());
        variable.SetValue(value);
    }

    void Write(const std::string& name, const std::string& behaviors)
    {
        std::ofstream(std::string(kFolder) + "/" + name + ".par.xml", std::ios::binary) << Definition(behaviors);
    }
    // Loads every definition of the folder, as boot does.
    void Load()
    {
        std::unique_ptr<KSL::IProgressiveLoad> load(KR::Particles::CreateProgressiveLoad(kFolder));
        KSL::RunProgressiveLoad(*load);
    }
    static KSL::StrID Name(const std::string& name) { return KSL::StrID((std::string(kFolder) + "/" + name).c_str()); }
    // A live instance of the definition, placed at the origin.
    KR::Particles::RenderObj* Spawn(const std::string& name)
    {
        auto* instance = static_cast<KR::Particles::RenderObj*>(KR::Particles::CreateParticleSystem(Name(name)));
        if (instance)
            instance->SetTransform(KR::Particles::IdentityMatrix(), KR::Particles::IdentityMatrix());
        return instance;
    }
    // One definition of these behaviours, loaded, and an instance of it.
    KR::Particles::RenderObj* Make(const std::string& behaviors)
    {
        Write("system", behaviors);
        Load();
        return Spawn("system");
    }
    // Steps 1 .. count at the system's step length.
    static void Run(KR::Particles::RenderObj& system, int count)
    {
        for (int k = 0; k < count; ++k) {
            const int step = system.GetStartStep() + system.GetLocalStep() + 1;
            system.Step(step, step * 1000 / system.GetSimulFps());
        }
    }

    FakeRealm realm;

private:
    std::unique_ptr<KSL::IRandomGenerator> m_random;
    KSL::IRandomGenerator* m_previousRandom = nullptr;
    std::vector<std::pair<KGE::LuaInt*, int32_t>> m_savedInts;
};

} // namespace partest
