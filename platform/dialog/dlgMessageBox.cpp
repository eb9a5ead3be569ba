/*
 * Shows message boxes through SDL, or answers them without a display and logs them, and moves
 * requests from other threads to the pump thread. ShowMessageBox either shows the box on its own
 * thread or queues a PendingBox and sleeps. ServiceDialogRequests takes queued boxes, answers them
 * through ShowHere and wakes the waiting threads. The settings are separate atomics; the queue and
 * the answers are guarded by the Marshal's lock.
 */
#include "platform/dialog/dlgMessageBox.h"

#include "platform/sys/sysHeadless.h"
#include "platform/sys/sysThread.h"

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

namespace {

std::atomic<int> s_headlessSetting{-1}; // -1: decide from the environment
std::atomic<uint32_t> s_pumpThread{0};
std::atomic<DialogLogSink> s_logSink{nullptr};
std::atomic<AnswerHook> s_answerHook{nullptr};

// Lives on the waiting thread's stack, so it must not be touched once `done` is set and the lock
// released.
struct PendingBox {
    const MessageBoxRequest* request;
    int answer = 0;
    bool done = false;
};

struct Marshal {
    std::mutex lock;
    std::condition_variable answered;
    std::deque<PendingBox*> pending;
};

Marshal& Queue()
{
    // Never deleted, so that threads still waiting while the process exits do not lose the mutex
    // under them.
    static Marshal* marshal = new Marshal;
    return *marshal;
}


// A doubled '&' stands for a real one: "&Save && exit" becomes "Save & exit". A null text gives an
// empty string.
std::string WithoutMnemonics(const char* text)
{
    std::string plain;
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '&' || p[1] == '&')
            plain += *p == '&' ? *++p : *p;
    return plain;
}

const char* ButtonText(const MessageBoxRequest& request, int id)
{
    for (int i = 0; i < request.buttonCount; ++i)
        if (request.buttons[i].id == id)
            return request.buttons[i].text;
    return "";
}

int AnswerWithoutDisplay(const MessageBoxRequest& request)
{
    const AnswerHook hook = s_answerHook.load();
    // The hook is also used when a display exists. An id that matches no button is returned as it
    // is and logged with an empty text.
    const int answer = hook ? hook(request) : request.defaultId;
    const std::string text = std::string("Message box \"") + (request.title ? request.title : "") +
                             "\": " + (request.message ? request.message : "") +
                             "\nAnswered without display: " + WithoutMnemonics(ButtonText(request, answer)) + "\n";
    if (DialogLogSink sink = s_logSink.load())
        sink(text.c_str());
    else
        fputs(text.c_str(), stderr);
    return answer;
}

int ShowWithSdl(const MessageBoxRequest& request)
{
    std::vector<std::string> texts;
    std::vector<SDL_MessageBoxButtonData> buttons;
    // Each SDL button points into a string of `texts`. Growing the vector would move the strings
    // and leave those pointers dangling.
    texts.reserve(size_t(request.buttonCount));
    for (int i = 0; i < request.buttonCount; ++i) {
        texts.push_back(WithoutMnemonics(request.buttons[i].text));
        SDL_MessageBoxButtonData button{};
        button.buttonid = request.buttons[i].id;
        button.text = texts.back().c_str();
        if (button.buttonid == request.defaultId)
            button.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (button.buttonid == request.escapeId)
            button.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back(button);
    }
    SDL_MessageBoxData data{};
    data.flags = request.kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                 : request.kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                           : SDL_MESSAGEBOX_INFORMATION;
    data.title = request.title;
    data.message = request.message;
    data.numbuttons = int(buttons.size());
    data.buttons = buttons.data();
    int answer = -1;
    if (SDL_ShowMessageBox(&data, &answer) != 0)
        return AnswerWithoutDisplay(request); // no way to ask: behave as without a display
    // SDL reports -1 when the box is closed without a button, so button ids must not be negative.
    return answer < 0 ? request.escapeId : answer;
}

int ShowHere(const MessageBoxRequest& request)
{
    return IsHeadless() || s_answerHook.load() ? AnswerWithoutDisplay(request) : ShowWithSdl(request);
}

} // namespace

bool IsHeadless()
{
    const int setting = s_headlessSetting.load();
    if (setting >= 0)
        return setting != 0;
    return IsHeadlessEnvironment();
}

void SetHeadless(bool headless)
{
    s_headlessSetting.store(headless ? 1 : 0);
}
void SetDialogLogSink(DialogLogSink sink)
{
    s_logSink.store(sink);
}
void SetAnswerHook(AnswerHook hook)
{
    s_answerHook.store(hook);
}

void SetDialogPumpThread(uint32_t threadId)
{
    // The new value is stored before the queue is drained, so that threads which then read 0 show
    // their own boxes instead of queueing them.
    s_pumpThread.store(threadId);
    if (!threadId)
        ServiceDialogRequests(); // nobody will pump any more: answer what is waiting
}

int ShowMessageBox(const MessageBoxRequest& request)
{
    const uint32_t pump = s_pumpThread.load();
    // The pump thread must never queue a box, because it would wait for itself.
    if (IsHeadless() || !pump || pump == CurrentThreadId())
        return ShowHere(request);
    Marshal& queue = Queue();
    PendingBox box{&request};
    std::unique_lock<std::mutex> lock(queue.lock);
    queue.pending.push_back(&box);
    // The wait releases the lock while it sleeps. The test of `done` is needed because notify_all
    // wakes every waiter, whichever box was answered.
    queue.answered.wait(lock, [&] { return box.done; });
    return box.answer;
}

void ServiceDialogRequests()
{
    Marshal& queue = Queue();
    for (;;) {
        PendingBox* box;
        {
            // Held only while a box is taken, so that other threads can queue theirs while this
            // one is on the screen; the loop then finds them.
            std::lock_guard<std::mutex> lock(queue.lock);
            if (queue.pending.empty())
                return;
            box = queue.pending.front();
            queue.pending.pop_front();
        }
        const int answer = ShowHere(*box->request);
        // Answer and flag change under the lock, so the waiter cannot wake, return and destroy the
        // box between the two writes.
        std::lock_guard<std::mutex> lock(queue.lock);
        box->answer = answer;
        box->done = true;
        queue.answered.notify_all();
    }
}

} // namespace plat
