// Each behaviour family stepped at 20 steps a second with a seeded generator, against trajectories
// worked out by hand: a table of behaviours and parameters, then the cases that need a changing
// world or the game thread.
#include "ParticleFixture.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KR/world/particles/parBehaviorRegistry.h"
#include "KR/world/particles/parEmitters.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace partest;
using KR::Particles::Particle;
using KR::Particles::ParticleVector;
using KR::Particles::RenderObj;
using KR::Particles::Vec3;

constexpr float kTolerance = 1e-4f;

// Emits `count` particles at the first step (and no more while they live).
std::string Emitter(int count, const std::string& params = "")
{
    // At 20 steps a second a rate of 20 * count is count particles a step, so the whole group is
    // born in step one. The live limit equals the group, which stops further births until one
    // dies.
    return Behavior("emitter", Value("parts-per-sec", std::to_string(20 * count)) +
                                   Value("max-live-count", std::to_string(count)) + params);
}

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance = kTolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The alpha is the top byte of the colour. In the fade cases a second of fade time is 8 steps,
// while the life of 2 s is 40 steps. The fade-in ends at age 8 and the fade-out begins 4 steps
// before the end. Age 4 gives 200 * 4 / 8 = 100, age 38 gives 100 * 2 / 4 = 50. Age 20 is 12 of
// the 28 steps between: 200 - 42 = 158, the fraction of 42.8 being dropped.
uint32_t Alpha(const Particle& p)
{
    return p.Color >> 24;
}

// One row of the table: the behaviours of a system, how many steps it runs, and a check of the
// particles it then holds. The placement comes last with a default, so only rows that turn or
// scale the system name it.
struct Trajectory {
    const char* name;
    std::string behaviors;
    int steps;
    std::function<void(const ParticleVector&)> check;
    KR::Matrix4 placement = KR::Particles::IdentityMatrix();
};

