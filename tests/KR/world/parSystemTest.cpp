// Particle systems stepped by the manager: the fixed-step catch-up, lifetimes, the end of a
// system, thinning, presimulation, reloads, releases and resets, rain values and emitter groups.
#include "ParticleFixture.h"

#include "KR/world/particles/parBehaviorRegistry.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

using namespace partest;
using KR::Particles::Particle;
using KR::Particles::RenderObj;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class ParticleSystem : public ParticleTest {};

// Steps fall on multiples of 50 ms here. The table covers the catch-up from one clock value to the
// next and the jumps, forward or back, that make the system start over.
TEST_F(ParticleSystem, CatchUpStepsWholeStepsAndRestartsAfterLongGaps)
{
    RenderObj* system = Make(OneParticleEmitter());
    ASSERT_NE(system, nullptr);
    struct Case {
        // The global step is startStep + localStep, so a restart sets startStep to the step at the
        // clock less the one step it takes: 10150 / 50 = 203 gives 202 + 1. The later clock 4300
        // is step 86 = 79 + 7. prevTime is the time of the step before, even across a restart.
        int32_t clock;
        int localStep, time, prevTime, startStep;
    } cases[] = {
        {120, 2, 100, 50, 0},                                    // two steps, at 50 and 100 ms
        {149, 2, 100, 50, 0},                                    // the third lies after the clock
        {150, 3, 150, 100, 0},      {10150, 1, 10150, 150, 202}, // ten seconds later: a restart, not 200 steps
        {4000, 1, 4000, 10150, 79},                              // more than five seconds back: a restart as well
        {4300, 7, 4300, 4250, 79},
        // A second back, as a loaded game sets the clock: a restart, not a second without steps.
        {3300, 1, 3300, 4300, 65},  {3350, 2, 3350, 3300, 65},
    };
    // The rows build on each other: each clock continues from the state the row before left, so a
    // row can't be moved or dropped alone.
    for (const Case& c : cases) {
        KR::Particles::Simulate(c.clock, 0);
        EXPECT_EQ(system->GetLocalStep(), c.localStep) << "clock " << c.clock;
        EXPECT_EQ(system->GetTime(), c.time) << "clock " << c.clock;
        EXPECT_EQ(system->GetPrevTime(), c.prevTime) << "clock " << c.clock;
        EXPECT_EQ(system->GetStartStep(), c.startStep) << "clock " << c.clock;
    }
    system->Release();
}

// At 30 steps a second the steps lie 33 or 34 ms apart: a clock moving on a millisecond at a time
// never makes the system restart, and every step is taken.
TEST_F(ParticleSystem, CatchUpAtARateWithUnevenStepsNeverRestartsOnAClockMovingOn)
{
    RenderObj* system = Make(OneParticleEmitter());
    ASSERT_NE(system, nullptr);
    // Set before the first Simulate, so that all steps of the run use one rate.
    system->SetSimulFps(30);
    // Worked through the formula below: clock 32 gives 98 / 100 = 0 steps, 33 gives 101 / 100 = 1,
    // 66 gives 200 / 100 = 2, 99 still gives 2 and 100 gives 302 / 100 = 3.
    for (int32_t clock = 1; clock <= 3000; ++clock) {
        KR::Particles::Simulate(clock, 0);
        ASSERT_EQ(system->GetStartStep(), 0) << "clock " << clock;
        // The k-th step lies at k * 1000 / 30 ms, rounded down.
        ASSERT_EQ(system->GetLocalStep(), (clock * 3 + 2) / 100) << "clock " << clock;
    }
    system->Release();
}

