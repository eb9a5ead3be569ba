#pragma once
#include <cstdint>
#include <memory>

namespace plat {

// One controller's state in the 16-byte layout scripts and the camera read: the packet number
// changes whenever anything else does; thumb axes are signed with y pointing up.
struct PadState {
    uint32_t packetNumber = 0;
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;
};
static_assert(sizeof(PadState) == 16);

enum PadButton : uint16_t {
    kPadUp = 0x0001,
    kPadDown = 0x0002,
    kPadLeft = 0x0004,
    kPadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

constexpr int kMaxPads = 4;

// The game controllers, polled from one thread.
class IPadBackend {
public:
    virtual ~IPadBackend() = default;
    // False when controllers cannot be read at all on this machine.
    virtual bool IsAvailable() const = 0;
    // Once per polling round, before the slots are read: notices controllers coming and going.
    virtual void Refresh() = 0;
    // True when a controller is connected in slot `index` (0 to 3); `state` is then filled.
    virtual bool GetState(int index, PadState& state) = 0;
    virtual bool SetRumble(int index, uint16_t leftMotor, uint16_t rightMotor) = 0;
};

// SDL's game controllers; the "no controllers" back end when ENGINE_PADS=none.
std::unique_ptr<IPadBackend> CreatePadBackend();
// Available, with nothing ever connected.
std::unique_ptr<IPadBackend> CreateNoPadBackend();

} // namespace plat
