#pragma once
#include "KSL/core/crSync.h"

#include <cstdint>

namespace KSL {
namespace Terminal {

// Guards the target list, the capture target and the queue of input records. Lock order:
// KGE::g_GameLock, then g_TerminalLock, then g_InputLock. Nothing is called while it is held: the
// targets run scripts, which take the interface's and the map's locks, and the map's holders
// register targets (a camera read from a save).
extern CriticalSection g_InputLock;

struct KbdEvent {
    enum : int32_t { Char = 0, KeyUp = 1, KeyDown = 2 };
    int32_t event;
    int32_t key;        // virtual key; -1 for a character
    uint16_t character; // UTF-16 unit for characters, the key's character for keys
    uint8_t repeat;     // 1 when the key was already down
};

struct MouseEvent {
    enum : int32_t {
        Move = 0,
        Pos = 1,
        Wheel = 2,
        LButtonDown = 3,
        LButtonUp = 4,
        LButtonDblClk = 5,
        RButtonDown = 6,
        RButtonUp = 7,
        RButtonDblClk = 8,
        MButtonDown = 9,
        MButtonUp = 10,
        MButtonDblClk = 11
    };
    int32_t event;
    int32_t x, y;  // client pixels
    int32_t extra; // wheel delta for Wheel, else 0
};

enum SystemEvent : int32_t { SysSize = 0, SysActivate = 1, SysInactivate = 2 };

// Something that wants input: the game keyboard, the script terminal target, the editor, cameras,
// key bindings. A handler returns false to consume the event; targets registered later then never
// see it. Constructing a target does not register it; destroying it unregisters it.
struct Target {
    virtual ~Target();
    virtual bool OnKeyboard(const KbdEvent& event);
    virtual bool OnMouse(const MouseEvent& event);
    virtual bool OnSystem(int event);
};

void QueueKbdEvent(int event, int key, uint16_t character, bool repeat);
void QueueMouseEvent(int event, int x, int y, int extra);
void QueueSysEvent(int event);

// Hands every queued record to the targets. Runs on the thread that runs the game logic, inside
// g_TerminalLock. Records that targets queue meanwhile wait for the next call.
void DispatchInput();
// DispatchInput inside g_TerminalLock.
void ProcessInput();

// Each returns true when no target consumed the event.
bool DispatchKbdEvent(int event, uint16_t character, int key, bool repeat);
bool DispatchMouseEvent(int event, int x, int y, int extra);
bool DispatchSysEvent(int event);

void RegisterTarget(Target* target);
void UnregisterTarget(Target* target);
void ClearTargets();
void SetMouseCaptureTarget(Target* target);

// The thread whose GetKeyState calls answer from the dispatched key events (the script thread).
void SetKeyThread(uint32_t threadId);
// On the key thread: down from the dispatch of the key's key-down record to its key-up record, and
// up after a deactivation. Elsewhere, or for a key never dispatched: the window system's state.
bool GetKeyState(int virtualKey);

} // namespace Terminal
} // namespace KSL
