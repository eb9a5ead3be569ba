/*
 * Covers the third-person camera and the TimedValue it is built on, which glides from one value to
 * another over a span of milliseconds. The camera's eye, look-at and roll run on the session's
 * game time and its offsets on real time; tests set both clocks through Clocks, which installs a
 * session as the global one. Getters evaluate the glides at once, while the attached frame changes
 * only in Update. Points are given in world units and stored in tenths.
 */
#include "KGE/obj/session/objGameSession.h"
#include "KR/world/cameras/krThirdPersonCam.h"
#include "support/PersistBytes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KR::ThirdPersonCam;
using KR::TimedValue;

// A session whose two clocks the test sets by hand.
struct Clocks {
    Clocks() { KGE::g_pGameSession = &session; }
    ~Clocks() { KGE::g_pGameSession = nullptr; }
    void Set(int32_t game, int32_t real)
    {
        session.Time().gameTime = game;
        session.Time().realTime = real;
    }
    KGE::GameSession session;
};

TEST(TimedValue, GlidesInIntegerStepsAndRestartsFromWhereItIs)
{
    TimedValue<KSL::Point> p;
    p.Set({0, 0, 0}, 0, 100);
    // The glide runs from 100 to 400 ms. At 200 a third has passed: 1000 gives 333, -1000 gives
    // -333 and 7 gives 2, since integer division drops the fraction towards zero. Before the start
    // and after the end the value is held.
    p.Set({1000, -1000, 7}, 300, 100);
    struct Case {
        int32_t now;
        KSL::Point expected;
    } cases[] = {
        {50, {0, 0, 0}}, {100, {0, 0, 0}}, {200, {333, -333, 2}}, {400, {1000, -1000, 7}}, {9999, {1000, -1000, 7}}};
    for (const Case& c : cases) {
        const KSL::Point v = p.At(c.now);
        EXPECT_EQ(v.x, c.expected.x) << c.now;
        EXPECT_EQ(v.y, c.expected.y) << c.now;
        EXPECT_EQ(v.z, c.expected.z) << c.now;
    }
    // At 250 the old glide is half way, so the new one starts from 500 and not from 1000; half of
    // its 100 ms later it is at 250.
    p.Set({0, 0, 0}, 100, 250);
    EXPECT_EQ(p.start.x, 500);
    EXPECT_EQ(p.At(300).x, 250);
    TimedValue<float> f;
    f.Set(90.0f, 1000, 0);
    EXPECT_FLOAT_EQ(f.At(250), 22.5f);
}

// A third-person camera with its frame, looking from the origin along +x.
struct LookingAlongX {
    LookingAlongX()
    {
        camera.AttachFrame(&frame);
        camera.SetEye({0, 0, 0}, 0, false);
        camera.SetLookAt({1000, 0, 0}, 0, false);
        camera.Update(0);
    }
    Clocks clocks;
    KR::CameraFrame frame;
    ThirdPersonCam camera;
};

TEST(ThirdPersonCam, FrameLooksFromEyeToLookAtWithRollAboutTheWorldX)
{
    LookingAlongX c;
    KR::CameraFrame& frame = c.frame;
    ThirdPersonCam& camera = c.camera;
    Clocks& clocks = c.clocks;
    EXPECT_NEAR(frame.rows[2].x, 1.0f, 1e-6);
    EXPECT_NEAR(frame.rows[0].y, 1.0f, 1e-6);
    EXPECT_NEAR(frame.rows[1].z, 1.0f, 1e-6);
    // A quarter roll over one game second, half of it played.
    camera.SetRoll(90, 1000);
    clocks.Set(500, 0);
    camera.Update(0);
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(frame.rows[0].y, h, 1e-5);
    EXPECT_NEAR(frame.rows[0].z, -h, 1e-5);
    EXPECT_NEAR(frame.rows[1].y, h, 1e-5);
    EXPECT_EQ(camera.GetRoll(), 45.0f);
    // Eye 10 m above and 10 m west of the look-at: yaw 0, pitch 45 degrees.
    camera.SetEye({0, 0, 1000}, 0, false);
    // Yaw and pitch already follow the new eye, but the frame keeps its old position until the
    // next Update.
    EXPECT_NEAR(camera.GetYaw(), 0.0f, 1e-4);
    EXPECT_NEAR(camera.GetPitch(), 45.0f, 1e-4);
    EXPECT_NEAR(frame.position.z, 0.0f, 1e-6);
    camera.Update(0);
    EXPECT_NEAR(frame.position.z, 10.0f, 1e-5);
}