// Tick takes the game clock first and the real-time clock second. The two always differ here, so
// the system's time tells which one was used.
TEST_F(ParticleSystem, TickSimulatesOnTheChosenClockOnlyWhenSwitchedOn)
{
    RenderObj* system = Make(OneParticleEmitter());
    Set(KR::cv::kr_SimulateParticles, 0);
    KR::Particles::Tick(900, 400);
    EXPECT_EQ(system->GetLocalStep(), 0);
    Set(KR::cv::kr_SimulateParticles, 1);
    // 500 and 1000 are multiples of the 50 ms step, so the time of the last step equals the clock
    // exactly.
    KR::Particles::Tick(900, 500);
    EXPECT_EQ(system->GetTime(), 500) << "the real-time animation clock";
    Set(KR::cv::kr_ParticlesGameTime, 1);
    KR::Particles::Tick(1000, 500);
    EXPECT_EQ(system->GetTime(), 1000) << "the game clock";
    system->Release();
}

TEST_F(ParticleSystem, AParticleLivesItsLifetimeInStepsAndDiesAtTheNext)
{
    // 0.15 s at 20 steps a second makes 3 steps.
    RenderObj* system = Make(OneParticleEmitter(Range("lifetime", "0.15", "0.15")));
    for (int age = 1; age <= 3; ++age) {
        // The step that gives birth already ages the particle, so it shows age 1 after the first
        // Run and reaches its lifetime of 3 after the third without being removed yet.
        Run(*system, 1);
        ASSERT_EQ(system->GetParticleCount(), 1);
        EXPECT_EQ(system->GetParticles()[0].Age, age);
        EXPECT_EQ(system->GetParticles()[0].Lifetime, 3);
    }
    Run(*system, 1);
    EXPECT_EQ(system->GetParticleCount(), 0) << "removed at the fourth step after its birth";
    // The replacement comes one step after the death, not in the same step; that is why the count
    // shows 0 in between.
    Run(*system, 1);
    EXPECT_EQ(system->GetParticleCount(), 1) << "the emitter's live count went down with the death";
    system->Release();
}

TEST_F(ParticleSystem, TheLastParticleTakesADeadOnesPlaceAndIsUpdatedInTheSameStep)
{
    // An emitter with a rate of zero adds nothing, so the particles are just the ones set by hand.
    RenderObj* system = Make(Behavior("emitter", Value("parts-per-sec", "0")));
    std::vector<Particle>& particles = system->GetParticles();
    particles.resize(3);
    for (int i = 0; i < 3; ++i)
        particles[size_t(i)].SizeX = float(i);
    // An age equal to the lifetime means death at the next step. The other two keep a lifetime of
    // 0, which means no limit.
    particles[0].Lifetime = particles[0].Age = 1;
    Run(*system, 1);
    ASSERT_EQ(particles.size(), 2u);
    // The particle from the end now sits in slot 0 with age 1. Had the loop moved on after filling
    // the slot, it would still have its old age, having missed a step.
    EXPECT_EQ(particles[0].SizeX, 2.0f);
    EXPECT_EQ(particles[0].Age, 1);
    EXPECT_EQ(particles[1].SizeX, 1.0f);
    EXPECT_EQ(particles[1].Age, 1);
    system->Release();
}

