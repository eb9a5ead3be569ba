/*
 * Keeps the relation table as the source and derives the enemy and neutral masks from it.
 * SetRelation changes one cell and rebuilds the masks at once, so the mask getters are plain
 * lookups. GetCurrentDiplomacy reaches the table through the session's realm.
 */
#include "KGE/obj/realm/objDiplomacy.h"

#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/session/objPersistFields.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/data/crPersistFactory.h"

namespace KGE {

namespace {

KSL::PersistCreators s_registration{{Diplomacy::kClassTag, []() -> KSL::IPersistent* { return new Diplomacy(); }}};

} // namespace

Diplomacy::Diplomacy()
{
    // The zeroed table means neutral everywhere, so this fills each neutral mask with all eight
    // player bits, the player's own included.
    UpdateMasks();
}

int32_t Diplomacy::GetEnemyMask(int32_t player) const
{
    return IsValidPlayer(player) ? m_enemyMasks[player] : 0;
}

int32_t Diplomacy::GetNeutralMask(int32_t player) const
{
    return IsValidPlayer(player) ? m_neutralMasks[player] : 0;
}

int32_t Diplomacy::GetPlayerMask(int32_t player) const
{
    // Player 0 has bit 24 and player 7 bit 31, so player 3 gives 0x08000000. The shift is unsigned
    // because bit 31 is the sign bit of the returned type.
    return IsValidPlayer(player) ? static_cast<int32_t>(1u << (player + 24)) : 0;
}

void Diplomacy::SetRelation(int32_t player, int32_t other, int32_t value)
{
    if (!IsValidPlayer(player) || !IsValidPlayer(other))
        return;
    // Only one direction changes: SetRelation(2, 5, 1) writes cell 21 and puts bit 29 into player
    // 2's enemy mask, while player 5's view of player 2 stays as it was.
    m_relations[player * kPlayerCount + other] = value;
    UpdateMasks();
}

int32_t Diplomacy::GetRelation(int32_t player, int32_t other) const
{
    if (!IsValidPlayer(player) || !IsValidPlayer(other))
        return 0;
    return m_relations[player * kPlayerCount + other];
}

void Diplomacy::UpdateMasks()
{
    for (int32_t p = 0; p < kPlayerCount; ++p) {
        uint32_t enemies = 0, neutrals = 0;
        for (int32_t q = 0; q < kPlayerCount; ++q) {
            const int32_t relation = m_relations[p * kPlayerCount + q];
            const auto bit = static_cast<uint32_t>(GetPlayerMask(q));
            // A relation other than 0 or 1 puts the player in neither mask.
            if (relation == 1)
                enemies |= bit;
            else if (relation == 0)
                neutrals |= bit;
        }
        m_enemyMasks[p] = static_cast<int32_t>(enemies);
        m_neutralMasks[p] = static_cast<int32_t>(neutrals);
    }
}

const char* Diplomacy::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    // The order is part of the stored format: 8 enemy masks, 8 neutral masks, 64 relations.
    // UpdateMasks does not run here, so the stored masks have to agree with the relations.
    for (int32_t& mask : m_enemyMasks)
        f.Int(mask);
    for (int32_t& mask : m_neutralMasks)
        f.Int(mask);
    for (int32_t& relation : m_relations)
        f.Int(relation);
    return f.Error();
}

IDiplomacy* GetCurrentDiplomacy()
{
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return realm ? realm->GetDiplomacy() : nullptr;
}

} // namespace KGE
