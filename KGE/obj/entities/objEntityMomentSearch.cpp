// The search for the next or previous moment of a state's animation, across its loops.
#include "KGE/obj/entities/objEntity.h"

namespace KGE {

Entity::Moment Entity::FindMoment(int32_t index, int32_t time, bool backwards, int32_t skip, KSL::StrID type,
                                  int32_t& position) const
{
    const Moment none{{}, -1, {}};
    position = -1;
    const State* state = GetState(false, index);
    if (!state || state->moments.empty() || skip < 0)
        return none;
    const int32_t count = static_cast<int32_t>(state->moments.size());
    const int32_t duration = state->duration;
    bool counted = false;
    int32_t offset = backwards ? time - duration : -time;
    for (;;) {
        for (int32_t step = 0; step < count; ++step) {
            const int32_t i = backwards ? count - 1 - step : step;
            const Moment& moment = state->moments[static_cast<size_t>(i)];
            const int32_t distance = backwards ? offset + duration - moment.time : offset + moment.time;
            if (distance < 0 || (type != KSL::StrID() && type != moment.type))
                continue;
            counted = true;
            if (skip-- == 0) {
                position = i;
                return {moment.type, distance, {}};
            }
        }
        if (!state->looping)
            return none;
        offset += duration;
        // Without a match a loop of no length would never move the offset on.
        if (!counted && (duration <= 0 || duration < offset))
            return none;
    }
}

int32_t Entity::FindMomentTime(int32_t index, int32_t time, bool backwards, int32_t skip, KSL::StrID type) const
{
    int32_t position = 0;
    return FindMoment(index, time, backwards, skip, type, position).time;
}

KSL::StrID Entity::FindMomentType(int32_t index, int32_t time, bool backwards, int32_t skip, KSL::StrID type) const
{
    int32_t position = 0;
    return FindMoment(index, time, backwards, skip, type, position).type;
}

int32_t Entity::FindMomentTypeTime(int32_t index, int32_t time, bool backwards, int32_t skip, KSL::StrID type,
                                   KSL::StrID& foundType) const
{
    int32_t position = 0;
    const Moment moment = FindMoment(index, time, backwards, skip, type, position);
    foundType = moment.type;
    return moment.time;
}

} // namespace KGE