// Stop acts on the particles by moving their ages forward. Each particle in the set stands for one
// case, with and without fading.
TEST_F(ParticleSystem, StopEndsEmissionAndShortensLives)
{
    RenderObj* system = Make(Behavior("emitter", Value("parts-per-sec", "0")));
    auto setUp = [&] {
        std::vector<Particle>& particles = system->GetParticles();
        particles.assign(4, Particle());
        // Pairs of lifetime and age: unlimited, 90 steps left, 20 steps left, and a life of 20
        // steps in all.
        const int lives[][2] = {{0, 5}, {100, 10}, {100, 80}, {20, 1}};
        for (size_t i = 0; i < 4; ++i) {
            particles[i].Lifetime = lives[i][0];
            particles[i].Age = lives[i][1];
        }
    };
    setUp();
    system->Stop(false);
    // Refers to the system's own vector, so it also shows what the second setUp() writes.
    std::vector<Particle>& particles = system->GetParticles();
    EXPECT_EQ(particles[0].Lifetime, 1);
    EXPECT_EQ(particles[0].Age, 1) << "an unlimited life ends at the next step";
    EXPECT_EQ(particles[1].Age, 10) << "without fading the others live out their lives";

    // The first Stop changed the unlimited particle, so the set is filled again.
    setUp();
    system->Stop(true);
    EXPECT_EQ(particles[0].Age, 1);
    // 1500 ms * 20 / 1000 = 30 steps, and 100 - 30 = 70. The third particle has only 100 - 80 = 20
    // left, and the fourth would get 20 - 30 = -10, so both keep their ages.
    EXPECT_EQ(particles[1].Age, 70) << "1500 ms at 20 steps a second leaves 30 steps";
    EXPECT_EQ(particles[2].Age, 80) << "fewer steps left are kept";
    EXPECT_EQ(particles[3].Age, 1) << "a life shorter than the fade is kept";
    Run(*system, 1);
    // Emission is over but particles remain, which is state 1. The particle whose age equalled its
    // lifetime is the one that went.
    EXPECT_EQ(system->GetAliveState(), 1);
    EXPECT_EQ(system->GetParticleCount(), 3);
    system->Release();
}

// State 2 means emission without an end, 1 a system that will end but still has something to do, 0
// one that is over. The brief system reports 1 even in its first step, while its emission window
// is open.
TEST_F(ParticleSystem, AliveStateFollowsTheEmittersAndTheParticles)
{
    Write("forever", OneParticleEmitter());
    // 0.1 s is an emission window of 2 steps and 0.25 s a life of 5, so a particle born at step 1
    // is gone at step 6.
    Write("brief", OneParticleEmitter(Value("time-stop", "0.1") + Range("lifetime", "0.25", "0.25")));
    Load();
    RenderObj* forever = Spawn("forever");
    RenderObj* brief = Spawn("brief");
    const int expected[] = {1, 1, 1, 1, 1, 0, 0}; // brief: window to step 2, its particle dies at step 6
    for (int step = 0; step < 7; ++step) {
        Run(*forever, 1);
        Run(*brief, 1);
        EXPECT_EQ(forever->GetAliveState(), 2);
        EXPECT_EQ(brief->GetAliveState(), expected[step]) << "step " << step + 1;
    }
    forever->Release();
    brief->Release();
}

// The share is target / total: 12 * 1000 / 4000 = 3 particles stay. The last of every four is
// kept, indices 3, 7 and 11, and their order is unchanged.
TEST_F(ParticleSystem, ThinningKeepsAnEvenShare)
{
    RenderObj* system = Make(OneParticleEmitter());
    std::vector<Particle>& particles = system->GetParticles();
    particles.resize(12);
    for (size_t i = 0; i < particles.size(); ++i)
        particles[i].SizeX = float(i);
    // Target equal to total is a share of one and must drop nothing.
    system->ThinParticles(4000, 4000);
    EXPECT_EQ(particles.size(), 12u);
    system->ThinParticles(1000, 4000);
    ASSERT_EQ(particles.size(), 3u);
    EXPECT_EQ(particles[0].SizeX, 3.0f);
    EXPECT_EQ(particles[1].SizeX, 7.0f);
    EXPECT_EQ(particles[2].SizeX, 11.0f);
    system->Release();
}

