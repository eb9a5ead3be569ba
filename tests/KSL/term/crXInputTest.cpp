/*
 * Drives KSL::CXInput with a scripted pad backend and checks what the game would read. A test sets
 * a pad state, polls, and then reads either the current state or the latched one, which gathers
 * everything polled since the previous latch. Polling brings new packets in and LatchState
 * publishes what was gathered, so latched getters change only after that call. The last tests
 * cover a backend that is unavailable and the setting that turns controllers off.
 */
#include "KSL/term/xInput.h"

#include <gtest/gtest.h>

namespace {

// A controller in slot 0 whose state the test sets; each change is a new packet.
class FakePads : public plat::IPadBackend {
public:
    explicit FakePads(bool available = true) : m_available(available) {}
    bool IsAvailable() const override { return m_available; }
    void Refresh() override {}
    bool GetState(int index, plat::PadState& state) override
    {
        // On failure the caller's state is left untouched, as for a pad that has been unplugged.
        if (index != 0 || !connected)
            return false;
        state = this->state;
        return true;
    }
    bool SetRumble(int, uint16_t left, uint16_t right) override
    {
        // The slot is ignored and every call is counted, so a call let through for a wrong slot
        // would show in the count.
        rumbleCalls++;
        lastLeft = left, lastRight = right;
        return true;
    }
    void Set(const plat::PadState& next)
    {
        // The next packet number is worked out before the assignment, which overwrites the old one
        // with whatever number the caller's state carries. Without a new number the change would
        // not look like a new packet.
        const uint32_t packet = state.packetNumber + 1;
        state = next;
        state.packetNumber = packet;
    }

    plat::PadState state;
    bool connected = true;
    int rumbleCalls = 0;
    uint16_t lastLeft = 0, lastRight = 0;

private:
    bool m_available;
};

struct XInputTest : ::testing::Test {
    void SetUp() override
    {
        auto backend = std::make_unique<FakePads>();
        // The raw pointer is taken before ownership moves to the input object. It stays usable
        // because the fixture's reference keeps that object, and so the backend, alive for the
        // whole test.
        pads = backend.get();
        input = new KSL::CXInput(std::move(backend), false);
        ref = input;
        input->Init();
    }
    // Makes one new packet and polls once, so each call counts as one sample in the accumulation.
    void Step(const plat::PadState& state)
    {
        pads->Set(state);
        input->PollControllers();
    }
    FakePads* pads = nullptr;
    KSL::CXInput* input = nullptr;
    KSL::RCPtr<KSL::IXInput> ref;
};

plat::PadState WithButtons(uint16_t buttons)
{
    plat::PadState state;
    state.buttons = buttons;
    return state;
}

} // namespace

TEST_F(XInputTest, APressBetweenTwoLatchesIsSeenOnce)
{
    Step(WithButtons(plat::kPadA));
    Step(WithButtons(0));
    input->LatchState(0);
    // A was pressed and released between two latches. The current state no longer has it, but the
    // latched one does, so a game that latches once a frame does not miss a short press.
    EXPECT_TRUE(input->IsLatchedButtonDown(0, plat::kPadA));
    EXPECT_FALSE(input->IsButtonDown(0, plat::kPadA));

    // No new packet: the latched state is the current one, twice over.
    input->LatchState(0);
    EXPECT_FALSE(input->IsLatchedButtonDown(0, plat::kPadA));
    input->LatchState(0);
    EXPECT_EQ(input->GetLatchedState(0)->buttons, input->GetState(0)->buttons);

    // A new packet starts a fresh accumulation.
    Step(WithButtons(plat::kPadB));
    input->LatchState(0);
    EXPECT_TRUE(input->IsLatchedButtonDown(0, plat::kPadB));
    // A was gathered before an earlier latch and must not return with the new packet.
    EXPECT_FALSE(input->IsLatchedButtonDown(0, plat::kPadA));
}

TEST_F(XInputTest, DeadZonesAndTriggerThresholdAreStrict)
{
    plat::PadState state;
    // Each axis is judged on its own: x at 7000 is dropped to 0 while y at 9000 is kept in full,
    // without being scaled down by the dead zone.
    state.thumbLX = 7000, state.thumbLY = 9000;
    // One unit apart on either side of the right stick's limit: 8688 still counts as rest, 8689
    // does not, and the sign makes no difference. The triggers are tested the same way, with 29
    // read as 0 and 30 kept.
    state.thumbRX = 8689, state.thumbRY = -8688;
    state.leftTrigger = 29, state.rightTrigger = 30;
    Step(state);
    KSL::Point thumb;
    input->GetLeftThumb(thumb, 0);
    EXPECT_EQ(thumb, KSL::Point(0, 9000));
    input->GetRightThumb(thumb, 0);
    EXPECT_EQ(thumb, KSL::Point(8689, 0));
    EXPECT_EQ(input->GetLeftTrigger(0), 0);
    EXPECT_EQ(input->GetRightTrigger(0), 30);
}

