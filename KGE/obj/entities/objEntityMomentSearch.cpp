// The search for the next or previous moment of a state's animation, across its loops.
#include "KGE/obj/entities/objEntity.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace KGE {

namespace {

// A moment of the searched type, as the search walks the state: its distance from the start time
// in the first loop walked (negative when it lies behind), which each further loop adds the
// duration to.
struct Candidate {
    int32_t index;
    int64_t first;
};

int64_t CeilDiv(int64_t a, int64_t b)
{
    return a / b + (a % b != 0 && (a < 0) == (b < 0) ? 1 : 0);
}

// How often a candidate counts in the loops 0 .. last: in a loop k it counts when its distance
// first + k x duration is not negative.
int64_t TimesCounted(const Candidate& c, int64_t duration, int64_t last)
{
    if (duration > 0) {
        const int64_t from = c.first >= 0 ? 0 : CeilDiv(-c.first, duration);
        return std::max<int64_t>(0, last - from + 1);
    }
    if (c.first < 0)
        return 0;
    return duration == 0 ? last + 1 : std::min(last, c.first / -duration) + 1;
}

int64_t CountedThrough(const std::vector<Candidate>& candidates, int64_t duration, int64_t last)
{
    int64_t total = 0;
    for (const Candidate& c : candidates)
        total += TimesCounted(c, duration, last);
    return total;
}

} // namespace

// The loops are counted, not walked: a skip of two billion moments answers as quickly as a skip of
// one, and distances are taken in 64 bits. A distance past the 32-bit range answers the largest time.
Entity::Moment Entity::FindMoment(int32_t index, int32_t time, bool backwards, int32_t skip, KSL::StrID type,
                                  int32_t& position) const
{
    const Moment none{{}, -1, {}};
    position = -1;
    const State* state = GetState(false, index);
    if (!state || state->moments.empty() || skip < 0)
        return none;
    const int32_t count = static_cast<int32_t>(state->moments.size());
    const int64_t duration = state->duration;
    std::vector<Candidate> candidates;
    for (int32_t step = 0; step < count; ++step) {
        const int32_t i = backwards ? count - 1 - step : step;
        const Moment& moment = state->moments[static_cast<size_t>(i)];
        if (type == KSL::StrID() || type == moment.type)
            candidates.push_back({i, backwards ? int64_t{time} - moment.time : int64_t{moment.time} - time});
    }
    if (candidates.empty())
        return none;
    // The last loop that can hold the match: the first one alone for a state that does not loop.
    // A loop of no or negative length goes on only once something has counted in the first.
    int64_t lastLoop = 0;
    int64_t firstLoop = 0;
    if (state->looping && duration > 0) {
        firstLoop = CeilDiv(-std::max_element(candidates.begin(), candidates.end(), [](auto& a, auto& b) {
                                return a.first < b.first;
                            })->first,
                            duration);
        firstLoop = std::max<int64_t>(firstLoop, 0);
        // Loops in which nothing counts end the search once the offset has passed a whole duration.
        const int64_t offset = (backwards ? int64_t{time} - duration : -int64_t{time}) + firstLoop * duration;
        if (firstLoop > 0 && offset > duration)
            return none;
        // From the first counting loop on, at least one match counts in every loop.
        lastLoop = firstLoop + skip;
    } else if (state->looping && CountedThrough(candidates, duration, 0) > 0) {
        lastLoop = duration == 0 ? skip : 0;
        if (duration < 0)
            for (const Candidate& c : candidates)
                if (c.first >= 0)
                    lastLoop = std::max(lastLoop, c.first / -duration);
    }
    if (CountedThrough(candidates, duration, lastLoop) <= skip)
        return none;
    // The first loop by which more than `skip` matches have counted holds the match.
    int64_t low = firstLoop, high = lastLoop;
    while (low < high) {
        const int64_t middle = low + (high - low) / 2;
        if (CountedThrough(candidates, duration, middle) > skip)
            high = middle;
        else
            low = middle + 1;
    }
    int64_t remaining = skip - (low > 0 ? CountedThrough(candidates, duration, low - 1) : 0);
    for (const Candidate& c : candidates) {
        const int64_t distance = c.first + low * duration;
        if (distance < 0 || remaining-- > 0)
            continue;
        position = c.index;
        const Moment& moment = state->moments[static_cast<size_t>(c.index)];
        return {moment.type, static_cast<int32_t>(std::min<int64_t>(distance, INT32_MAX)), {}};
    }
    return none;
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
