/*
 * Sends SDL events through a real SDL window and the terminal to a recording target, and compares
 * the texts it logs. PumpMessages turns SDL events into queued records and ProcessInput hands
 * these to the registered target, so both have to run before the log is read.
 */
#include "KSL/term/crTerminal.h"
#include "TerminalFixture.h"
#include "platform/window/winWindow.h"

#include <SDL.h>

#include <gtest/gtest.h>

using termtest::RecordingTarget;
namespace T = KSL::Terminal;

namespace {

void Push(SDL_Event event)
{
    // SDL copies the event into its queue, so the address of the parameter is needed only during
    // the call.
    SDL_PushEvent(&event);
}

} // namespace

// The whole road on a real window (SDL's offscreen driver): SDL events in, records to targets out.
TEST(SdlTerminal, InputReachesTargetsInOrder)
{
    T::SetWindowBackend(plat::CreateSdlWindow());
    ASSERT_TRUE(RenderWindow::Init("Offscreen terminal", 640, 480, 0)) << SDL_GetError();
    T::WindowHandle window = *T::GetWindowHandle();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->GetNativeHandle(), nullptr);
    int width, height, bits, rate;
    EXPECT_FALSE(T::GetDisplayMode(0, width, height, bits, rate)); // modes count from 1
    const int desktop = T::GetDesktopDisplayMode();
    // The check is skipped when the desktop mode has no number in the list.
    if (desktop > 0) {
        ASSERT_TRUE(T::GetDisplayMode(desktop, width, height, bits, rate));
        EXPECT_EQ(width, T::GetDesktopWidth());
    }
    T::SetKeyThread(plat::CurrentThreadId());
    // Events from creating the window are pumped until SDL's queue is empty and then dispatched
    // before the target is registered, so the log starts with the events pushed below.
    while (T::PumpMessages() && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {}
    T::ProcessInput();

    std::vector<std::string> log;
    RecordingTarget target(&log, "t");
    T::RegisterTarget(&target);
    const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(window->GetNativeHandle()));

    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    Push(e);
    // The event is a union, so it is cleared before each reuse to keep fields of the last kind
    // from leaking into the next.
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    e.key.keysym.sym = SDLK_ESCAPE;
    Push(e);
    e = {};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    e.text.text[0] = 'q';
    Push(e);
    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = 12;
    e.motion.y = 34;
    Push(e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    e.wheel.y = 1;
    Push(e);

    EXPECT_TRUE(T::PumpMessages());
    T::ProcessInput();
    const std::vector<std::string> expected = {"t sys 1", "t kbd 2 27 27 0", "t kbd 0 -1 113 0", "t mouse 0 12 34 0"};
    ASSERT_GE(log.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4), expected);
    // Only the start and end of the wheel record are checked, not its position. One wheel step
    // arrives as 120, and a move record at the last mouse position follows it.
    EXPECT_EQ(log[4].rfind("t mouse 2 ", 0), 0u);
    EXPECT_EQ(log[4].substr(log[4].size() - 4), " 120");
    EXPECT_EQ(log[5], "t mouse 1 12 34 0");
    // No key-up event was pushed, so Escape still counts as held.
    EXPECT_TRUE(T::GetKeyState(0x1B));

    e = {};
    e.type = SDL_QUIT;
    Push(e);
    EXPECT_FALSE(T::PumpMessages());
    // The target and its log are locals of this test, so they are unregistered before they go out
    // of scope.
    T::ClearTargets();
    T::Done();
    EXPECT_EQ(*T::GetWindowHandle(), nullptr);
}