TEST_F(XInputTest, AccumulationKeepsTheLongestThumbAndHighestTrigger)
{
    plat::PadState state;
    state.thumbLX = 20000, state.leftTrigger = 200;
    Step(state);
    state.thumbLX = 10000, state.leftTrigger = 100;
    Step(state);
    // The larger values came first, so a latch that merely took the newest packet would give 10000
    // and 100.
    input->LatchState(0);
    KSL::Point thumb;
    input->GetLatchedLeftThumb(thumb, 0);
    EXPECT_EQ(thumb, KSL::Point(20000, 0));
    EXPECT_EQ(input->GetLatchedLeftTrigger(0), 200);
    EXPECT_EQ(input->GetLeftTrigger(0), 100);
}

TEST_F(XInputTest, DisconnectedOrDisabledControllersKeepTheirLastState)
{
    Step(WithButtons(plat::kPadX));
    pads->connected = false;
    // The poll fails for the missing pad, so X stays down although the new state has no buttons.
    Step(WithButtons(0));
    EXPECT_FALSE(input->IsControllerConnected(0));
    EXPECT_TRUE(input->IsButtonDown(0, plat::kPadX));
    pads->connected = true;
    // The pad is connected again but disabled before the next poll, so from here on only the
    // disabling keeps the old state.
    input->SetControllerEnabled(0, false);
    Step(WithButtons(0));
    EXPECT_TRUE(input->IsButtonDown(0, plat::kPadX));
}

TEST_F(XInputTest, RumbleFollowsTheVibrationSetting)
{
    input->SetRumble(0, 100, 200);
    EXPECT_EQ(pads->rumbleCalls, 1);
    EXPECT_EQ(pads->lastRight, 200);
    KSL::g_VibrationSetting = 0;
    input->SetRumble(0, 1, 1);
    // The setting is global and is put back before the next check, so that slot 7 is refused for
    // its number and not because vibration is off.
    KSL::g_VibrationSetting = 1;
    EXPECT_EQ(pads->rumbleCalls, 1);
    input->SetRumble(7, 1, 1);
    EXPECT_EQ(pads->rumbleCalls, 1);
}

TEST(XInputUnavailable, AnswersAsIfNothingWereConnected)
{
    KSL::RCPtr<KSL::IXInput> input = new KSL::CXInput(std::make_unique<FakePads>(false), false);
    input->Init();
    EXPECT_EQ(input->GetMaxControllers(), 0);
    EXPECT_EQ(input->GetState(0), nullptr);
    EXPECT_EQ(input->GetLatchedState(0), nullptr);
    EXPECT_FALSE(input->IsButtonDown(0, 0xFFFF));
    EXPECT_FALSE(input->IsControllerConnected(0));
    // Starts with values in all three coordinates, so a getter that returned early without writing
    // would be noticed. The height has to be cleared too.
    KSL::Point thumb(5, 5, 5);
    input->GetLatchedRightThumb(thumb, 0);
    EXPECT_EQ(thumb, KSL::Point(0, 0));
    EXPECT_FALSE(thumb.HasHeight());
}

TEST(XInputSetting, OffMeansNoControllerObject)
{
    KSL::g_pXInput = nullptr;
    KSL::g_XInputSetting = false;
    // The backend would be available, so only the setting can keep the object from being made.
    KSL::InitXInput(std::make_unique<FakePads>());
    EXPECT_EQ(KSL::g_pXInput.Get(), nullptr);
    KSL::g_XInputSetting = true;
    KSL::InitXInput(plat::CreateNoPadBackend());
    ASSERT_NE(KSL::g_pXInput.Get(), nullptr);
    // A backend without pads is not the same as an unavailable one: the four slots exist and none
    // is connected, whereas the unavailable backend reports 0 slots.
    EXPECT_EQ(KSL::g_pXInput->GetMaxControllers(), 4);
    EXPECT_FALSE(KSL::g_pXInput->IsControllerConnected(0));
    KSL::g_pXInput->Done();
    KSL::g_pXInput = nullptr;
}
