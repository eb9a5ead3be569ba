#pragma once
// One animation channel of a game object: not frames, but when its animation started, a speed
// ramp, a weight ramp and a start phase; the phase at any time is computed from them. It sits beside
// the render object interface, which plays the record as the game object holds it.
#include <cstdint>

namespace KSL {
class IPersistStream;
}

namespace KGE {

// Animation flags (e*), plus the engine's mark of a state that does not loop.
enum : int32_t {
    eReverse = 0x1,
    eDontCrossfade = 0x2,
    eIgnoreMask = 0x4,
    eIgnoreSyncState = 0x8,
    eKeepPhase = 0x10,
    eKeepSpeed = 0x20,
    eKeepWeight = 0x40,
    kAnimNotLooping = 0x400,
};

struct AnimChannel {
    int16_t state = -1; // global state index; -1 plays nothing
    int16_t flags = 0;
    int32_t startPhase = 0;
    int32_t start = 0;
    int16_t weight[2] = {100, 0}; // start and change, percent
    int32_t tWeight[2] = {0, 0};  // ramp start and duration (0 = no ramp)
    int16_t speed[2] = {100, 0};
    int32_t tSpeed[2] = {0, 0};

    int32_t GetSpeed(int32_t time) const;
    int32_t GetWeight(int32_t time) const;
    // The phase among `phases` (the state's animation duration) at the time, with the object's
    // speed modifier in percent; a channel that does not loop stays on its last phase.
    int32_t GetPhase(int32_t time, int32_t phases, int32_t modifier) const;
    // GetPhase counted from the end for a reversed channel.
    int32_t GetDirectedPhase(int32_t phases, int32_t time, int32_t modifier) const;
    // The record of a save game; the start phase is not stored (a loaded phase counts from 0).
    const char* Persist(KSL::IPersistStream* stream);
};

} // namespace KGE
