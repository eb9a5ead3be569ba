#pragma once
#include <cstdint>

namespace plat {

struct MessageBoxButton {
    int id;
    const char* text; // '&' marks a mnemonic and is not shown
};

enum class MessageBoxKind { Error, Warning, Information };

struct MessageBoxRequest {
    const char* title = "";
    const char* message = "";
    MessageBoxKind kind = MessageBoxKind::Error;
    const MessageBoxButton* buttons = nullptr;
    int buttonCount = 0;
    int defaultId = 0; // the Return key's answer, and the answer in headless mode
    int escapeId = 0;  // the answer when the box is closed without a button
};

// Shows a modal box and returns the id of the chosen button. In headless mode (ENGINE_HEADLESS set,
// no display to show it on, or SetHeadless) the box is logged and answered with its default at once.
// From a thread other than the pump thread, the box is shown by the pump thread while the caller
// waits.
int ShowMessageBox(const MessageBoxRequest& request);

bool IsHeadless();
void SetHeadless(bool headless);

// The thread that shows boxes for every thread (the one that pumps window messages); 0 lets every
// thread show its own.
void SetDialogPumpThread(uint32_t threadId);
// Shows the boxes other threads are waiting for; called by the pump thread.
void ServiceDialogRequests();

// Lets a test answer boxes in place of the user (and see what they asked), on the thread that
// would show them; null restores the display, or the default answer in headless mode.
using AnswerHook = int (*)(const MessageBoxRequest& request);
void SetAnswerHook(AnswerHook hook);

// Where headless boxes are logged; standard error until set.
using DialogLogSink = void (*)(const char* text);
void SetDialogLogSink(DialogLogSink sink);

} // namespace plat