// A quarter turn about z: the system's x axis points along world y.
const KR::Matrix4 kQuarterTurn{{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
// Makes particles live in world space instead of the system's own. It has to stay above the table:
// both are initialised at run time in the order they are written, and the rows copy this string.
const std::string kGlobal = Value("global", "1");

// A step moves a particle with the velocity it has and only then applies the forces. Gravity of 10
// adds 0.5 m/s a step, so four steps give 2 m/s but a path of (0 + 0.5 + 1 + 1.5) * 0.05 = 0.15 m.
// An initial velocity already counts in the first move: 2 m/s for three steps is 0.3 m. Friction
// of 0.5 halves 4 to 2, 1 and 0.5, over a path of (4 + 2 + 1) * 0.05 = 0.35 m. The tornado's six
// steps make five moves of 18 degrees, a quarter turn.
const Trajectory kTrajectories[] = {
    // Forces: velocities in m/s, dt 0.05 s; a newborn particle moves and is updated in its first step.
    {"gravity accelerates along its direction", Emitter(1) + Behavior("gravity", Vector("direction", 0, 0, -2) +
        Value("acceleration", "10") + Value("max-velocity", "100")), 4,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {0, 0, -2}); ExpectNear(p[0].Position, {0, 0, -0.15f}); }},
    {"gravity against its direction stops at the limit", Emitter(1) + Behavior("gravity", Vector("direction", 0, 0, 1) +
        Value("acceleration", "-10") + Value("max-velocity", "1")), 5,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {0, 0, -1}); }},
    {"gravity's initial velocity", Emitter(1) + Behavior("gravity", Vector("direction", 1, 0, 0) +
        Value("initial-velocity", "2")), 3,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {2, 0, 0}); ExpectNear(p[0].Position, {0.3f, 0, 0}); }},
    {"gravity turns with the system for world-space particles", Emitter(1, kGlobal) + Behavior("gravity",
        Vector("direction", 1, 0, 0) + Value("acceleration", "10") + Value("max-velocity", "100")), 1,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {0, 0.5f, 0}); }, kQuarterTurn},
    {"a global gravity keeps its direction in the world", Emitter(1, kGlobal) + Behavior("gravity",
        Vector("direction", 1, 0, 0) + Value("acceleration", "10") + Value("max-velocity", "100") + kGlobal), 1,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {0.5f, 0, 0}); }, kQuarterTurn},
    {"gravity-well pulls towards its centre", Emitter(1) + Behavior("gravity-well", Vector("pos", 1, 0, 0) +
        Value("acceleration", "20") + Value("max-velocity", "100")), 2,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {2, 0, 0}); ExpectNear(p[0].Position, {0.05f, 0, 0}); }},
    {"gravity-well's initial velocity replaces the velocity", Emitter(1) + Behavior("random-speed",
        Range("velocity", "5", "5")) + Behavior("gravity-well", Vector("pos", 1, 0, 0) + Value("acceleration", "20") +
        Value("max-velocity", "100") + Value("initial-velocity", "3")), 1,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {4, 0, 0}); ExpectNear(p[0].Position, {0.15f, 0, 0}); }},
    {"friction scales the velocity once a step", Emitter(1) + Behavior("gravity", Vector("direction", 1, 0, 0) +
        Value("initial-velocity", "4")) + Behavior("friction", Value("acceleration", "0.5")), 3,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {0.5f, 0, 0}); ExpectNear(p[0].Position, {0.35f, 0, 0}); }},
    {"negative friction stops at once", Emitter(1) + Behavior("gravity", Vector("direction", 1, 0, 0) +
        Value("initial-velocity", "4")) + Behavior("friction", Value("acceleration", "-2")), 2,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {0, 0, 0}); ExpectNear(p[0].Position, {0.2f, 0, 0}); }},
    {"tornado turns 18 degrees a step at 60 turns a minute", Emitter(1, Vector("pos", 1, 0, 0)) +
        Behavior("tornado", Vector("direction", 0, 0, 1) + Value("rpm", "60") + Value("mid-rpm", "60") +
        Value("final-rpm", "60") + Value("mid-pos", "0.5")), 6,
     [](const ParticleVector& p) { ExpectNear(p[0].Position, {0, 1, 0}); }},
    {"random-speed of no speed leaves the velocity", Emitter(1) + Behavior("random-speed"), 1,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {0, 0, 0}); }},
    {"random-speed gives its speed", Emitter(20) + Behavior("random-speed", Range("velocity", "2", "2")), 1,
     [](const ParticleVector& p) {
         for (const Particle& q : p)
             EXPECT_NEAR(KR::Particles::Length(q.Velocity), 2.0f, 0.01f);
     }},
    {"random-speed-spray of no angle sprays along its axis", Emitter(1) + Behavior("random-speed-spray",
        Vector("direction", 0, 0, 1) + Range("velocity", "3", "3")), 1,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {0, 0, 3}, 0.01f); }},
    {"random-speed-spray stays in its cone", Emitter(20) + Behavior("random-speed-spray",
        Vector("direction", 0, 2, 0) + Value("spray-angle", "90") + Range("velocity", "1", "1")), 1,
     [](const ParticleVector& p) {
         // A spray angle of 90 is 45 degrees to either side on two axes. In the corner both
         // tangents are 1, together sqrt 2, and the cosine of that angle is 1 / sqrt 3, about
         // 0.577, just above the bound.
         for (const Particle& q : p)
             EXPECT_GE(q.Velocity.y, 0.57f) << "within atan(sqrt 2) of the axis";
     }},
    {"wind blows world-space particles", Emitter(1, kGlobal) + Behavior("wind"), 2,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {-0.188644f, -0.188644f, 0}, 1e-5f); }},
    {"wind leaves particles in the system's space", Emitter(1) + Behavior("wind"), 2,
     [](const ParticleVector& p) { ExpectNear(p[0].Velocity, {0, 0, 0}); }},
    // Displacers.
    {"a circle of equal radii places every particle 1 m off", Emitter(20) + Behavior("displacer-circle",
        Vector("normal", 0, 0, 3) + Value("radius", "1") + Value("radius-inner", "1")), 1,
     [](const ParticleVector& p) {
         for (const Particle& q : p) {
             // The normal is given with length 3, which must not stretch the circle.
             EXPECT_NEAR(KR::Particles::Length(q.Position), 1.0f, kTolerance);
             EXPECT_EQ(q.Position.z, 0.0f);
         }
     }},
    {"a regular circle hands out its points in turn", Emitter(5) + Behavior("displacer-circle-regular",
        Value("radius-inner", "2") + Value("segments", "4")), 1,
     [](const ParticleVector& p) {
         // Four segments put the points 90 degrees apart on a radius of 2 m, and the fifth
         // particle begins the ring again.
         const Vec3 ring[] = {{2, 0, 0}, {0, 2, 0}, {-2, 0, 0}, {0, -2, 0}, {2, 0, 0}};
         for (size_t i = 0; i < 5; ++i)
             ExpectNear(p[i].Position, ring[i]);
     }},
    {"a sphere with its radii swapped", Emitter(20) + Behavior("displacer-sphere", Value("radius", "1") +
        Value("radius-inner", "2")), 1,
     [](const ParticleVector& p) {
         for (const Particle& q : p) {
             // The inner radius is the larger one here, yet the distances must still fall between
             // 1 and 2 m.
             EXPECT_GE(KR::Particles::Length(q.Position), 1.0f - kTolerance);
             EXPECT_LE(KR::Particles::Length(q.Position), 2.0f + kTolerance);
         }
     }},
    {"a line", Emitter(20) + Behavior("displacer-line", Vector("pos1", 0, 0, 0) + Vector("pos2", 10, 0, 0)), 1,
     [](const ParticleVector& p) {
         for (const Particle& q : p) {
             EXPECT_GE(q.Position.x, 0.0f);
             EXPECT_LT(q.Position.x, 10.0f);
             EXPECT_EQ(q.Position.y, 0.0f);
         }
     }},
    {"a circle's radius shrinks with the system's scale for world-space particles", Emitter(20, kGlobal) +
        Behavior("displacer-circle", Value("radius", "1") + Value("radius-inner", "1")), 1,
     [](const ParticleVector& p) {
         // The placement scales by 2, and a particle in world space gets the inverse: 1 / 2 = 0.5
         // m.
         for (const Particle& q : p)
             EXPECT_NEAR(KR::Particles::Length(q.Position), 0.5f, 0.002f);
     }, KR::Matrix4{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}}},
    // Appearance: a life of 10 steps is 0.5 s.
    {"resize through the middle: 1.8 at age 2", Emitter(1, Range("lifetime", "0.5", "0.5")) + Behavior("resize",
        Range("start-size", "1", "1") + Range("mid-size", "3", "3") + Range("end-size", "1", "1") +
        Value("mid-spos", "0.5")), 2,
     [](const ParticleVector& p) { EXPECT_FLOAT_EQ(p[0].SizeX, 1.8f); EXPECT_FLOAT_EQ(p[0].SizeY, 1.8f); }},
    {"resize through the middle: 3 at age 5", Emitter(1, Range("lifetime", "0.5", "0.5")) + Behavior("resize",
        Range("start-size", "1", "1") + Range("mid-size", "3", "3") + Range("end-size", "1", "1") +
        Value("mid-spos", "0.5")), 5,
     [](const ParticleVector& p) { EXPECT_FLOAT_EQ(p[0].SizeX, 3.0f); }},
    {"resize through the middle: 1 at age 10", Emitter(1, Range("lifetime", "0.5", "0.5")) + Behavior("resize",
        Range("start-size", "1", "1") + Range("mid-size", "3", "3") + Range("end-size", "1", "1") +
        Value("mid-spos", "0.5")), 10,
     [](const ParticleVector& p) { EXPECT_FLOAT_EQ(p[0].SizeX, 1.0f); }},
    {"resize of a second dimension", Emitter(1, Range("lifetime", "0.5", "0.5")) + Behavior("resize",
        Range("start-size", "1", "1") + Range("end-size", "1", "1") + Value("mid-spos", "-1") +
        Range("start-size2", "2", "2") + Range("end-size2", "4", "4") + Value("mid-spos2", "-1") +
        Value("non-square-size", "1")), 5,
     [](const ParticleVector& p) { EXPECT_FLOAT_EQ(p[0].SizeX, 1.0f); EXPECT_FLOAT_EQ(p[0].SizeY, 3.0f); }},
    {"colorize from red to blue is (128, 0, 127) half way", Emitter(1, Range("lifetime", "0.5", "0.5") +
        Range("alpha", "77", "77")) + Behavior("colorize", Rgb("start-color-min", 255, 0, 0) +
        Rgb("start-color-max", 255, 0, 0) + Rgb("end-color", 0, 0, 255) + Value("color-type", "1")), 5,
     [](const ParticleVector& p) { EXPECT_EQ(p[0].Color, 0x4D80007Fu); }},
    {"colorize through the middle switches at the middle", Emitter(1, Range("lifetime", "0.5", "0.5")) +
        Behavior("colorize", Rgb("start-color-min", 0, 0, 0) + Rgb("start-color-max", 0, 0, 0) +
        Rgb("mid-color", 200, 0, 0) + Rgb("end-color", 200, 100, 0) + Value("color-type", "2") +
        Value("mid-pos", "0.5")), 5,
     [](const ParticleVector& p) { EXPECT_EQ(p[0].Color & 0xFFFFFF, 0xC80000u); }},
    {"colorize-hsb without saturation is grey", Emitter(1) + Behavior("colorize-hsb",
        Rgb("start-color-min", 120, 0, 80) + Rgb("start-color-max", 120, 0, 80)), 1,
     [](const ParticleVector& p) { EXPECT_EQ(p[0].Color & 0xFFFFFF, 0xCCCCCCu) << "818 >> 2 in each channel"; }},
    {"fade-in counts in steps of kr.ParticlesFPS: 100 at age 4", Emitter(1, Range("lifetime", "2", "2")) +
        Behavior("fade-in-out", Value("fade-in-time", "1") + Value("fade-out-time", "0.5") +
        Value("fade-in-alpha", "200") + Value("fade-out-alpha", "100")), 4,
     [](const ParticleVector& p) { EXPECT_EQ(Alpha(p[0]), 100u); }},
    {"fade-in complete after 8 steps even at 40 steps a second", Emitter(1, Range("lifetime", "1", "1") +
        Value("simul-fps", "40")) + Behavior("fade-in-out", Value("fade-in-time", "1") +
        Value("fade-out-time", "0.5") + Value("fade-in-alpha", "200") + Value("fade-out-alpha", "100")), 8,
     [](const ParticleVector& p) { EXPECT_EQ(Alpha(p[0]), 200u); }},
    {"fade between the alphas: 158 at age 20", Emitter(1, Range("lifetime", "2", "2")) +
        Behavior("fade-in-out", Value("fade-in-time", "1") + Value("fade-out-time", "0.5") +
        Value("fade-in-alpha", "200") + Value("fade-out-alpha", "100")), 20,
     [](const ParticleVector& p) { EXPECT_EQ(Alpha(p[0]), 158u); }},
    {"fade-out: 50 at age 38", Emitter(1, Range("lifetime", "2", "2")) +
        Behavior("fade-in-out", Value("fade-in-time", "1") + Value("fade-out-time", "0.5") +
        Value("fade-in-alpha", "200") + Value("fade-out-alpha", "100")), 38,
     [](const ParticleVector& p) { EXPECT_EQ(Alpha(p[0]), 50u); }},
    {"rotate from 10 to 0 turns a minute ends at 120 degrees a second", Emitter(1, Range("lifetime", "0.5", "0.5")) +
        Behavior("rotate", Range("start-rpm", "10", "10") + Range("end-rpm", "0", "0")), 10,
     [](const ParticleVector& p) { EXPECT_NEAR(p[0].AngularVelocity, 120.0f, kTolerance); }},
    {"texture-pick-frame cycles through a 2 x 2 grid", Emitter(5, Value("tex-frames-x", "2") +
        Value("tex-frames-y", "2")) + Behavior("texture-pick-frame", Value("texture-anim", "cycle")), 1,
     [](const ParticleVector& p) {
         // Each newborn takes the next cell, columns first and then rows; after the four cells of
         // the grid the fifth particle is back at the first.
         const int cells[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}};
         for (size_t i = 0; i < 5; ++i) {
             EXPECT_EQ(p[i].FrameColumn, cells[i][0]) << i;
             EXPECT_EQ(p[i].FrameRow, cells[i][1]) << i;
         }
     }},
    {"texture-pick-frame ping-pongs", Emitter(5, Value("tex-frames-x", "3")) +
        Behavior("texture-pick-frame", Value("texture-anim", "pingpong")), 1,
     [](const ParticleVector& p) {
         // The last frame is shown twice when the direction turns, so the fourth particle gets
         // column 2 again and not 1.
         const int columns[] = {0, 1, 2, 2, 1};
         for (size_t i = 0; i < 5; ++i)
             EXPECT_EQ(p[i].FrameColumn, columns[i]) << i;
     }},
    {"texture-pick-frame cycles once and stays on the last frame", Emitter(5, Value("tex-frames-x", "3")) +
        Behavior("texture-pick-frame", Value("texture-anim", "cycleonce")), 1,
     [](const ParticleVector& p) {
         const int columns[] = {0, 1, 2, 2, 2};
         for (size_t i = 0; i < 5; ++i)
             EXPECT_EQ(p[i].FrameColumn, columns[i]) << i;
     }},
    {"texture-pick-frame on the default grid stays on its one frame", Emitter(3) +
        Behavior("texture-pick-frame", Value("texture-anim", "cycle")), 1,
     [](const ParticleVector& p) {
         for (const Particle& q : p)
             EXPECT_EQ(q.FrameColumn + q.FrameRow, 0);
     }},
    {"texture-animation at 10 frames a second turns every second step", Emitter(1, Value("tex-frames-x", "4")) +
        Behavior("texture-animation", Value("texture-anim", "cycle") + Value("texture-fps", "10")), 5,
     [](const ParticleVector& p) { EXPECT_EQ(p[0].FrameColumn, 2); }},
    // Orientation.
    {"no orientation behaviour: facing the camera", Emitter(1), 2,
     [](const ParticleVector& p) { EXPECT_EQ(p[0].OrientFlags, 0u); }},
    {"face-direction from birth", Emitter(1) + Behavior("face-direction", Vector("direction", 0, 0, 2)), 1,
     [](const ParticleVector& p) { ExpectNear(p[0].Facing, {0, 0, 1}); EXPECT_EQ(p[0].OrientFlags, 1u); }},
    {"face-movement and face-along-movement together", Emitter(1) + Behavior("gravity",
        Vector("direction", 0, 3, 0) + Value("initial-velocity", "2")) + Behavior("face-movement") +
        Behavior("face-along-movement"), 1,
     [](const ParticleVector& p) { ExpectNear(p[0].Facing, {0, 1, 0}); EXPECT_EQ(p[0].OrientFlags, 3u); }},
    {"face-point", Emitter(1) + Behavior("face-point", Vector("center", 0, 0, 5)), 1,
     [](const ParticleVector& p) { ExpectNear(p[0].Facing, {0, 0, 1}); }},
    // Emitters.
    {"an emitter without a live limit emits nothing", Behavior("emitter", Value("parts-per-sec", "100")), 5,
     [](const ParticleVector& p) { EXPECT_TRUE(p.empty()); }},
    {"3.5 particles a second: 3 in the first second, 4 in the next", Behavior("emitter",
        Value("parts-per-sec", "3.5") + Value("max-live-count", "100")), 40,
     [](const ParticleVector& p) {
         // The rate of 3.5 leaves half a particle over after the first second, which must be
         // carried into the next to make 7 in all. The assertion leaves only this lambda, and the
         // table goes on with its next row.
         ASSERT_EQ(p.size(), 7u);
         int first = 0;
         for (const Particle& q : p)
             first += q.BirthStep < 20;
         EXPECT_EQ(first, 3);
     }},
    {"a lifetime of -1 lives for ever", Emitter(1, Range("lifetime", "-1", "-1")), 3,
     [](const ParticleVector& p) { EXPECT_EQ(p[0].Lifetime, 0); }},
    {"start values of the emitter", Emitter(1, Vector("pos", 1, 2, 3) + Range("size", "0.5", "0.5") +
        Range("alpha", "300", "300") + Range("start-angle", "45", "45")), 1,
     [](const ParticleVector& p) {
         // Besides the values given, the newborn's base colour must equal its colour, since the
         // colour ramps start from the base. Bins is a bit mask: an emitter without a bin puts its
         // particles in bin a, bit 0.
         ExpectNear(p[0].Position, {1, 2, 3});
         EXPECT_EQ(p[0].SizeX, 0.5f);
         EXPECT_EQ(p[0].SizeY, 0.5f);
         EXPECT_EQ(p[0].Color, 0xFFFFFFFFu) << "alpha clamped to 255";
         EXPECT_EQ(p[0].BaseColor, p[0].Color);
         EXPECT_EQ(p[0].Angle, 45.0f);
         EXPECT_EQ(p[0].Bins, 1u);
     }},
    {"emanate without a matching particle ends the newborn", Emitter(1, Range("lifetime", "1", "1")) +
        Behavior("emanate", Value("target-bins", "c")), 1,
     [](const ParticleVector& p) { EXPECT_TRUE(p.empty()); }},
    {"emanate copies position and angle from a matching particle", Emitter(1, Vector("pos", 4, 0, 0) +
        Range("start-angle", "30", "30")) + Behavior("emitter", Value("bins", "b") + Value("parts-per-sec", "20") +
        Value("max-live-count", "1") + Value("time-start", "0.1")) + Behavior("emanate", Value("bins", "b") +
        Value("target-bins", "a")), 2,
     [](const ParticleVector& p) {
         // The second emitter starts later, so the particle in bin a already exists when the one
         // in bin b is born and looks for something to copy. The list keeps the order of birth,
         // which makes p[1] the copy.
         ASSERT_EQ(p.size(), 2u);
         ExpectNear(p[1].Position, {4, 0, 0});
         EXPECT_EQ(p[1].Angle, 30.0f);
     }},
    {"rename at half of a life of 10 steps", Emitter(1, Range("lifetime", "0.5", "0.5")) +
        Behavior("rename", Value("lifetime", "0.5") + Value("remove-bins", "a") + Value("add-bins", "bc")), 5,
     [](const ParticleVector& p) { EXPECT_EQ(p[0].Bins, 6u); }},
    {"rename only once", Emitter(1, Range("lifetime", "0.5", "0.5")) + Behavior("rename", Value("lifetime", "0.5") +
        Value("remove-bins", "a") + Value("add-bins", "bc")) + Behavior("rename", Value("bins", "b") +
        Value("lifetime", "0.5") + Value("add-bins", "d")), 7,
     [](const ParticleVector& p) { EXPECT_EQ(p[0].Bins, 0xEu); }},
    {"rename's reset starts the life again", Emitter(1, Range("lifetime", "0.5", "0.5")) +
        Behavior("rename", Value("lifetime", "0.5") + Value("reset-new-flag", "1")), 7,
     [](const ParticleVector& p) { EXPECT_EQ(p[0].Age, 2); }},
};

