#pragma once
// The relations between the eight players of a realm: a value for every ordered pair, and for each
// player the masks of the players it is an enemy of (relation 1) and neutral to (relation 0). The
// masks use the player bits of the enumeration flags, so they serve directly as flag filters.
#include "KSL/data/crPersist.h"

#include <cstdint>

namespace KGE {

constexpr int32_t kPlayerCount = 8;
constexpr uint32_t efPlayerFlags = 0xff000000;

inline bool IsValidPlayer(int32_t player)
{
    return player >= 0 && player < kPlayerCount;
}

class IDiplomacy : public KSL::IPersistent {
public:
    virtual int32_t GetPlayerCount() const = 0;
    // Players outside 0..7 have no relations: their masks and relations read 0.
    virtual int32_t GetEnemyMask(int32_t player) const = 0;
    virtual int32_t GetNeutralMask(int32_t player) const = 0;
    virtual int32_t GetPlayerMask(int32_t player) const = 0;
    virtual int32_t GetAllPlayersMask() const = 0;
    // Ignored for a player or other outside 0..7.
    virtual void SetRelation(int32_t player, int32_t other, int32_t value) = 0;
    virtual int32_t GetRelation(int32_t player, int32_t other) const = 0;
};

class Diplomacy : public IDiplomacy {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("dipl");

    // Every player neutral towards every player.
    Diplomacy();

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    int32_t GetPlayerCount() const override { return kPlayerCount; }
    int32_t GetEnemyMask(int32_t player) const override;
    int32_t GetNeutralMask(int32_t player) const override;
    int32_t GetPlayerMask(int32_t player) const override;
    int32_t GetAllPlayersMask() const override { return static_cast<int32_t>(efPlayerFlags); }
    void SetRelation(int32_t player, int32_t other, int32_t value) override;
    int32_t GetRelation(int32_t player, int32_t other) const override;

private:
    void UpdateMasks();

    int32_t m_enemyMasks[kPlayerCount] = {};
    int32_t m_neutralMasks[kPlayerCount] = {};
    int32_t m_relations[kPlayerCount * kPlayerCount] = {};
};

// The diplomacy of the game session's current realm; null without one.
IDiplomacy* GetCurrentDiplomacy();

} // namespace KGE