// The first step runs the longer of two spans ahead of itself: the presimulation time or the time
// since creation.
TEST_F(ParticleSystem, PresimulationRunsTheFirstStepAheadOfTime)
{
    // 20 parts a second is one particle per step, so the particle count equals the number of steps
    // run. The high live count keeps the limit from cutting it off.
    Write("ahead", Behavior("emitter", Value("parts-per-sec", "20") + Value("max-live-count", "1000") +
                                           Value("presim-time-sec", "1")));
    Load();
    RenderObj* system = Spawn("ahead");
    // With this creation time the time since creation does not outgrow the one second of
    // presimulation.
    system->SetCreateTime(5000);
    Run(*system, 1);
    EXPECT_EQ(system->GetParticleCount(), 21) << "20 steps of presimulation and the step itself";
    // Presimulated steps don't count as local steps; their particles carry birth step 0, the one
    // from the real step carries 1.
    EXPECT_EQ(system->GetLocalStep(), 1);
    EXPECT_EQ(system->GetParticles().back().BirthStep, 1);
    EXPECT_EQ(system->GetParticles().front().BirthStep, 0);

    RenderObj* late = Spawn("ahead");
    late->SetCreateTime(0);
    // 3000 ms since creation are 60 steps, more than the 20 of presimulation; with the step itself
    // that makes 61.
    late->Step(60, 3000);
    EXPECT_EQ(late->GetParticleCount(), 61) << "the time since creation is longer than the presimulation";
    system->Release();
    late->Release();
}

// Three reloads of one live system: changed numbers, a changed behavior type and a missing file.
// The change state rises by one with each of the first two, from 3 to 5.
TEST_F(ParticleSystem, AReloadKeepsParticlesUnlessTheStructureChanged)
{
    const std::string displacer = Behavior("displacer-terrain", Range("distance", "1", "1"));
    Write("reload", OneParticleEmitter() + displacer);
    Load();
    RenderObj* system = Spawn("reload");
    Run(*system, 2);
    ASSERT_EQ(system->GetParticleCount(), 1);
    EXPECT_EQ(system->GetChangeState(), 3);
    EXPECT_FLOAT_EQ(system->GetParticles()[0].Position.z, 1.0f);

    Write("reload", OneParticleEmitter(Value("lod-modifier", "0.5")) +
                        Behavior("displacer-terrain", Range("distance", "2", "2")));
    KR::Particles::ReloadAll();
    EXPECT_EQ(system->GetChangeState(), 4);
    EXPECT_EQ(system->GetParticleCount(), 1) << "numbers changed: the particles stay";
    Run(*system, 1);
    EXPECT_FLOAT_EQ(system->GetParticles()[0].Position.z, 1.0f) << "the offset was drawn at birth";

    // The second behavior is now of another type, so the particles can't be carried over and are
    // dropped.
    Write("reload", OneParticleEmitter() + Behavior("displacer-water", Range("distance", "2", "2")));
    KR::Particles::ReloadAll();
    EXPECT_EQ(system->GetChangeState(), 5);
    EXPECT_EQ(system->GetParticleCount(), 0);
    // Index 0 is the emitter, 1 the displacer.
    EXPECT_STREQ(system->GetBehavior(1)->GetTypeName(), "displacer-water");

    std::filesystem::remove(std::string(kFolder) + "/reload.par.xml");
    KR::Particles::ReloadAll();
    EXPECT_STREQ(system->GetBehavior(1)->GetTypeName(), "displacer-water") << "a failed reload keeps the old";
    system->Release();
}

// Counts the live probes, so that a test sees when the manager really deletes instances.
struct Probe : KR::Particles::BehaviorOf<Probe, KR::Particles::Behavior::CategoryUpdate, KR::Particles::NoConfig> {
    // Counts the probes of definitions as well as those of instances, so tests take a baseline
    // after Load. Only the default constructor counts up: the sums hold as long as probes are not
    // made by copying.
    static inline int live = 0;
    Probe() { ++live; }
    ~Probe() override { --live; }
    const char* GetTypeName() const override { return "probe"; }
};