class ParticleBehavior : public ParticleTest {};

// Runs each row of the table through the same sequence: make the system, place it, step it, check
// it. The placement has to come before the first step because newborn particles and forces are
// turned by it.
TEST_F(ParticleBehavior, TrajectoriesWorkedOutByHand)
{
    for (const Trajectory& t : kTrajectories) {
        // The trace names the row in a failure, since the checks themselves only see particles.
        // Some expected numbers: a size going from 1 to 3 by age 5 is 1 + 2 * 2 / 5 = 1.8 at age
        // 2. Ten frames a second at 20 steps a second change the frame every second step, so five
        // steps reach column 2. Bins b, c and d are bits 2, 4 and 8: renaming a to bc gives 6, and
        // adding d gives 14. A life restarted at age 5 is 2 steps old after 7 steps.
        SCOPED_TRACE(t.name);
        RenderObj* system = Make(t.behaviors);
        ASSERT_NE(system, nullptr);
        system->SetTransform(t.placement, KR::Particles::IdentityMatrix());
        Run(*system, t.steps);
        t.check(system->GetParticles());
        // Ends this row's system so that it does not keep running beside the next one.
        KR::Particles::Done();
    }
}

// Many particles of every start colour at every point of their lives, each against the integer
// ramp a + (b - a) × e / 2048, e = age × 2048 / life, clamped to 0 .. 255.
TEST_F(ParticleBehavior, TheTwoPointColourRampIsTheIntegerRampForEveryColourAndAge)
{
    // Lives of 0.5 to 5 s are 10 to 100 steps. The 120 steps below outlast the longest of them, so
    // particles are seen at every stage of life, and those that die are replaced by others with
    // new colours.
    RenderObj* system =
        Make(Emitter(500, Range("lifetime", "0.5", "5")) +
             Behavior("colorize", Rgb("start-color-min", 0, 0, 0) + Rgb("start-color-max", 255, 255, 255) +
                                      Rgb("end-color", 255, 0, 128) + Value("color-type", "1")));
    ASSERT_NE(system, nullptr);
    const int32_t end[3] = {255, 0, 128};
    for (int step = 0; step < 120; ++step) {
        Run(*system, 1);
        for (const Particle& p : system->GetParticles()) {
            // The product is taken in 64 bits before dividing. Half way through a life of 10 steps
            // e is 5 * 2048 / 10 = 1024, and a green of 255 falling to 0 becomes 255 + (-255 *
            // 1024 / 2048) = 255 - 127 = 128. The division drops the fraction towards zero; a
            // right shift would round the negative term down and give 127.
            const int32_t e = int32_t(int64_t(p.Age) * 2048 / p.Lifetime);
            uint32_t rgb = 0;
            for (int c = 0; c < 3; ++c) {
                // Channels 0, 1 and 2 are red, green and blue at bits 16, 8 and 0. The alpha above
                // them is left out of the comparison.
                const int shift = 16 - 8 * c;
                const int32_t a = int32_t(p.BaseColor >> shift & 0xFF);
                rgb |= uint32_t(std::clamp(a + (end[c] - a) * e / 2048, 0, 255)) << shift;
            }
            ASSERT_EQ(p.Color & 0xFFFFFFu, rgb)
                << "base " << std::hex << p.BaseColor << std::dec << ", age " << p.Age << " of " << p.Lifetime;
        }
    }
}

