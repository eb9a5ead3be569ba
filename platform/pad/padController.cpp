/*
 * Reads game controllers through SDL into fixed slots, or stands in with a backend that reports no
 * pads. Refresh updates SDL, frees the slots of unplugged devices and opens new ones, so it has to
 * run before GetState or SetRumble can find a controller. A pad keeps its slot index while it
 * stays connected. One mutex guards the slots across all three calls.
 */
#include "platform/pad/padController.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

// Counts as available although every pad reads as absent, so choosing no pads does not look like a
// failed start.
class NoPads : public IPadBackend {
public:
    bool IsAvailable() const override { return true; }
    void Refresh() override {}
    bool GetState(int, PadState&) override { return false; }
    bool SetRumble(int, uint16_t, uint16_t) override { return false; }
};

// SDL's Y axes grow downwards, and flipping makes up positive. The lowest value needs its own case
// because 32768 does not fit in 16 bits.
int16_t FlipAxis(int16_t value)
{
    return value == -32768 ? 32767 : int16_t(-value);
}

uint8_t TriggerByte(int16_t value)
{
    // Widened to int before multiplying, as the product would overflow 16 bits. A half-pulled
    // 16384 gives 127 and a full 32767 gives 255.
    return value <= 0 ? 0 : uint8_t(int(value) * 255 / 32767);
}

class SdlPads : public IPadBackend {
public:
    SdlPads() : m_available(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {}
    ~SdlPads() override
    {
        // SDL counts subsystem starts, so only a successful start may be matched by a quit.
        // Controllers are closed before that.
        if (!m_available)
            return;
        for (Slot& slot : m_slots)
            if (slot.controller)
                SDL_GameControllerClose(slot.controller);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    bool IsAvailable() const override { return m_available; }

    void Refresh() override
    {
        if (!m_available)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        SDL_GameControllerUpdate();
        // Unplugged pads go first, so their slots can be reused by the scan below in the same
        // call.
        for (Slot& slot : m_slots)
            if (slot.controller && !SDL_GameControllerGetAttached(slot.controller)) {
                SDL_GameControllerClose(slot.controller);
                slot.controller = nullptr;
            }
        const int count = SDL_NumJoysticks();
        for (int device = 0; device < count; ++device) {
            // Device numbers shift as pads come and go, so an open pad is recognised by its
            // instance id instead. Without this check every refresh would give the same pad
            // another slot.
            if (!SDL_IsGameController(device) || IsOpen(SDL_JoystickGetDeviceInstanceID(device)))
                continue;
            for (Slot& slot : m_slots)
                if (!slot.controller) {
                    // If opening fails the slot stays null and the next refresh tries again. With
                    // all slots taken, the device is passed over until one is free.
                    slot.controller = SDL_GameControllerOpen(device);
                    break;
                }
        }
    }

    bool GetState(int index, PadState& state) override
    {
        if (!m_available || index < 0 || index >= kMaxPads)
            return false;
        std::lock_guard<std::mutex> lock(m_lock);
        Slot& slot = m_slots[index];
        if (!slot.controller)
            return false;
        PadState now = Read(slot.controller);
        // The previous number is copied in before comparing, so that a difference in packet
        // numbers alone never counts as new input. The number therefore stays the same while the
        // pad is idle and goes up by one per changed read.
        now.packetNumber = slot.last.packetNumber;
        if (memcmp(&now, &slot.last, sizeof now) != 0)
            ++now.packetNumber;
        slot.last = now;
        state = now;
        return true;
    }

    bool SetRumble(int index, uint16_t left, uint16_t right) override
    {
        if (!m_available || index < 0 || index >= kMaxPads)
            return false;
        std::lock_guard<std::mutex> lock(m_lock);
        SDL_GameController* controller = m_slots[index].controller;
        // Speeds hold until changed; SDL wants a duration, so the longest it takes.
        return controller && SDL_GameControllerRumble(controller, left, right, 0xFFFF) == 0;
    }

private:
    struct Slot {
        SDL_GameController* controller = nullptr;
        // Survives closing the controller, so packet numbers carry on when another pad takes the
        // slot.
        PadState last;
    };

    // The caller must hold m_lock; the mutex is not recursive, so locking again here is not an
    // option.
    bool IsOpen(SDL_JoystickID id) const
    {
        for (const Slot& slot : m_slots)
            if (slot.controller && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slot.controller)) == id)
                return true;
        return false;
    }

    static PadState Read(SDL_GameController* c)
    {
        static const std::pair<SDL_GameControllerButton, uint16_t> kButtons[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
            {SDL_CONTROLLER_BUTTON_START, kPadStart},
            {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
            {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
            {SDL_CONTROLLER_BUTTON_A, kPadA},
            {SDL_CONTROLLER_BUTTON_B, kPadB},
            {SDL_CONTROLLER_BUTTON_X, kPadX},
            {SDL_CONTROLLER_BUTTON_Y, kPadY},
        };
        PadState state;
        for (const auto& [button, bit] : kButtons)
            if (SDL_GameControllerGetButton(c, button))
                state.buttons |= bit;
        state.leftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        state.rightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        state.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        state.thumbLY = FlipAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        state.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        state.thumbRY = FlipAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        return state;
    }

    bool m_available;
    // Guards m_slots. m_available is set only in the constructor, so it is read without the lock.
    std::mutex m_lock;
    Slot m_slots[kMaxPads];
};

} // namespace

std::unique_ptr<IPadBackend> CreateNoPadBackend()
{
    return std::make_unique<NoPads>();
}

std::unique_ptr<IPadBackend> CreatePadBackend()
{
    const char* choice = getenv("ENGINE_PADS");
    // Only the exact lower-case word selects the empty backend. Otherwise the SDL one is returned
    // even if SDL failed to start, and callers learn that from IsAvailable.
    if (choice && strcmp(choice, "none") == 0)
        return CreateNoPadBackend();
    return std::make_unique<SdlPads>();
}

} // namespace plat
