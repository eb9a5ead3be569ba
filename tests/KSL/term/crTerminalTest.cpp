/*
 * Checks the terminal layer from window events to input handlers, plus key names and message
 * boxes. Most tests register a target, pass window events to Feed, and compare the strings
 * RecordingTarget wrote with an exact list, so a missing, extra or reordered record fails. Feed's
 * result tells whether the pump wants to go on. The terminal is reached through free functions and
 * keeps its state between calls, so the order of calls inside a test matters: focus has to come
 * before mouse events, and targets are offered events in the order they were registered.
 */
#include "TerminalFixture.h"

#include "KSL/term/crAssert.h"
#include "KSL/term/crKeyNames.h"
#include "platform/dialog/dlgMessageBox.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace termtest;
namespace T = KSL::Terminal;

using Log = std::vector<std::string>;

TEST_F(TerminalTest, SecondWindowIsRefusedAndChangesNothing)
{
    // The fixture already has a window, 800 wide and titled "Test". This call differs in title,
    // size and mode, so whichever part of a refused request leaked through would show in one of
    // the checks below.
    EXPECT_FALSE(RenderWindow::Init(0, "Other", 320, 200, T::kFullScreen));
    EXPECT_FALSE(T::IsFullScreen());
    EXPECT_EQ(T::GetScreenWidth(), 800);
    EXPECT_STREQ(m_window->GetTitle(), "Test");
}

TEST_F(TerminalTest, PlacementFlagsPutTheWindowAtTheWorkAreaEdges)
{
    // The expected positions fit a work area of 1920 by 1080. Without flags the window is centred:
    // (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240. Right gives 1920 - 800 = 1120 and bottom
    // 1080 - 600 = 480. A flag for one axis leaves the other centred. Centring 2000 by 1200 would
    // give -40 and -60, which are raised to 0.
    struct Case {
        uint32_t flags;
        int width, height, x, y;
    } cases[] = {
        {0, 800, 600, 560, 240},
        {T::kPlaceRight, 800, 600, 1120, 240},
        {T::kPlaceTop | T::kPlaceLeft, 800, 600, 0, 0},
        {T::kPlaceBottom, 800, 600, 560, 480},
        {0, 2000, 1200, 0, 0}, // larger than the work area: starts at 0
    };
    for (const Case& c : cases) {
        // The current window has to go first, since Init refuses a second one.
        T::Done();
        ASSERT_TRUE(RenderWindow::Init(0, "Test", c.width, c.height, c.flags));
        EXPECT_EQ(T::GetWindowX(), c.x) << c.flags;
        EXPECT_EQ(T::GetWindowY(), c.y) << c.flags;
        EXPECT_EQ(T::GetScreenWidth(), c.width);
    }
}

TEST_F(TerminalTest, FullScreenReportsTheDesktopAndNoSafeFrameBorder)
{
    // The size asked for is not the size reported: in full screen the width is the desktop's, not
    // 1024.
    T::SetScreenSize(1024, 768, true);
    T::UpdateWindowRect();
    EXPECT_TRUE(T::IsFullScreen());
    EXPECT_EQ(T::GetScreenWidth(), T::GetDesktopWidth());
    EXPECT_EQ(T::GetWindowX(), 0);
    EXPECT_EQ(T::GetSafeFrameBorderX(), 0);
    EXPECT_EQ(T::GetSafeFrameBorderY(), 0);
    EXPECT_EQ(T::GetSafeFrameWidth(), T::GetScreenWidth());
}

// The safe frame is the whole screen at every size: from 21,474,837 pixels a side times 100 no
// longer fits 32 bits, and the frame must not shrink to a wrapped value with a border beside it.
TEST_F(TerminalTest, TheSafeFrameIsTheWholeScreenAtEverySize)
{
    // The sizes sit around the overflow: 21474836 * 100 = 2147483600 still fits a signed 32-bit
    // integer, while 21474837 * 100 = 2147483700 does not. 1073741824 is 2^30, and times 100 that
    // is an exact multiple of 2^32, so a wrapped product would be 0 and the frame would vanish
    // entirely.
    for (const int side : {0, 1, 799, 21474836, 21474837, 1073741824, INT32_MAX}) {
        T::SetScreenSize(side, side, false);
        ASSERT_EQ(T::GetScreenWidth(), side);
        EXPECT_EQ(T::GetSafeFrameWidth(), side);
        EXPECT_EQ(T::GetSafeFrameHeight(), side);
        EXPECT_EQ(T::GetSafeFrameBorderX(), 0) << side;
        EXPECT_EQ(T::GetSafeFrameBorderY(), 0) << side;
    }
}

