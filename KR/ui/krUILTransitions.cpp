// Transitions: the 2047 slots, the per-frame advance of their channels, the queued changes and
// cancellations, and how a running transition changes what a record draws.
#include "KR/ui/krUILState.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/math/crLerpRange.h"

#include <algorithm>

namespace KR::UIL {

namespace {

using namespace TransitionFlags;

// The flag bit of each channel, in channel order.
constexpr uint32_t kChannelBit[kChannels] = {kColor, kDesat, kAlpha, kRect, kRect2, kAngle, kAngle2};
// When a channel's duration runs out, its revert bit makes Advance start it over from progress 0,
// while its reverse bit makes it run back and forth.
constexpr uint32_t kRevertBit[kChannels] = {kColorRevert, kDesatRevert, kAlphaRevert, kRectRevert,
                                            kRect2Revert, kAngleRevert, kAngle2Revert};
constexpr uint32_t kReverseBit[kChannels] = {kColorReverse, kDesatReverse, kAlphaReverse, kRectReverse,
                                             kRect2Reverse, kAngleReverse, kAngle2Reverse};

// Gives the elapsed share of the duration, capped at 1 by the min.
float Progress(const TransitionRecord& t, uint32_t now, uint32_t duration, uint32_t start)
{
    // A zero duration means the change is complete at once, and leaving here also avoids the
    // division by zero below.
    if (duration == 0)
        return 1.0f;
    // A paused record is measured up to pausedAt, so its progress stands still whatever `now` is.
    // The subtraction is unsigned: a start later than the time wraps to a huge value, which the
    // min cuts to the full duration.
    const uint32_t elapsed = (t.pausedAt != -1 ? uint32_t(t.pausedAt) : now) - start;
    return float(std::min(duration, elapsed)) / float(duration);
}

float ChannelProgress(const TransitionRecord& t, uint32_t now, int channel)
{
    return Progress(t, now, t.durations[channel], t.startTimes[channel]);
}

// The cast drops the fraction toward zero: from 0 to 255 at 0.5 gives 127.
int32_t Lerp(int32_t from, int32_t to, float progress)
{
    return int32_t(float(from) + float(to - from) * progress);
}

KSL::Box LerpBox(const KSL::Box& from, const KSL::Box& to, float progress)
{
    return {{Lerp(from.min.x, to.min.x, progress), Lerp(from.min.y, to.min.y, progress)},
            {Lerp(from.max.x, to.max.x, progress), Lerp(from.max.y, to.max.y, progress)}};
}

// Maps a box from the space of `from` into the space of `to`; a zero extent of `from` counts as 1.
KSL::Box MapBox(const KSL::Box& box, const KSL::Box& from, const KSL::Box& to)
{
    // The widths are widened to 64 bits so that the products in the lambdas do not overflow.
    // Mapping 25 from the range 0..100 into 200..400 gives 25 * 200 / 100 + 200 = 250.
    const int64_t fw = int64_t(from.max.x) - from.min.x, fh = int64_t(from.max.y) - from.min.y;
    const int64_t w = fw ? fw : 1, h = fh ? fh : 1;
    const int64_t tw = to.max.x - to.min.x, th = to.max.y - to.min.y;
    const auto x = [&](int32_t v) { return int32_t((v - from.min.x) * tw / w + to.min.x); };
    const auto y = [&](int32_t v) { return int32_t((v - from.min.y) * th / h + to.min.y); };
    return {{x(box.min.x), y(box.min.y)}, {x(box.max.x), y(box.max.y)}};
}

// Advance sets the started bit when the start time is reached and clears it when the channel
// finishes without kKeepRender, so a finished channel then stops changing the draw.
bool IsApplied(const TransitionRecord& t, int channel)
{
    return (t.flags & kChannelBit[channel]) && (t.started & kChannelBit[channel]);
}

// The draw records, second textures and g_State.transition hold plain pointers to a record that
// its slot owns. They must be cleared before the slot is reset, or they would dangle.
void DropRecordReferences(const TransitionRecord* record, bool secondTextures)
{
    for (DrawRecord& draw : g_State.records)
        if (draw.transition == record)
            draw.transition = nullptr;
    if (secondTextures)
        for (SecondTexture& second : g_State.secondTextures)
            if (second.transition == record)
                second.transition = nullptr;
    if (g_State.transition == record)
        g_State.transition = nullptr;
}

// Slot 0 is not usable: CreateTransition returns it for failure, which leaves 2047 slots.
bool IsSlot(int32_t slot)
{
    return slot > 0 && slot < kTransitionSlots;
}

TransitionRecord* Occupied(int32_t slot)
{
    return IsSlot(slot) ? g_State.slots[slot].get() : nullptr;
}

// A value channel of a merge: desat, alpha, angle and angle2 move on from where they stand.
template <class T>
void MergeValueChannel(TransitionRecord& s, const TransitionRecord& n, uint32_t now, int channel, uint32_t sourceBit,
                       T& start, T& end, const T& newStart, const T& newEnd)
{
    const uint32_t bit = kChannelBit[channel];
    if (!(n.flags & bit))
        return;
    // This must be read before the start time and duration are replaced, since it tells how far
    // the old change has come.
    const float progress = ChannelProgress(s, now, channel);
    s.startTimes[channel] = n.startTimes[channel];
    s.durations[channel] = n.durations[channel];
    s.progress[channel] = n.durations[channel] == 0 ? 1.0f : 0.0f;
    // A start value in the new record wins. Otherwise a channel with its own start value goes on
    // from where it stands: alpha halfway from 0 to 200 restarts at 100. With neither,
    // ApplyTransition starts from the draw's own value and `start` is not used.
    if (n.flags & sourceBit) {
        s.flags |= sourceBit;
        start = newStart;
    } else if (s.flags & sourceBit) {
        start = T(Lerp(start, end, progress));
    }
    s.flags |= bit;
    // Without clearing this bit, Advance would not mark the channel as started, and a record with
    // every channel finished would be skipped altogether.
    s.finished &= uint8_t(~bit);
    end = newEnd;
}

// The new start box is the one given by the new record, else the box reached so far if the running
// record maps through a reference box, else the new record's start box. `progress` must come from
// the old timing.
void MergeRect(TransitionRecord& s, const TransitionRecord& n, float progress, int channel, uint32_t sourceBit,
               uint32_t transBit, KSL::Box& reference, KSL::Box& start, KSL::Box& end, const KSL::Box& newReference,
               const KSL::Box& newStart, const KSL::Box& newEnd)
{
    const uint32_t bit = kChannelBit[channel];
    if (n.flags & sourceBit)
        start = newStart;
    else if (s.flags & transBit)
        start = LerpBox(start, end, progress);
    else if (n.flags & bit)
        start = newStart;
    if (n.flags & transBit) {
        reference = newReference;
        s.flags |= transBit;
    }
    if (n.flags & bit) {
        s.startTimes[channel] = n.startTimes[channel];
        end = newEnd;
        s.flags |= bit;
        s.finished &= uint8_t(~bit);
    } else if (s.flags & transBit) {
        // There is no new target, so both ends become the same box and the rectangle holds its
        // place whatever the progress.
        end = start;
    }
}

void Merge(TransitionRecord& s, const TransitionRecord& n, uint32_t now)
{
    // Both values are taken first because the next lines overwrite the durations they are computed
    // from.
    const float rectProgress = ChannelProgress(s, now, kChRect);
    const float rect2Progress = ChannelProgress(s, now, kChRect2);
    s.durations[kChRect] = n.durations[kChRect];
    s.durations[kChRect2] = n.durations[kChRect2];
    // A dead record still sits in its slot, so a change can bring it back to life. Its draw
    // references were dropped when it died and are not restored here.
    s.flags &= ~kDead;
    MergeRect(s, n, rectProgress, kChRect, kSrcRect, kTransRect, s.referenceBox, s.startBox, s.endBox, n.referenceBox,
              n.startBox, n.endBox);
    MergeRect(s, n, rect2Progress, kChRect2, kSrcRect2, kTransRect2, s.referenceBox2, s.startBox2, s.endBox2,
              n.referenceBox2, n.startBox2, n.endBox2);
    if (n.flags & kClipRect) {
        s.clipBox = n.clipBox;
        s.flags |= kClipRect;
    }
    MergeValueChannel(s, n, now, kChDesat, kSrcDesat, s.startDesat, s.endDesat, n.startDesat, n.endDesat);
    MergeValueChannel(s, n, now, kChAlpha, kSrcAlpha, s.startAlpha, s.endAlpha, n.startAlpha, n.endAlpha);
    MergeValueChannel(s, n, now, kChAngle, kSrcAngle, s.startAngle, s.endAngle, n.startAngle, n.endAngle);
    MergeValueChannel(s, n, now, kChAngle2, kSrcAngle2, s.startAngle2, s.endAngle2, n.startAngle2, n.endAngle2);
    // These bits are replaced, not added: a revert, reverse or keep-render bit missing from the
    // new record is switched off.
    const uint32_t taken = kKeepRender | kRevertReverseBits;
    s.flags = (s.flags & ~taken) | (n.flags & taken);
    s.progress[kChRect] = s.durations[kChRect] == 0 ? 1.0f : 0.0f;
    s.progress[kChRect2] = s.durations[kChRect2] == 0 ? 1.0f : 0.0f;
}

// The slot must be occupied. Its references go first, then the record itself.
void FreeSlot(int32_t slot)
{
    State& st = g_State;
    DropRecordReferences(st.slots[slot].get(), true);
    st.redraw = true;
    st.slots[slot].reset();
    // Searching from 1 again keeps the rule that no slot below freeHint is free.
    st.freeHint = 1;
    // Only freeing the top slot lowers the mark. With slots 1, 2 and 5 in use, freeing 5 walks
    // down over 4 and 3 and leaves it at 2.
    if (slot == st.highWater) {
        int32_t mark = slot - 1;
        while (mark > 0 && !st.slots[mark])
            --mark;
        st.highWater = mark;
    }
}

int32_t FindFreeSlot()
{
    for (int32_t slot = std::max(g_State.freeHint, 1); slot < kTransitionSlots; ++slot)
        if (!g_State.slots[slot])
            return slot;
    return 0;
}

// Works in order: mark channels whose time has come, end or restart those that ran out, retire the
// record if nothing is left, then compute the progress that ApplyTransition and
// ApplySecondTransition read.
void Advance(TransitionRecord& t, uint32_t now)
{
    for (int channel = 0; channel < kChannels; ++channel) {
        const uint32_t bit = kChannelBit[channel];
        if ((t.flags & bit) && !(t.finished & bit) && now >= t.startTimes[channel])
            t.started |= uint8_t(bit);
    }
    if (!t.started)
        return;
    // The mask holds the colour, alpha, desaturation, rect and angle bits. The second texture's
    // bits, 0x10 and 0x40, are left out, so those channels alone do not ask for a redraw.
    if ((t.finished & 0x2F) != 0x2F)
        g_State.redraw = true;
    for (int channel = 0; channel < kChannels; ++channel) {
        const uint32_t bit = kChannelBit[channel];
        if (!(t.flags & bit))
            continue;
        const uint32_t duration = t.durations[channel];
        if (duration != 0 && now < t.startTimes[channel] + duration)
            continue;
        // A reverting channel gets a new start time and no finished bit, so it repeats until it is
        // changed or cancelled. A reversing one matches neither branch and is folded into its
        // cycle below.
        if (t.flags & kRevertBit[channel]) {
            t.startTimes[channel] = now;
        } else if (!(t.flags & kReverseBit[channel])) {
            // With kKeepRender the started bit stays set and progress stays at 1, so the end value
            // goes on being drawn.
            if (!(t.flags & kKeepRender))
                t.started &= uint8_t(~bit);
            t.finished |= uint8_t(bit);
            t.progress[channel] = 1.0f;
        }
    }
    // The record dies but keeps its slot, so the second textures may still point to it; with its
    // started bits cleared it no longer alters them.
    if (t.finished == kAllFinished && !(t.flags & kKeepRender)) {
        DropRecordReferences(&t, false);
        t.flags |= kDead;
        return;
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        if (t.finished & kChannelBit[channel])
            continue;
        const uint32_t duration = t.durations[channel];
        // Odd cycles run backwards. With a duration of 1000 and 1300 elapsed, cycles is 1 and q is
        // 0.3, so progress is 0.7.
        if ((t.flags & kReverseBit[channel]) && duration != 0) {
            const uint32_t cycles = (now - t.startTimes[channel]) / duration;
            const float q = Progress(t, now, duration, t.startTimes[channel] + cycles * duration);
            t.progress[channel] = cycles % 2 == 0 ? q : 1.0f - q;
        } else {
            t.progress[channel] = ChannelProgress(t, now, channel);
        }
    }
}

} // namespace

int32_t CreateTransition(std::unique_ptr<TransitionRecord> record)
{
    KSL::ScopedLock lock(g_Lock);
    State& s = g_State;
    for (int channel = 0; channel < kChannels; ++channel)
        record->progress[channel] = record->durations[channel] == 0 ? 1.0f : 0.0f;
    // Channels the record does not use count as finished from the start. With alpha alone (0x2)
    // this is 0x7D, and finishing alpha makes it 0x7F, which is kAllFinished.
    record->finished = uint8_t(~record->flags & 0x7F);
    // A dead transition keeps its slot until its script cancels it: the script still asks about it by
    // that number, and must not be answered about another's.
    const int32_t slot = FindFreeSlot();
    // On failure the record is destroyed with the parameter, and the caller gets 0.
    if (!slot) {
        KSL_ERROR(KSL::g_catKR, "UIL: all %d transition slots are in use", kTransitionSlots - 1);
        return 0;
    }
    s.slots[slot] = std::move(record);
    s.freeHint = slot + 1;
    s.highWater = std::max(s.highWater, slot);
    return slot;
}

// An empty, invalid or dead slot clears the current transition.
void SetTransition(int32_t slot)
{
    KSL::ScopedLock lock(g_Lock);
    TransitionRecord* record = Occupied(slot);
    g_State.transition = record && !(record->flags & kDead) ? record : nullptr;
}

// The change waits in a queue until the next AdvanceTransitions merges it. If the slot is empty,
// the record is discarded.
void ChangeTransition(std::unique_ptr<TransitionRecord> record, int32_t slot)
{
    KSL::ScopedLock lock(g_Lock);
    if (Occupied(slot))
        g_State.changes.emplace_back(slot, std::move(record));
}

// The slot stays occupied until AdvanceTransitions works off the queue, so queries still answer
// for it until then.
void CancelTransition(int32_t slot)
{
    KSL::ScopedLock lock(g_Lock);
    if (Occupied(slot))
        g_State.cancellations.push_back(slot);
}

// A pausedAt of -1 means running. With any other value AdvanceTransitions skips the record, and
// its last progress values stay in use.
void PauseTransition(int32_t slot, int32_t realTime)
{
    KSL::ScopedLock lock(g_Lock);
    if (TransitionRecord* record = Occupied(slot))
        record->pausedAt = realTime;
}

void ResumeTransition(int32_t slot, int32_t realTime)
{
    KSL::ScopedLock lock(g_Lock);
    TransitionRecord* record = Occupied(slot);
    if (!record || record->pausedAt == -1)
        return;
    // Moving the start times by the length of the pause keeps the elapsed time: started at 1000,
    // paused at 1400 and resumed at 2000, a channel now starts at 1600 and has still run 400.
    for (uint32_t& start : record->startTimes)
        start += uint32_t(realTime - record->pausedAt);
    record->pausedAt = -1;
}

bool GetTransitionRect(int32_t slot, int32_t time, KSL::Box& box)
{
    KSL::ScopedLock lock(g_Lock);
    const TransitionRecord* record = Occupied(slot);
    if (!record)
        return false;
    // Computed from the given time, or from pausedAt while paused, and not from the stored
    // progress of the last frame.
    box = LerpBox(record->startBox, record->endBox, ChannelProgress(*record, uint32_t(time), kChRect));
    return true;
}

// A kKeepRender record does not die when it finishes, so the finished bits are tested as well as
// kDead. An empty slot gives false.
bool IsTransitionFinished(int32_t slot)
{
    KSL::ScopedLock lock(g_Lock);
    const TransitionRecord* record = Occupied(slot);
    return record && ((record->flags & kDead) || record->finished == kAllFinished);
}

int32_t CountFreeTransitions()
{
    KSL::ScopedLock lock(g_Lock);
    int32_t count = 0;
    // Starting at freeHint misses nothing, because the slots below it are occupied.
    for (int32_t slot = std::max(g_State.freeHint, 1); slot < kTransitionSlots; ++slot)
        count += !g_State.slots[slot];
    return count;
}

// Changes are merged before cancellations, so a slot with both queued ends up freed. Unlike the
// calls above, this takes no lock itself.
void AdvanceTransitions(uint32_t now)
{
    State& s = g_State;
    if (s.highWater == 0)
        return;
    for (auto& [slot, record] : s.changes)
        if (TransitionRecord* running = Occupied(slot))
            Merge(*running, *record, now);
    s.changes.clear();
    for (int32_t slot : s.cancellations)
        if (Occupied(slot))
            FreeSlot(slot);
    s.cancellations.clear();
    for (int32_t slot = 1; slot <= s.highWater; ++slot) {
        TransitionRecord* t = s.slots[slot].get();
        if (t && t->pausedAt == -1 && t->finished != kAllFinished)
            Advance(*t, now);
    }
}

// Alters a draw's values in place from the stored progress. Colour must come before alpha, which
// reads and replaces the top byte of the colour.
void ApplyTransition(const TransitionRecord& t, uint32_t& color, uint8_t& desaturation, KSL::Box& box, KSL::Box& clip,
                     float& angle)
{
    if (IsApplied(t, kChColor))
        color = KSL::LerpColorARGB(t.startColor, t.endColor, t.progress[kChColor]);
    if (IsApplied(t, kChDesat)) {
        const int32_t from = (t.flags & kSrcDesat) ? t.startDesat : desaturation;
        desaturation = uint8_t(Lerp(from, t.endDesat, t.progress[kChDesat]));
    }
    if (IsApplied(t, kChAlpha)) {
        const uint32_t own = color >> 24;
        uint32_t alpha;
        // With a start alpha the transition scales the draw's own alpha: 200 over an own alpha of
        // 128 gives 200 * 128 / 256 = 100. Without one, it moves from the own alpha to the end
        // alpha.
        if (t.flags & kSrcAlpha)
            alpha = (uint32_t(Lerp(t.startAlpha, t.endAlpha, t.progress[kChAlpha])) & 0xFF) * own / 256;
        else
            alpha = uint32_t(Lerp(int32_t(own), t.endAlpha, t.progress[kChAlpha])) & 0xFF;
        color = (color & 0x00FFFFFFu) | (alpha << 24);
    }
    if (IsApplied(t, kChRect)) {
        // With a reference box, the draw keeps its relative place while that box moves from
        // startBox to endBox, so many draws can move as one group. Without it, the draw's own box
        // moves to endBox.
        if (t.flags & kTransRect) {
            const KSL::Box to = LerpBox(t.startBox, t.endBox, t.progress[kChRect]);
            box = MapBox(box, t.referenceBox, to);
            clip = MapBox(clip, t.referenceBox, to);
        } else {
            const KSL::Box to = LerpBox(box, t.endBox, t.progress[kChRect]);
            // The clip is mapped while `box` still holds the old rectangle; after the next line
            // that mapping would be lost.
            clip = MapBox(clip, box, to);
            box = to;
        }
        // Intersecting after the mapping keeps clipBox fixed while the draw moves.
        if (t.flags & kClipRect)
            clip.Intersect(t.clipBox);
    }
    if (IsApplied(t, kChAngle)) {
        const float from = (t.flags & kSrcAngle) ? float(t.startAngle) : angle;
        angle = from + (float(t.endAngle) - from) * t.progress[kChAngle];
    }
}

// Does for a second texture's mapping and angle what ApplyTransition does for the main box, but
// with the rect2 and angle2 channels and no clip.
void ApplySecondTransition(const TransitionRecord& t, KSL::Box& rect, float& angle)
{
    if (IsApplied(t, kChRect2)) {
        if (t.flags & kTransRect2)
            rect = MapBox(rect, t.referenceBox2, LerpBox(t.startBox2, t.endBox2, t.progress[kChRect2]));
        else
            rect = LerpBox(rect, t.endBox2, t.progress[kChRect2]);
    }
    if (IsApplied(t, kChAngle2)) {
        const float from = (t.flags & kSrcAngle2) ? float(t.startAngle2) : angle;
        angle = from + (float(t.endAngle2) - from) * t.progress[kChAngle2];
    }
}

// Resetting the slots destroys the records, so each plain pointer to them in the state must be
// cleared here too. Queued changes and cancellations are dropped unapplied.
void ClearTransitions()
{
    State& s = g_State;
    for (auto& slot : s.slots)
        slot.reset();
    s.changes.clear();
    s.cancellations.clear();
    s.freeHint = 1;
    s.highWater = 0;
    s.transition = nullptr;
    for (DrawRecord& record : s.records)
        record.transition = nullptr;
    for (SecondTexture& second : s.secondTextures)
        second.transition = nullptr;
}

} // namespace KR::UIL