TEST_F(ParticleBehavior, TerrainGradientSlidesWorldParticlesDownhill)
{
    // The downhill vector for this normal is (0.6, 0, -0.45), at right angles to it: 0.6 * 0.6 =
    // 0.8 * 0.45. It is added in each step, so two steps give (1.2, 0, -0.9). With the previous
    // speed halved the second step gives 0.3 + 0.6 = 0.9 and -0.225 - 0.45 = -0.675. Particles in
    // the system's own space are not moved.
    realm.terrainNormal = {0.6f, 0, 0.8f};
    Write("slope", Emitter(1, kGlobal) + Behavior("terrain-gradient-velocity", Value("grad-speed-mul", "1")));
    Write("local", Emitter(1) + Behavior("terrain-gradient-velocity", Value("grad-speed-mul", "1")));
    Write("halved", Emitter(1, kGlobal + Value("bins", "b")) +
                        Behavior("terrain-gradient-velocity",
                                 Value("bins", "b") + Value("grad-speed-mul", "1") + Value("prev-speed-mul", "0.5")));
    Load();
    RenderObj* slope = Spawn("slope");
    RenderObj* local = Spawn("local");
    RenderObj* halved = Spawn("halved");
    for (RenderObj* system : {slope, local, halved})
        Run(*system, 2);
    ExpectNear(slope->GetParticles()[0].Velocity, {1.2f, 0, -0.9f});
    ExpectNear(local->GetParticles()[0].Velocity, {0, 0, 0});
    ExpectNear(halved->GetParticles()[0].Velocity, {0.9f, 0, -0.675f});
}