TEST_F(TerminalTest, MouseMovesGiveOneEventEachAndOnePositionPerPass)
{
    Log log;
    RecordingTarget target(&log, "t");
    T::RegisterTarget(&target);
    Feed({Event(Kind::MouseMove, 1, 1)}); // no focus yet: ignored
    EXPECT_TRUE(log.empty());
    // Each move gives a record of kind 0 at its own point. After the queue is handled, one record
    // of kind 1 follows with the last position, 30 40, however many moves came before it.
    Feed({Event(Kind::FocusGained), Event(Kind::MouseMove, 10, 20), Event(Kind::MouseMove, 30, 40)});
    EXPECT_EQ(log, (Log{"t sys 1", "t mouse 0 10 20 0", "t mouse 0 30 40 0", "t mouse 1 30 40 0"}));
    int x, y;
    T::GetLastMousePoint(x, y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
}

TEST_F(TerminalTest, ButtonsWheelAndTextBecomeRecords)
{
    Log log;
    RecordingTarget target(&log, "t");
    T::RegisterTarget(&target);
    plat::WindowEvent wheel = Event(Kind::Wheel, 5, 6);
    wheel.wheelDelta = -120;
    plat::WindowEvent text = Event(Kind::Text);
    text.unit = 0x0416;
    // In the expected records the numbers after "mouse" are the kind, x, y and the wheel movement.
    // The text event has no key, so its key is -1 and its character is 0x0416, which is 1046 in
    // decimal.
    Feed({Event(Kind::FocusGained), Button(Kind::ButtonDown, plat::WindowEvent::Right, 1, 2),
          Button(Kind::ButtonUp, plat::WindowEvent::Right, 1, 2),
          Button(Kind::ButtonDoubleClick, plat::WindowEvent::Left, 3, 4), wheel, text});
    EXPECT_EQ(log, (Log{"t sys 1", "t mouse 6 1 2 0", "t mouse 7 1 2 0", "t mouse 5 3 4 0", "t mouse 2 5 6 -120",
                        "t kbd 0 -1 1046 0"}));
    // A double click counts as a press, and no release follows it here, so the left button stays
    // down. The right button had both its press and its release.
    EXPECT_TRUE(T::IsLButtonDown());
    EXPECT_FALSE(T::IsRButtonDown());
}

TEST_F(TerminalTest, ActivationIsQueuedOnceAndDeactivationReleasesMouseState)
{
    Log log;
    RecordingTarget target(&log, "t");
    T::RegisterTarget(&target);
    T::SetClipCursor(true);
    // The second focus event finds the terminal already active and queues nothing. The cursor is
    // confined because clipping was asked for before activation.
    Feed({Event(Kind::FocusGained), Event(Kind::FocusGained)});
    EXPECT_EQ(log, (Log{"t sys 1"}));
    EXPECT_TRUE(T::IsActive());
    EXPECT_TRUE(m_window->IsCursorConfined());

    // No release of the middle button is ever fed. Losing the focus has to clear it, or the button
    // would seem held after the window comes back.
    Feed({Button(Kind::ButtonDown, plat::WindowEvent::Middle, 7, 8), Event(Kind::FocusLost)});
    EXPECT_FALSE(T::IsActive());
    EXPECT_FALSE(T::IsMButtonDown());
    EXPECT_FALSE(m_window->IsCursorConfined());
    EXPECT_TRUE(T::IsCursorOff());
    EXPECT_EQ(log.back(), "t sys 2");
}

TEST_F(TerminalTest, KeyStateFollowsDispatchOnTheKeyThread)
{
    // Asks for the Alt state (0x12) from inside the handlers, where game code would ask. Both
    // flags start at the value the test does not expect, so a handler that is never called fails
    // the test as well.
    struct AltF4Target : T::Target {
        bool OnKeyboard(const T::KbdEvent& e) override
        {
            if (e.event == T::KbdEvent::KeyDown && e.key == 0x73)
                altDownDuringF4 = T::GetKeyState(0x12);
            return true;
        }
        bool OnSystem(int event) override
        {
            if (event == T::SysInactivate)
                altDownAtDeactivation = T::GetKeyState(0x12);
            return true;
        }
        bool altDownDuringF4 = false;
        bool altDownAtDeactivation = true;
    } target;
    T::RegisterTarget(&target);
    Feed({Event(Kind::FocusGained), Key(Kind::KeyDown, 0x12), Key(Kind::KeyDown, 0x73)});
    EXPECT_TRUE(target.altDownDuringF4);
    // Only presses were fed, so Alt is still down after the pass.
    EXPECT_TRUE(T::GetKeyState(0x12));
    Feed({Event(Kind::FocusLost)});
    // The key states are cleared before the targets hear of the deactivation, so a handler already
    // sees Alt as up although no key-up event came.
    EXPECT_FALSE(target.altDownAtDeactivation);
    EXPECT_FALSE(T::GetKeyState(0x12));
}

TEST_F(TerminalTest, KeyRecordsCarryCharacterAndRepeat)
{
    Log log;
    RecordingTarget target(&log, "t");
    T::RegisterTarget(&target);
    // There is no focus event here, yet the keys arrive: unlike mouse moves, key events do not
    // wait for activation.
    Feed({Key(Kind::KeyDown, 'A'), Key(Kind::KeyDown, 'A', true), Key(Kind::KeyUp, 'A'), Key(Kind::KeyDown, 0x70)});
    // The numbers are the event, key, character and repeat flag. Key 0x70 (112) makes no
    // character, so that field is 0.
    EXPECT_EQ(log, (Log{"t kbd 2 65 65 0", "t kbd 2 65 65 1", "t kbd 1 65 65 0", "t kbd 2 112 0 0"}));
}

TEST_F(TerminalTest, AConsumedMouseEventStopsOnlyThatEvent)
{
    Log log;
    RecordingTarget first(&log, "a"), second(&log, "b");
    // The first target now consumes mouse records, so they should not reach the second.
    first.passMouse = false;
    T::RegisterTarget(&first);
    T::RegisterTarget(&second);
    Feed({Event(Kind::FocusGained), Event(Kind::MouseMove, 1, 1), Key(Kind::KeyDown, 'B')});
    // "b" misses both the move and the position record that ends the pass, but still hears the
    // activation and the key. Consuming one record does not end the pass for those after it.
    EXPECT_EQ(log,
              (Log{"a sys 1", "b sys 1", "a mouse 0 1 1 0", "a kbd 2 66 66 0", "b kbd 2 66 66 0", "a mouse 1 1 1 0"}));
}

TEST_F(TerminalTest, TheCaptureTargetAloneHearsTheMouse)
{
    Log log;
    RecordingTarget listed(&log, "l"), captor(&log, "c");
    T::RegisterTarget(&listed);
    // The captor is not registered. It hears the mouse through the capture alone, and therefore
    // gets neither the activation nor the key, which go to the listed target.
    T::SetMouseCaptureTarget(&captor);
    Feed({Event(Kind::FocusGained), Button(Kind::ButtonDown, plat::WindowEvent::Left, 2, 3), Key(Kind::KeyUp, 'C')});
    EXPECT_EQ(log, (Log{"l sys 1", "c mouse 3 2 3 0", "l kbd 1 67 67 0"}));
}

TEST_F(TerminalTest, RecordsQueuedWhileDispatchingAreDeliveredNextTime)
{
    struct Requeue : T::Target {
        bool OnKeyboard(const T::KbdEvent& e) override
        {
            keys.push_back(e.key);
            // Queues a record while the queue is being dispatched. Were it delivered in the same
            // pass, a handler that always queues another would keep that pass from ending.
            if (e.key == 'X')
                T::QueueKbdEvent(T::KbdEvent::KeyDown, 'Y', 'Y', false);
            return true;
        }
        std::vector<int> keys;
    } target;
    T::RegisterTarget(&target);
    Feed({Key(Kind::KeyDown, 'X')});
    // The first pass delivers only X. Y waits until ProcessInput is called again, with no new
    // window event needed.
    EXPECT_EQ(target.keys, (std::vector<int>{'X'}));
    T::ProcessInput();
    EXPECT_EQ(target.keys, (std::vector<int>{'X', 'Y'}));
}

// A handler runs without the input lock: another thread can register a target meanwhile (as the
// map's holder does when it reads a camera from a save), and a target the handler drops is not
// called after it. The new target hears the next event, not the one being offered.
TEST_F(TerminalTest, HandlersMayRegisterFromAnotherThreadAndDropLaterTargets)
{
    Log log;
    RecordingTarget dropped(&log, "d"), late(&log, "l");
    struct Registrar : T::Target {
        bool OnKeyboard(const T::KbdEvent& e) override
        {
            if (e.key != 'R')
                return true;
            // The dropped target was registered after this one and has not yet been offered the
            // current key, so removing it here must also keep that key from it.
            T::UnregisterTarget(dropped);
            std::promise<void> registered;
            std::future<void> done = registered.get_future();
            // The thread is detached and reports through a promise, because joining it would hang
            // the test for good if the input lock were held during the handler. The promise is
            // moved into the thread, since the handler's own variable may be gone before the
            // thread is done.
            std::thread([&, promise = std::move(registered)]() mutable {
                T::RegisterTarget(late);
                promise.set_value();
            }).detach();
            // The wait is bounded, so a lock held by the handler shows up as a failed check and
            // not as a hang.
            tookPart = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            return true;
        }
        T::Target* dropped = nullptr;
        T::Target* late = nullptr;
        bool tookPart = false;
    } registrar;
    registrar.dropped = &dropped;
    registrar.late = &late;
    T::RegisterTarget(&registrar);
    // The order matters: the registrar has to be offered the key before the target it drops.
    T::RegisterTarget(&dropped);
    Feed({Key(Kind::KeyDown, 'R')});
    ASSERT_TRUE(registrar.tookPart) << "the other thread waited for the input lock the handler held";
    Feed({Key(Kind::KeyDown, 'S')});
    // One record in the whole log shows three things: the dropped target heard neither key, the
    // late one did not hear R, which was being offered when it registered, and it did hear S (83).
    EXPECT_EQ(log, (Log{"l kbd 2 83 83 0"}));
    T::UnregisterTarget(&late);
}

TEST_F(TerminalTest, DestroyingATargetUnregistersIt)
{
    Log log;
    RecordingTarget kept(&log, "k");
    T::RegisterTarget(&kept);
    {
        RecordingTarget gone(&log, "g");
        T::RegisterTarget(&gone);
        // The target is both listed and captor. If its destruction cleared only the list, the
        // mouse would still go to the dead captor and "k" would hear no mouse record.
        T::SetMouseCaptureTarget(&gone);
    }
    Feed({Event(Kind::FocusGained), Event(Kind::MouseMove, 4, 4)});
    EXPECT_EQ(log, (Log{"k sys 1", "k mouse 0 4 4 0", "k mouse 1 4 4 0"}));
}

TEST_F(TerminalTest, CloseAndQuitRequestEndThePump)
{
    EXPECT_TRUE(Feed({}));
    // Feed returns false once for a close and once for a quit request. The pass after each returns
    // true again, so the request is used up by the pass that reports it, and a caller that ignores
    // the result will not be told twice.
    EXPECT_FALSE(Feed({Event(Kind::Close)}));
    EXPECT_TRUE(Feed({}));
    T::RequestQuit();
    EXPECT_FALSE(Feed({}));
    EXPECT_TRUE(Feed({}));
}

TEST_F(TerminalTest, SizeChangesAndMinimizeAreTracked)
{
    Log log;
    RecordingTarget target(&log, "t");
    T::RegisterTarget(&target);
    Feed({Event(Kind::Minimized)});
    EXPECT_TRUE(T::IsMinimized());
    Feed({Event(Kind::Restored), Event(Kind::Moved, 33, 44)});
    EXPECT_FALSE(T::IsMinimized());
    EXPECT_EQ(T::GetWindowX(), 33);
    EXPECT_EQ(T::GetWindowY(), 44);
    // Minimizing, restoring and moving together give a single system record.
    EXPECT_EQ(log, (Log{"t sys 0"}));
}

TEST_F(TerminalTest, CursorPositionsAreClientRelativeAndNormalised)
{
    // Normalised positions run from -1 to 1 across the client area, with y growing downwards. For
    // 800 by 600, x is (0.5 + 1) / 2 * 800 = 600 and y is (-0.5 + 1) / 2 * 600 = 150.
    T::SetMousePosNorm(0.5f, -0.5f);
    int x, y;
    T::GetMousePos(x, y);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 150);
    float nx, ny;
    T::GetMousePosNorm(nx, ny);
    EXPECT_FLOAT_EQ(nx, 0.5f);
    EXPECT_FLOAT_EQ(ny, -0.5f);
    T::CenterMouse();
    T::GetMousePos(x, y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
}

TEST_F(TerminalTest, CursorVisibilityIsAppliedByThePump)
{
    T::HideCursor();
    // HideCursor only notes the wish; the window's cursor changes in the next pass of the pump.
    EXPECT_TRUE(m_window->IsCursorVisible());
    Feed({});
    EXPECT_FALSE(m_window->IsCursorVisible());
    T::ShowCursor();
    Feed({});
    EXPECT_TRUE(m_window->IsCursorVisible());
}

TEST(KeyNames, NamesAndCodes)
{
    // Names are matched without regard to case, and an unknown name gives code 0, as does a null
    // pointer.
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"esc", 0x1B}, {"a", 0x41},  {"A", 0x41},  {"numpadenter", 0x6C}, {"", 0},           {"NOSUCHKEY", 0},
        {"f24", 0x87}, {"\\", 0xDC}, {"\"", 0xDE}, {" ", 0x20},           {"Numpad7", 0x67}, {"rctrl", 0xA3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(T::GetKeyCode(c.name), c.code) << c.name;
    EXPECT_EQ(T::GetKeyCode(nullptr), 0);
    // One code may have several names, listed with commas between them. A code without a name
    // gives an empty string.
    EXPECT_EQ(T::GetKeyNames(0x0D), "RETURN,ENTER");
    EXPECT_EQ(T::GetKeyNames(0x14), "CAPITAL,CAPSLOCK");
    EXPECT_EQ(T::GetKeyNames(0xBD), "MINUS,_,-");
    EXPECT_EQ(T::GetKeyNames(0x41), "a,A");
    EXPECT_EQ(T::GetKeyNames(0xFF), "");
}

namespace {
// Stands in for the user: a box is answered at once with the debug choice, for which LuaError
// returns true.
int AnswerDebug(const plat::MessageBoxRequest&)
{
    return KSL::Debug::kAssertDebug;
}
} // namespace

TEST_F(TerminalTest, ThePumpShowsBoxesForTheThreadThatHoldsTheTerminal)
{
    // The script thread reports an error while it dispatches input; the main thread waiting for
    // the terminal lock must show the box instead of waiting forever.
    plat::SetHeadless(false);
    plat::SetAnswerHook(AnswerDebug);
    std::atomic<bool> holding{false};
    // -1 is neither outcome of LuaError, so an answer that was never stored cannot pass for one.
    std::atomic<int> answer{-1};
    std::thread script([&] {
        KSL::ScopedLock lock(T::g_TerminalLock);
        holding = true;
        answer = KSL::Debug::LuaError("attempt to index a nil value") ? 1 : 0;
    });
    // The pump must meet a lock that is already taken. Without this wait the main thread might
    // pump before the script thread has the lock, and the test would prove nothing.
    while (!holding)
        plat::SleepMs(1);
    EXPECT_TRUE(T::PumpMessages());
    // The answer is read only after the thread has ended, and the hook stays in place until then
    // because the thread may still be using it.
    script.join();
    EXPECT_EQ(answer, 1);
    plat::SetAnswerHook(nullptr);
    plat::SetHeadless(true);
}