TEST_F(ParticleSystem, ReleasedInstancesAreDeletedOnceAtTheNextPass)
{
    // The type name must be registered before Load meets it in the file. The cast gives the lambda
    // the base pointer as its return type.
    KR::Particles::RegisterBehavior("probe", [] { return static_cast<KR::Particles::Behavior*>(new Probe()); });
    Write("probed", OneParticleEmitter() + Behavior("probe"));
    Load();
    const int definitions = Probe::live;
    RenderObj* a = Spawn("probed");
    RenderObj* b = Spawn("probed");
    EXPECT_EQ(Probe::live, definitions + 2);
    EXPECT_EQ(KR::Particles::GetInstanceCount(), 2);
    a->Release();
    // Releasing twice must count as once; the count of 1 further down would show a second removal.
    a->Release();
    EXPECT_EQ(Probe::live, definitions + 2) << "kept until the next pass";
    // A reload between the release and the pass must not prepare the released instance again: the
    // script thread's update would then read it after the pass deleted it.
    KR::Particles::ReloadAll();
    // This pass deletes the released instance, and the 50 ms give the other one its first step.
    KR::Particles::Simulate(50, 0);
    KR::Particles::Update();
    EXPECT_EQ(Probe::live, definitions + 1);
    EXPECT_EQ(KR::Particles::GetInstanceCount(), 1);
    EXPECT_EQ(b->GetLocalStep(), 1);
    b->Release();
    // Done drops the definitions too, so the count falls to 0 and not to the baseline.
    KR::Particles::Done();
    EXPECT_EQ(Probe::live, 0);
}

// After a reset both instances leave the manager's count at once, but deletion still waits for a
// Simulate pass, and for the owner's Release in the case of the spawned one.
TEST_F(ParticleSystem, AResetStopsSimulationAndReleasesPlacedInstances)
{
    KR::Particles::RegisterBehavior("probe", [] { return static_cast<KR::Particles::Behavior*>(new Probe()); });
    Write("probed", OneParticleEmitter() + Behavior("probe"));
    Load();
    const int definitions = Probe::live;
    RenderObj* owned = Spawn("probed");
    // The test never releases this one: the reset does, so the pointer must not be used after the
    // next Simulate.
    auto* placed = static_cast<RenderObj*>(KR::Particles::CreateParticleSystem(Name("probed")));
    placed->SetPos(1, 2, 3);
    KR::Particles::ResetInstances();
    EXPECT_EQ(KR::Particles::GetInstanceCount(), 0);
    KR::Particles::Simulate(100, 0);
    EXPECT_EQ(Probe::live, definitions + 1) << "the placed instance is gone, the owned one waits for its owner";
    EXPECT_EQ(owned->GetLocalStep(), 0) << "no longer simulated";
    owned->Release();
    // A release after the reset still leads to deletion, although the instance was no longer
    // counted.
    KR::Particles::Simulate(150, 0);
    EXPECT_EQ(Probe::live, definitions);
}

// The variables are percentages, and the intensity is capped: 130 becomes 1.0 and 30 becomes 0.3.
// The calls share g_Rain, and the last check needs the angle left by the one before.
TEST_F(ParticleSystem, RainValuesComeFromTheVariablesAndTheCamera)
{
    Set(KR::cv::kr_RainOffset, 50);
    Set(KR::cv::kr_RainIntensity, 130);
    // With an offset of 0.5 and no rotation v = (0.5, 0, -1). The slant is the length across the
    // view over the whole length, sqrt(0.25 / 1.25) = sqrt(0.2), and the angle is acos(0.5 / 0.5)
    // = 0.
    KR::Particles::UpdateRainValues(KR::Particles::IdentityMatrix());
    EXPECT_FLOAT_EQ(KR::Particles::g_Rain.offset, 0.5f);
    EXPECT_EQ(KR::Particles::g_Rain.angle, 0);
    EXPECT_NEAR(KR::Particles::g_Rain.slant, std::sqrt(0.2f), 1e-6f);
    EXPECT_FLOAT_EQ(KR::Particles::g_Rain.intensity, 1.0f);

    // A camera tilted by 45 degrees about x: v = (0.5, 0.707, -0.707), acos(0.5 / 0.866) = 54.7 degrees.
    const float c = std::sqrt(0.5f);
    // Read as rows of four: the row vector (0.5, 0, -1) times this matrix gives y = -1 * -c =
    // 0.707 and z = -1 * c = -0.707.
    const KR::Matrix4 tilted{{1, 0, 0, 0, 0, c, c, 0, 0, -c, c, 0, 0, 0, 0, 1}};
    Set(KR::cv::kr_RainIntensity, 30);
    KR::Particles::UpdateRainValues(tilted);
    EXPECT_EQ(KR::Particles::g_Rain.angle, 54) << "truncated degrees";
    EXPECT_NEAR(KR::Particles::g_Rain.slant, std::sqrt(0.75f / 1.25f), 1e-6f);
    EXPECT_FLOAT_EQ(KR::Particles::g_Rain.intensity, 0.3f);

    // Without an offset v has no part across the view, so there is no direction to take an angle
    // from.
    Set(KR::cv::kr_RainOffset, 0);
    KR::Particles::UpdateRainValues(KR::Particles::IdentityMatrix());
    EXPECT_EQ(KR::Particles::g_Rain.angle, 54) << "straight down keeps the previous angle";
    EXPECT_EQ(KR::Particles::g_Rain.slant, 0.0f);
}

