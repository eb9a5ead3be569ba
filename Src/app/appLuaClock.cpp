/*
 * Decides in each pass whether the session waits, skips lost time or advances, with the session's
 * last tick as the state carried between passes.
 */
#include "Src/app/appLuaClock.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"

namespace KGE::Game {

namespace {
constexpr uint32_t kInactiveSleepMs = 100;
constexpr int32_t kResyncBehindMs = 1000;
constexpr int32_t kStepMs = 50;
constexpr uint32_t kLeadMs = 5;
} // namespace

bool LuaClockPass(GameSession& session, ILuaClock& clock, bool inactive, const std::function<void()>& work)
{
    if (inactive) {
        clock.Sleep(kInactiveSleepMs);
        session.SetLastTick(clock.Now());
        return false;
    }
    const uint32_t now = clock.Now();
    // The signed difference survives the wrap of the 32-bit clock: now 10 and last tick 0xFFFFFFF6
    // give 20.
    int32_t behind = static_cast<int32_t>(now - session.GetLastTick());
    if (behind > kResyncBehindMs) {
        session.SetLastTick(now - kStepMs);
        behind = kStepMs;
    } else if (behind < 0) {
        clock.Sleep(static_cast<uint32_t>(-behind));
        return false;
    }
    if (work)
        work();
    // A session 200 ms behind advances to its last tick + 55, so it catches up over several
    // passes.
    const uint32_t target = behind > kStepMs ? session.GetLastTick() + kStepMs : now;
    session.Advance(target + kLeadMs);
    return true;
}

} // namespace KGE::Game