TEST(ThirdPersonCam, PausedGameTimeStopsTheShotButNotTheOffsets)
{
    Clocks clocks;
    ThirdPersonCam camera;
    camera.SetLookAt({1000, 0, 0}, 1000, false);
    camera.SetLookAtOffset({0, 100, 0}, 1000);
    clocks.Set(0, 500);
    EXPECT_EQ(camera.GetLookAt().x, 0);
    EXPECT_EQ(camera.GetLookAtOffset().y, 50);
    clocks.Set(1000, 1000);
    EXPECT_EQ(camera.GetLookAt().x, 1000);
    // Precise points are tenths; a point without height keeps its marker.
    camera.SetEye({15, -15, 0x7FFFFFFF}, 0, true);
    EXPECT_EQ(camera.GetEye().x, 1);
    EXPECT_EQ(camera.GetEye().y, -1);
    camera.SetEye({1, 2, 0x7FFFFFFF}, 0, false);
    EXPECT_EQ(camera.eye.end.z, 0x7FFFFFFF);
    // The eye's marker is the largest 32-bit integer, so the height above a look-at below zero no
    // longer fits 32 bits. A wrapped difference would turn the pitch to the other side.
    camera.SetLookAt({1, 2, -100}, 0, false);
    EXPECT_NEAR(camera.GetPitch(), 90.0f, 1e-3) << "an eye without height lies above any look-at";
}

TEST(ThirdPersonCam, AShotWithoutADirectionKeepsTheLastFrame)
{
    LookingAlongX c;
    KR::CameraFrame& frame = c.frame;
    ThirdPersonCam& camera = c.camera;
    Clocks& clocks = c.clocks;
    const KR::CameraFrame looking = frame;
    struct Case {
        const char* shot;
        KSL::Point eye, lookAt;
    } cases[] = {{"the eye on its look-at", {500, 500, 0}, {500, 500, 0}},
                 {"straight down without roll", {500, 500, 2000}, {500, 500, 0}}};
    // This c hides the outer one, which is why the frame, camera and clocks were bound to
    // references first.
    for (const Case& c : cases) {
        camera.SetEye(c.eye, 0, false);
        camera.SetLookAt(c.lookAt, 0, false);
        camera.Update(0);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(frame.rows[row].x, looking.rows[row].x) << c.shot;
            EXPECT_EQ(frame.rows[row].y, looking.rows[row].y) << c.shot;
            EXPECT_EQ(frame.rows[row].z, looking.rows[row].z) << c.shot;
        }
        EXPECT_EQ(frame.position.x, looking.position.x) << c.shot;
    }
    // Out of range: points stop at the ends of the tenths, a span at the clock's last millisecond.
    camera.SetEye({300000000, -300000000, 0}, 0x7FFFFFFF, false);
    clocks.Set(100, 0);
    EXPECT_EQ(camera.eye.end.x, 0x7FFFFFFF);
    EXPECT_EQ(camera.eye.end.y, INT32_MIN);
    EXPECT_EQ(camera.eye.endTime, 0x7FFFFFFF);
    // The eye starts at 5000 tenths and has 2147483647 ms to reach 2147483647, about one tenth a
    // millisecond: after 100 ms it is near 5099 tenths, or 509 units.
    EXPECT_LT(camera.GetEye().x, 600) << "the glide from 500 has barely begun";
}

TEST(ThirdPersonCam, PersistedFieldsReadBackInOrder)
{
    ThirdPersonCam camera;
    camera.SetRoll(30, 0);
    camera.SetEyeOffset({1, 2, 3}, 0);
    const std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) { camera.Persist(s); });
    // A timed float takes 16 bytes, two values and two times; a timed point takes 32, two points
    // of 12 bytes and two times.
    EXPECT_EQ(bytes.size(), 1u + 2 * 16 + 4 * 32);
    KSL::IPersistent* object = ThirdPersonCam::CreateForReading();
    auto* read = static_cast<ThirdPersonCam*>(object);
    // A camera made for reading starts with this marker, so the 0 found after Persist must have
    // come from the stream.
    EXPECT_EQ(read->lookAt.start.z, 0x7FFFFFFF);
    auto stream = testsupport::PersistReader(bytes);
    ASSERT_EQ(object->Persist(stream.Get()), nullptr);
    EXPECT_EQ(read->roll.end, 30.0f);
    EXPECT_EQ(read->eyeOffset.end.z, 30);
    EXPECT_EQ(read->lookAt.start.z, 0);
    EXPECT_EQ(read->GetClassTag(), 0x63337264u);
    delete object;
}

} // namespace