TEST_F(ParticleSystem, CompatibleEmittersShareARenderGroup)
{
    const std::string behaviors =
        OneParticleEmitter(Value("texture", "a")) + Behavior("friction") + OneParticleEmitter(Value("texture", "b"));
    // Set before Make, since the groups are formed with the system. The lambda reads the render
    // parameters of both arguments directly and so relies on being called with emitters only.
    KR::Particles::SetEmitterCompatibility([](const KR::Particles::Behavior& a, const KR::Particles::Behavior& b) {
        return a.GetRenderParams()->texture == b.GetRenderParams()->texture;
    });
    RenderObj* separate = Make(behaviors);
    EXPECT_EQ(separate->GetEmitterGroups(), 2);
    EXPECT_EQ(separate->GetEmitterNumber(0), 0);
    // The friction behavior is no emitter and gets -1, without using up a group number.
    EXPECT_EQ(separate->GetEmitterNumber(1), -1);
    EXPECT_EQ(separate->GetEmitterNumber(2), 1);
    separate->Release();
    // Clears the definitions, so that the next Make groups the emitters under the new rule.
    KR::Particles::Done();

    KR::Particles::SetEmitterCompatibility(
        [](const KR::Particles::Behavior&, const KR::Particles::Behavior&) { return true; });
    RenderObj* shared = Make(behaviors);
    EXPECT_EQ(shared->GetEmitterGroups(), 1);
    EXPECT_EQ(shared->GetEmitterNumber(2), 0);
    Run(*shared, 1);
    ASSERT_EQ(shared->GetParticleCount(), 2);
    // EmitterIndex is the place in the behavior list, EmitterNumber the render group; only the
    // latter is shared.
    EXPECT_EQ(shared->GetParticles()[1].EmitterIndex, 2);
    EXPECT_EQ(shared->GetParticles()[1].EmitterNumber, 0);
    shared->Release();
}

// The frame builder places an instance while the particle thread may be stepping it.
TEST_F(ParticleSystem, PlacingWaitsForTheParticleLock)
{
    RenderObj* system = Make(OneParticleEmitter());
    // Atomic because the builder thread writes it while this thread reads it.
    std::atomic<bool> placed{false};
    // Declared outside the locked block: joining inside it would wait forever for a thread that
    // itself waits for the lock.
    std::thread builder;
    {
        KSL::ScopedLock lock(KR::g_ParticleLock);
        builder = std::thread([&] {
            system->SetTransform(TranslationMatrix({1, 2, 3}), KR::Particles::IdentityMatrix());
            placed = true;
        });
        // Gives the builder time to reach the lock. If it starts later than that, the check holds
        // all the same, so a slow machine can't fail the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(placed);
    }
    builder.join();
    EXPECT_TRUE(placed);
    EXPECT_EQ(KR::Particles::Translation(system->GetTransform()).y, 2.0f);
    system->Release();
}

} // namespace