TEST_F(ParticleBehavior, HeightDisplacersFollowTheRealm)
{
    // The realm's heights are in centimetres, the particles' in metres. Each displacer adds 0.5 m
    // to its height, and particles in a system's own space lose the 1 m by which the system is
    // raised: terrain gives 2.5 + 0.5 - 1 = 2, the walkable surface 6 + 0.5 - 1 = 5.5. The water
    // system is global, so nothing is taken off: 4 + 0.5 = 4.5.
    realm.terrain = 250;
    realm.water = 400;
    realm.walkable = 600;
    const std::string offset = Range("distance", "0.5", "0.5");
    Write("terrain", Emitter(1) + Behavior("displacer-terrain", offset));
    Write("birth", Emitter(1) + Behavior("displacer-terrain-birth", offset));
    Write("water", Emitter(1, kGlobal) + Behavior("displacer-water", offset));
    Write("surface", Emitter(1) + Behavior("displacer-surface-birth", offset));
    Load();
    RenderObj* terrain = Spawn("terrain");
    RenderObj* birth = Spawn("birth");
    RenderObj* water = Spawn("water");
    RenderObj* surface = Spawn("surface");
    const KR::Matrix4 raised = TranslationMatrix({0, 0, 1});
    for (RenderObj* system : {terrain, birth, water, surface}) {
        system->SetTransform(raised, KR::Particles::IdentityMatrix());
        Run(*system, 1);
    }
    EXPECT_FLOAT_EQ(terrain->GetParticles()[0].Position.z, 2.0f) << "3 m in the world, 1 m below the system";
    EXPECT_FLOAT_EQ(water->GetParticles()[0].Position.z, 4.5f) << "a world-space particle";
    EXPECT_FLOAT_EQ(surface->GetParticles()[0].Position.z, 5.5f) << "the walkable surface is highest";
    // Raising the ground while the particles live tells the two displacers apart: one follows to
    // 4.5 + 0.5 - 1 = 4, the other keeps the height of its birth.
    realm.terrain = 450;
    for (RenderObj* system : {terrain, birth})
        Run(*system, 1);
    EXPECT_FLOAT_EQ(terrain->GetParticles()[0].Position.z, 4.0f) << "every step";
    EXPECT_FLOAT_EQ(birth->GetParticles()[0].Position.z, 2.0f) << "at birth only";
}

