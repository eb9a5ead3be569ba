/*
 * Sends message box requests down the headless path, where the answer is the request's default id
 * and the box's text goes to a log sink. The sink and the pump thread id are set through free
 * functions and outlive a test, so each test puts back the one it changed.
 */
#include "platform/dialog/dlgMessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

std::string g_logged;
void Capture(const char* text) { g_logged += text; }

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
    // Differs from the default, so an answer of 2 cannot have come from the escape id.
    request.escapeId = 1;
    EXPECT_EQ(plat::ShowMessageBox(request), 2);
    EXPECT_NE(g_logged.find("Save failed"), std::string::npos);
    EXPECT_NE(g_logged.find("Disk full"), std::string::npos);
    // The label is logged without its mnemonic mark: "&Cancel" reads "Cancel", while a doubled
    // "&&" becomes one "&".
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
