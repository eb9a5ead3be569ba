/*
 * Pushes made-up SDL events into the queue of a real window and checks the engine events that
 * PollEvent turns them into. The window must be created first, because the input events carry its
 * id, and events left from the creation are drained before the first push.
 */
#include "platform/window/winWindow.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Kind = plat::WindowEvent::Kind;

std::vector<plat::WindowEvent> Drain(plat::IWindow& window)
{
    std::vector<plat::WindowEvent> events;
    plat::WindowEvent event;
    while (window.PollEvent(event))
        events.push_back(event);
    return events;
}

} // namespace

// A real window on SDL's offscreen driver, fed with synthetic SDL events.
TEST(SdlWindow, SyntheticEventsBecomeEngineEvents)
{
    auto window = plat::CreateSdlWindow();
    ASSERT_TRUE(window->Create("Offscreen", 0, {0, 0, 320, 200}, false)) << SDL_GetError();
    ASSERT_NE(window->GetNativeHandle(), nullptr);
    // A window that is already open refuses a second Create.
    EXPECT_FALSE(window->Create("Again", 0, {0, 0, 320, 200}, false));
    EXPECT_EQ(window->GetClientRect().width, 320);
    Drain(*window);
    const Uint32 id = SDL_GetWindowID(static_cast<SDL_Window*>(window->GetNativeHandle()));

    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = id;
    e.key.keysym.scancode = SDL_SCANCODE_F4;
    e.key.keysym.sym = SDLK_F4;
    SDL_PushEvent(&e);
    e.key.repeat = 1;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.repeat = 0;
    SDL_PushEvent(&e);

    e = {};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id;
    // UTF-8 in, UTF-16 out: six bytes become three Text events, 0x00E9 and the surrogate pair
    // 0xD83D, 0xDE00.
    strcpy(e.text.text, "\xC3\xA9\xF0\x9F\x98\x80"); // e-acute and a character outside the BMP
    SDL_PushEvent(&e);

    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    // This one press with clicks at 2 becomes a ButtonDoubleClick event.
    e.button.clicks = 2;
    e.button.x = 11;
    e.button.y = 12;
    SDL_PushEvent(&e);

    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    e.wheel.y = -2;
    SDL_PushEvent(&e);

    e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);

    std::vector<plat::WindowEvent> events;
    // Focus, move and size events can come from the window system at any time, so they are left
    // out to keep the indices below fixed.
    for (const auto& event : Drain(*window))
        if (event.kind != Kind::MouseMove && event.kind != Kind::FocusGained && event.kind != Kind::FocusLost &&
            event.kind != Kind::Moved && event.kind != Kind::Resized && event.kind != Kind::Restored)
            events.push_back(event);
    // Two key downs, one key up, three text units, one double click, one wheel and one close.
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0].kind, Kind::KeyDown);
    EXPECT_EQ(events[0].virtualKey, 0x73);
    EXPECT_FALSE(events[0].repeat);
    EXPECT_TRUE(events[1].repeat);
    EXPECT_EQ(events[2].kind, Kind::KeyUp);
    EXPECT_EQ(events[3].kind, Kind::Text);
    EXPECT_EQ(events[3].unit, 0x00E9);
    EXPECT_EQ(events[4].unit, 0xD83D);
    EXPECT_EQ(events[5].unit, 0xDE00);
    EXPECT_EQ(events[6].kind, Kind::ButtonDoubleClick);
    EXPECT_EQ(events[6].button, plat::WindowEvent::Left);
    EXPECT_EQ(events[6].x, 11);
    EXPECT_EQ(events[7].kind, Kind::Wheel);
    // A wheel step is 120, as on Windows, so -2 gives -240.
    EXPECT_EQ(events[7].wheelDelta, -240);
    EXPECT_EQ(events[8].kind, Kind::Close);
    EXPECT_FALSE(window->IsKeyDown(0x73));
    window->Destroy();
    EXPECT_FALSE(window->IsOpen());
}