TEST_F(ParticleBehavior, FaceTerrainTakesTheSurfaceNormal)
{
    // The realm has a surface normal apart from the terrain normal used by the gradient test, and
    // this behaviour reads the surface one.
    realm.surfaceNormal = {0, 0.6f, 0.8f};
    RenderObj* system = Make(Emitter(1) + Behavior("face-terrain"));
    Run(*system, 1);
    ExpectNear(system->GetParticles()[0].Facing, {0, 0.6f, 0.8f});
    EXPECT_EQ(system->GetParticles()[0].OrientFlags, 1u);
}

TEST_F(ParticleBehavior, FaceAlongConstDirSetsTheMatchingEmittersDrawing)
{
    // The behaviour names no bin and so works on bin a, where the first emitter puts its
    // particles; the second uses b and must stay as it was. No step is run: the drawing parameters
    // are set once the system is made. The direction of length 4 arrives with length 1.
    RenderObj* system = Make(Emitter(1) + Emitter(1, Value("bins", "b")) +
                             Behavior("face-along-const-dir", Vector("direction", 0, 4, 0)));
    const KR::Particles::EmitterRenderParams* matched = system->GetBehavior(0)->GetRenderParams();
    const KR::Particles::EmitterRenderParams* other = system->GetBehavior(1)->GetRenderParams();
    EXPECT_TRUE(matched->alongConstDir);
    ExpectNear(matched->constDirection, {0, 1, 0});
    EXPECT_FALSE(other->alongConstDir);
}

