#include "KSL/term/crTerminalInput.h"

#include "KSL/core/crGameLock.h"
#include "KSL/term/crTerminal.h"
#include "platform/sys/sysThread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace KSL {
namespace Terminal {

CriticalSection g_InputLock;

namespace {

enum RecordType : uint8_t { kKeyboard = 0, kMouse = 1, kSystem = 2 };
constexpr size_t kKeyboardSize = 13, kMouseSize = 17, kSystemSize = 5;

struct InputState {
    std::vector<uint8_t> queue;
    std::vector<uint8_t> batch; // the records being dispatched; kept to reuse its storage
    std::vector<Target*> targets;
    Target* capture = nullptr;
    std::unordered_map<int, uint8_t> keys;
};

InputState& Input()
{
    static InputState* state = new InputState; // targets may unregister from static destructors
    return *state;
}

std::atomic<uint32_t> s_keyThread{0};

void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

int32_t GetI32(const uint8_t* at)
{
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

void Append(uint8_t type, std::initializer_list<uint32_t> fields)
{
    ScopedLock lock(g_InputLock);
    std::vector<uint8_t>& queue = Input().queue;
    const size_t at = queue.size();
    queue.resize(at + 1 + 4 * fields.size());
    queue[at] = type;
    size_t offset = at + 1;
    for (uint32_t field : fields) {
        PutU32(&queue[offset], field);
        offset += 4;
    }
}

std::vector<Target*> TargetsNow()
{
    ScopedLock lock(g_InputLock);
    return Input().targets;
}

bool IsRegistered(Target* target)
{
    ScopedLock lock(g_InputLock);
    const std::vector<Target*>& targets = Input().targets;
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

// Offers an event to the targets registered when it arrives, in their order, until one keeps it.
// A target dropped by an earlier one's handler is skipped rather than called.
template <class Offer>
bool OfferToTargets(Offer offer)
{
    for (Target* target : TargetsNow())
        if (IsRegistered(target) && !offer(*target))
            return false;
    return true;
}

} // namespace

Target::~Target()
{
    UnregisterTarget(this);
}
bool Target::OnKeyboard(const KbdEvent&)
{
    return true;
}
bool Target::OnMouse(const MouseEvent&)
{
    return true;
}
bool Target::OnSystem(int)
{
    return true;
}

void QueueKbdEvent(int event, int key, uint16_t character, bool repeat)
{
    Append(kKeyboard,
           {uint32_t(event), uint32_t(key), (uint32_t(character) | uint32_t(repeat ? 1 : 0) << 16) & 0xFFFFFF});
}

void QueueMouseEvent(int event, int x, int y, int extra)
{
    Append(kMouse, {uint32_t(event), uint32_t(x), uint32_t(y), uint32_t(extra)});
}

void QueueSysEvent(int event)
{
    Append(kSystem, {uint32_t(event)});
}

void DispatchInput()
{
    // The handlers take the game lock; the game thread holds it already, and taking it here first
    // keeps the lock order for any other caller.
    ScopedLock game(KGE::g_GameLock);
    InputState& input = Input();
    // Targets may queue records while they handle these; those go to the fresh queue and are
    // dispatched on the next pass instead of being dropped with this batch.
    std::vector<uint8_t> batch;
    {
        ScopedLock lock(g_InputLock);
        batch.swap(input.batch);
        batch.swap(input.queue);
    }
    // The pressed keys are the dispatching thread's own (GetKeyState answers from them only there).
    for (size_t at = 0; at < batch.size();) {
        const uint8_t* record = &batch[at];
        switch (record[0]) {
        case kKeyboard: {
            const int event = GetI32(record + 1);
            const int key = GetI32(record + 5);
            const uint32_t third = uint32_t(GetI32(record + 9));
            DispatchKbdEvent(event, uint16_t(third & 0xFFFF), key, ((third >> 16) & 0xFF) != 0);
            if (event == KbdEvent::KeyDown)
                input.keys[key] = 1;
            else if (event == KbdEvent::KeyUp)
                input.keys[key] = 0;
            at += kKeyboardSize;
            break;
        }
        case kMouse:
            DispatchMouseEvent(GetI32(record + 1), GetI32(record + 5), GetI32(record + 9), GetI32(record + 13));
            at += kMouseSize;
            break;
        case kSystem: {
            const int event = GetI32(record + 1);
            if (event == SysInactivate)
                input.keys.clear();
            DispatchSysEvent(event);
            at += kSystemSize;
            break;
        }
        default:
            at = batch.size(); // records are only written above; an unknown type cannot be skipped
            break;
        }
    }
    batch.clear();
    ScopedLock lock(g_InputLock);
    input.batch.swap(batch);
}

void ProcessInput()
{
    ScopedLock game(KGE::g_GameLock);
    ScopedLock lock(g_TerminalLock);
    DispatchInput();
}

bool DispatchKbdEvent(int event, uint16_t character, int key, bool repeat)
{
    const KbdEvent data{event, key, character, uint8_t(repeat ? 1 : 0)};
    ScopedLock game(KGE::g_GameLock);
    return OfferToTargets([&](Target& target) { return target.OnKeyboard(data); });
}

bool DispatchMouseEvent(int event, int x, int y, int extra)
{
    const MouseEvent data{event, x, y, extra};
    ScopedLock game(KGE::g_GameLock);
    Target* capture;
    {
        ScopedLock lock(g_InputLock);
        capture = Input().capture;
    }
    if (capture)
        return capture->OnMouse(data);
    return OfferToTargets([&](Target& target) { return target.OnMouse(data); });
}

bool DispatchSysEvent(int event)
{
    ScopedLock game(KGE::g_GameLock);
    return OfferToTargets([&](Target& target) { return target.OnSystem(event); });
}

void RegisterTarget(Target* target)
{
    ScopedLock lock(g_InputLock);
    Input().targets.push_back(target);
}

void UnregisterTarget(Target* target)
{
    ScopedLock lock(g_InputLock);
    InputState& input = Input();
    for (auto it = input.targets.begin(); it != input.targets.end(); ++it)
        if (*it == target) {
            input.targets.erase(it);
            break;
        }
    if (input.capture == target)
        input.capture = nullptr; // a destroyed target must not keep the mouse
}

void ClearTargets()
{
    ScopedLock lock(g_InputLock);
    Input().targets.clear();
}

void SetMouseCaptureTarget(Target* target)
{
    ScopedLock lock(g_InputLock);
    Input().capture = target;
}

void SetKeyThread(uint32_t threadId)
{
    s_keyThread.store(threadId);
}

bool GetKeyState(int virtualKey)
{
    if (plat::CurrentThreadId() == s_keyThread.load()) {
        const auto& keys = Input().keys;
        const auto it = keys.find(virtualKey);
        if (it != keys.end())
            return it->second != 0;
    }
    return IsWindowKeyDown(virtualKey);
}

} // namespace Terminal
} // namespace KSL
