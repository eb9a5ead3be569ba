#pragma once
// A terminal whose window lives in memory: tests inject window events and drive the pump and the
// dispatch themselves, on one thread that is also the key thread.
#include "KSL/term/crTerminal.h"
#include "platform/sys/sysThread.h"
#include "platform/window/winNullWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace termtest {

using Kind = plat::WindowEvent::Kind;

inline plat::WindowEvent Event(Kind kind, int a = 0, int b = 0)
{
    plat::WindowEvent event;
    event.kind = kind;
    event.x = a;
    event.y = b;
    return event;
}

inline plat::WindowEvent Key(Kind kind, int vk, bool repeat = false)
{
    plat::WindowEvent event;
    event.kind = kind;
    event.virtualKey = vk;
    event.repeat = repeat;
    return event;
}

inline plat::WindowEvent Button(Kind kind, int button, int x, int y)
{
    plat::WindowEvent event = Event(kind, x, y);
    event.button = button;
    return event;
}

// Records every event it hears as a short text, and answers as told.
struct RecordingTarget : KSL::Terminal::Target {
    explicit RecordingTarget(std::vector<std::string>* log_, const char* name_) : log(log_), name(name_) {}
    bool OnKeyboard(const KSL::Terminal::KbdEvent& e) override
    {
        log->push_back(name + " kbd " + std::to_string(e.event) + " " + std::to_string(e.key) + " " +
                       std::to_string(e.character) + " " + std::to_string(e.repeat));
        return passKeyboard;
    }
    bool OnMouse(const KSL::Terminal::MouseEvent& e) override
    {
        log->push_back(name + " mouse " + std::to_string(e.event) + " " + std::to_string(e.x) + " " +
                       std::to_string(e.y) + " " + std::to_string(e.extra));
        return passMouse;
    }
    bool OnSystem(int event) override
    {
        log->push_back(name + " sys " + std::to_string(event));
        return true;
    }
    std::vector<std::string>* log;
    std::string name;
    bool passKeyboard = true;
    bool passMouse = true;
};

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto window = std::make_unique<plat::NullWindow>();
        window->SetWorkArea({0, 0, 1920, 1080});
        m_window = window.get();
        KSL::Terminal::SetWindowBackend(std::move(window));
        ASSERT_TRUE(RenderWindow::Init(0, "Test", 800, 600, 0));
        KSL::Terminal::SetKeyThread(plat::CurrentThreadId());
        // Start from an empty queue: creation queues a size event.
        KSL::Terminal::ProcessInput();
    }
    void TearDown() override
    {
        KSL::Terminal::ProcessInput();
        KSL::Terminal::ClearTargets();
        KSL::Terminal::SetMouseCaptureTarget(nullptr);
        KSL::Terminal::Done();
    }

    // Injects the events, pumps once and dispatches what the pump queued.
    bool Feed(std::initializer_list<plat::WindowEvent> events)
    {
        for (const auto& event : events)
            m_window->Inject(event);
        const bool running = KSL::Terminal::PumpMessages();
        KSL::Terminal::ProcessInput();
        return running;
    }

    plat::NullWindow* m_window = nullptr;
};

} // namespace termtest