TEST_F(ParticleBehavior, PolylinePointsArriveFromTheGameThread)
{
    Write("line", Emitter(20, Range("lifetime", "1", "1")) + Behavior("displacer-poly-line"));
    Load();
    KGE::GameObject owner;
    // The owner is set and Update is called as on the game thread, but the realm has no polyline
    // yet, so the displacer has no place to put a particle.
    RenderObj* empty = Spawn("line");
    empty->SetOwnerObject(&owner);
    KR::Particles::Update();
    Run(*empty, 1);
    EXPECT_TRUE(empty->GetParticles().empty()) << "no polyline: every newborn ends at once";

    // The points are in centimetres: 10 m along x, then 5 m along y. They take two stages to
    // arrive. Update reads them from the owner, and the next SetTransform hands them to the
    // system, which is why the run between the two still ends its newborns.
    realm.polyline = {{0, 0, 0}, {1000, 0, 0}, {1000, 500, 0}};
    RenderObj* line = Spawn("line");
    line->SetOwnerObject(&owner);
    KR::Particles::Update();
    Run(*line, 1);
    EXPECT_TRUE(line->GetParticles().empty()) << "the points wait for the next placement";
    line->SetTransform(KR::Particles::IdentityMatrix(), KR::Particles::IdentityMatrix());
    Run(*line, 1);
    ASSERT_EQ(line->GetParticleCount(), 20);
    for (const Particle& p : line->GetParticles()) {
        // Each particle must lie on one of the two segments. The first is exact in y; the second
        // allows for rounding in x.
        const bool first = p.Position.y == 0 && p.Position.x >= 0 && p.Position.x <= 10;
        const bool second = std::fabs(p.Position.x - 10) < kTolerance && p.Position.y >= 0 && p.Position.y <= 5;
        EXPECT_TRUE(first || second) << p.Position.x << ", " << p.Position.y;
    }

    // The polyline is still there and the placement is given as before, so only the owner's flag
    // can keep the points from arriving.
    owner.flags = KGE::gofWaitingGC;
    RenderObj* removed = Spawn("line");
    removed->SetOwnerObject(&owner);
    KR::Particles::Update();
    removed->SetTransform(KR::Particles::IdentityMatrix(), KR::Particles::IdentityMatrix());
    Run(*removed, 1);
    EXPECT_TRUE(removed->GetParticles().empty()) << "an object on its way out gives no points";
}

