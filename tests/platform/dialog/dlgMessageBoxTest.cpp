/*
 * Checks which thread answers a message box and with what, first headless, then with an answer
 * hook standing in for the display. A request from another thread waits until the pump thread
 * calls ServiceDialogRequests, unless the process is headless or no pump thread is set. Sink,
 * hook, pump thread and headless flag are shared by the tests and must be put back before a test
 * ends.
 */
#include "platform/dialog/dlgMessageBox.h"
#include "platform/sys/sysThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

std::string g_logged;
void Capture(const char* text)
{
    g_logged += text;
}

} // namespace

TEST(MessageBox, HeadlessBoxesAreLoggedAndAnsweredWithTheirDefault)
{
    // The test environment sets ENGINE_HEADLESS; the decision needs no setting.
    EXPECT_TRUE(plat::IsHeadless());
    plat::SetDialogLogSink(Capture);
    const plat::MessageBoxButton buttons[] = {{1, "&Retry"}, {2, "&Cancel"}, {3, "Save && Quit"}};
    plat::MessageBoxRequest request;
    request.title = "Save failed";
    request.message = "Disk full";
    request.buttons = buttons;
    request.buttonCount = 3;
    request.defaultId = 2;
    request.escapeId = 1;
    EXPECT_EQ(plat::ShowMessageBox(request), 2);
    EXPECT_NE(g_logged.find("Save failed"), std::string::npos);
    EXPECT_NE(g_logged.find("Disk full"), std::string::npos);
    EXPECT_NE(g_logged.find("Answered without display: Cancel"), std::string::npos);

    g_logged.clear();
    request.defaultId = 3;
    EXPECT_EQ(plat::ShowMessageBox(request), 3);
    EXPECT_NE(g_logged.find("Save & Quit"), std::string::npos);
    plat::SetDialogLogSink(nullptr);
}

TEST(MessageBox, HeadlessBoxesFromOtherThreadsDoNotWaitForThePump)
{
    // A pump thread that never pumps: a headless answer must still come at once.
    plat::SetDialogPumpThread(1);
    plat::MessageBoxRequest request;
    request.defaultId = 7;
    int answer = 0;
    std::thread other([&] { answer = plat::ShowMessageBox(request); });
    other.join();
    EXPECT_EQ(answer, 7);
    plat::SetDialogPumpThread(0);
}

namespace {

// Written by the hook on whichever thread runs it and read by the test thread, hence atomic.
std::atomic<uint32_t> g_answeringThread{0};
int AnswerOnThisThread(const plat::MessageBoxRequest& request)
{
    g_answeringThread = plat::CurrentThreadId();
    // One more than the default, so a hooked answer cannot be mistaken for a headless one: default
    // 4 gives 5.
    return request.defaultId + 1;
}

} // namespace

TEST(MessageBox, BoxesFromOtherThreadsAreShownByThePumpThread)
{
    plat::SetHeadless(false);
    plat::SetAnswerHook(AnswerOnThisThread);
    plat::SetDialogPumpThread(plat::CurrentThreadId());
    plat::MessageBoxRequest request;
    request.defaultId = 4;
    // Zero means no answer yet; this works because the hook's answer, 5, is not zero.
    std::atomic<int> answer{0};
    std::thread other([&] { answer = plat::ShowMessageBox(request); });
    // The other thread is blocked in ShowMessageBox until this thread services it, so joining
    // before this loop would deadlock.
    while (answer == 0)
        plat::ServiceDialogRequests();
    other.join();
    EXPECT_EQ(answer, 5);
    EXPECT_EQ(g_answeringThread, plat::CurrentThreadId());

    // Without a pump thread, each thread answers its own box.
    plat::SetDialogPumpThread(0);
    std::thread alone([&] { answer = plat::ShowMessageBox(request); });
    alone.join();
    // The variable still held this thread's id from the first box, so a different value shows that
    // the hook ran again, on the other thread.
    EXPECT_NE(g_answeringThread, plat::CurrentThreadId());
    plat::SetAnswerHook(nullptr);
    plat::SetHeadless(true);
}
