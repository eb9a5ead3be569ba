/*
 * Computes an animation channel's speed, weight and phase at a given time. Speed and weight are
 * linear ramps; the phase adds up the distance covered along the speed ramp, scales it by a
 * percentage and wraps or holds it at the phase count. GetDirectedPhase mirrors the result for
 * reversed channels.
 */
#include "KR/dev/materials/krAnimChannel.h"

#include "KSL/data/crPersist.h"

#include <algorithm>

namespace KGE {

namespace {

// A ramp value at a time: the start value, then a linear change over the ramp. 64-bit products, so
// long ramps do not overflow.
int32_t RampValue(int16_t start, int16_t change, int32_t rampStart, int32_t duration, int32_t time)
{
    if (duration == 0 || time < rampStart)
        return start;
    const int64_t elapsed = std::min<int64_t>(int64_t(time) - rampStart, duration);
    // Start 100 and change -50 over 200 give 75 after 100; the capped elapsed time keeps later
    // values at 50.
    return static_cast<int32_t>(start + elapsed * change / duration);
}

} // namespace

int32_t AnimChannel::GetSpeed(int32_t time) const
{
    return RampValue(speed[0], speed[1], tSpeed[0], tSpeed[1], time);
}

int32_t AnimChannel::GetWeight(int32_t time) const
{
    return RampValue(weight[0], weight[1], tWeight[0], tWeight[1], time);
}

int32_t AnimChannel::GetPhase(int32_t time, int32_t phases, int32_t modifier) const
{
    if (phases == 0)
        return 0;
    // The time maths runs in 64 bits: a phase count at a high speed over hours of object clock
    // passes 32 bits.
    const int64_t elapsed = int64_t(time) - tSpeed[0];
    const int64_t rest = elapsed - tSpeed[1];
    int64_t distance;
    // During the ramp, distance uses the average of start and current speed: 100 rising by 100
    // over 1000 gives 500 * (150 + 100) / 200 = 625 at 500. Afterwards the whole ramp is added to
    // the rest at final speed, so 1500 gives 2500.
    if (rest < 0)
        distance = elapsed * (GetSpeed(time) + speed[0]) / 200;
    else
        distance = ((speed[0] + speed[1] / 2) * int64_t(tSpeed[1]) + rest * (speed[0] + speed[1])) / 100;
    const int64_t covered = modifier * distance / 100;
    // A non-looping channel holds its last phase once it passes into a later cycle: with 1000
    // phases, start phase 200 and 900 covered, it returns 999, while a looping one wraps to 100.
    if ((flags & kAnimNotLooping) && startPhase / phases < (covered + startPhase) / phases)
        return phases - 1;
    const int64_t phase = (covered + startPhase) % phases;
    return static_cast<int32_t>(phase);
}

int32_t AnimChannel::GetDirectedPhase(int32_t phases, int32_t time, int32_t modifier) const
{
    if (phases == 0)
        return 0;
    // GetPhase takes time before phases, the reverse of this method's order.
    const int32_t phase = GetPhase(time, phases, modifier);
    if (!(flags & eReverse))
        return phase;
    // Of 1000 phases, 250 becomes 749 when not looping and 750 when looping.
    return (flags & kAnimNotLooping) ? phases - 1 - phase : phases - phase;
}

const char* AnimChannel::Persist(KSL::IPersistStream* stream)
{
    // Reading and writing share this chain, so its order is the stream layout; it stops at the
    // first error.
    const char* error = nullptr;
    (error = stream->PersistShort(&state)) || (error = stream->PersistShort(&flags)) ||
        (error = stream->PersistInt(&start)) || (error = stream->PersistShort(&weight[0])) ||
        (error = stream->PersistShort(&weight[1])) || (error = stream->PersistInt(&tWeight[0])) ||
        (error = stream->PersistInt(&tWeight[1])) || (error = stream->PersistShort(&speed[0])) ||
        (error = stream->PersistShort(&speed[1])) || (error = stream->PersistInt(&tSpeed[0])) ||
        (error = stream->PersistInt(&tSpeed[1]));
    // The start phase is not in the stream, so loading resets it.
    if (!error && !stream->IsWriting())
        startPhase = 0;
    return error;
}

} // namespace KGE