TEST_F(ParticleBehavior, DetailAndDistanceThinTheRate)
{
    // The detail is a percentage of the rate. At 1 it would leave one particle a second, and the
    // lower bound of 6 takes over. At 35 m the distance factor is (50 - 35) / (50 - 20) = 0.5. A
    // lod-modifier of 0 switches the distance factor off, so even at 80 m the full rate remains.
    struct Case {
        int detail;
        Vec3 camera;
        const char* lodModifier;
        int perSecond;
    } cases[] = {
        {100, {0, 0, 0}, "1", 100},  // near the camera: the full rate
        {50, {0, 0, 0}, "1", 50},    // steady state of 200 > 12 particles: half the rate
        {1, {0, 0, 0}, "1", 6},      // but never below 20 * 12 / 40 = 6 (the life in steps once loaded)
        {100, {0, 80, 0}, "1", 0},   // beyond the far distance
        {100, {0, 80, 0}, "0", 100}, // no distance thinning
        {100, {0, 35, 0}, "1", 50},  // half way between near (20 m) and far (50 m)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        RenderObj* system =
            Make(Behavior("emitter", Value("parts-per-sec", "100") + Value("max-live-count", "10000") +
                                         Range("lifetime", "2", "2") + Value("lod-modifier", c.lodModifier)));
        KR::Particles::SetParticleDetail(c.detail);
        // The second matrix takes the world into the camera's space, so a camera at a point is a
        // translation by its negative. The system stays at the origin, which makes the camera's
        // coordinates its distance.
        system->SetTransform(KR::Particles::IdentityMatrix(), TranslationMatrix(c.camera * -1.0f));
        // Twenty steps are one second, half of the particles' life. None has died yet, so the
        // number alive is the number emitted in that second.
        Run(*system, 20);
        EXPECT_EQ(system->GetParticleCount(), c.perSecond);
        KR::Particles::Done();
    }
}

TEST_F(ParticleBehavior, RainSystemsScaleEmissionAndLeanTheirParticles)
{
    // The intensity is a percentage: of the 4 particles a step 2 remain. The second dimension has
    // its own constant size of 2, so whatever SizeY shows beyond that is the slant of the rain.
    Set(KR::cv::kr_RainIntensity, 50);
    Set(KR::cv::kr_RainOffset, 50);
    Write("rain", Emitter(4) + Behavior("resize", Range("start-size", "1", "1") + Range("end-size", "1", "1") +
                                                      Value("mid-spos", "-1") + Range("start-size2", "2", "2") +
                                                      Range("end-size2", "2", "2") + Value("mid-spos2", "-1") +
                                                      Value("non-square-size", "1")));
    Load();
    KR::Particles::RenderObj* rain = Spawn("rain");
    const float c = std::sqrt(0.5f);
    // The rain values are computed from the camera's matrix, here turned by 45 degrees about x,
    // and must be up to date before the step that emits.
    KR::Particles::UpdateRainValues(KR::Matrix4{{1, 0, 0, 0, 0, c, c, 0, 0, -c, c, 0, 0, 0, 0, 1}});
    Run(*rain, 1);
    ASSERT_EQ(rain->GetParticleCount(), 2) << "half the intensity: half the particles";
    const Particle& p = rain->GetParticles()[0];
    EXPECT_EQ(p.Angle, 54.0f);
    EXPECT_NEAR(p.SizeY, 2.0f * KR::Particles::g_Rain.slant, kTolerance);
}

} // namespace

// The active steps of 5,000 for a behaviour active in the first `stop` steps of each period of 100
// steps (stop -1: to its end), each period delayed by up to a percentage of it: counted by hand.
// However large the percentage a file gives, the delay only puts the next period later; past the
// steps an instance can count, it never begins.
TEST_F(ParticleBehavior, APeriodsDelayOnlyPutsTheNextPeriodLater)
{
    // Without a delay 5,000 steps hold 50 periods of 100, and 50 active steps in each make 2,500.
    // A stop of -1 leaves no idle part, so all steps count whatever the delay. With the huge
    // percentages only two stretches of 50 fall within the run, 100 steps in all, and a delay that
    // overflowed would bring periods back early and raise the count.
    const struct {
        int32_t percent, stop, active;
    } cases[] = {{0, 50, 2500}, {0, -1, 5000}, {INT32_MAX, -1, 5000}, {INT32_MAX, 50, 100}, {2000000000, 50, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << "%, stop " << c.stop);
        // The factory hands over a plain pointer, which this test owns. The fields are set
        // directly here instead of being loaded from a file.
        std::unique_ptr<KR::Particles::Behavior> behavior(KR::Particles::CreateBehavior("gravity"));
        ASSERT_NE(behavior, nullptr);
        behavior->TimePeriod = 100;
        behavior->PercentPeriod = c.percent;
        behavior->TimeStop = c.stop;
        int active = 0;
        // The steps are asked for in rising order from 0, as a running system would, with the same
        // behaviour object throughout.
        for (int step = 0; step < 5000; ++step)
            active += behavior->IsActive(step) ? 1 : 0;
        EXPECT_EQ(active, c.active);
    }
}
