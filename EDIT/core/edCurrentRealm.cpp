/*
 * Looks the realm up in the game session at each call and tells it where the ground has changed.
 */
#include "EDIT/core/edCurrentRealm.h"

#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"

namespace EDIT {

KGE::IRealm* CurrentRealm()
{
    return KGE::g_pGameSession ? KGE::g_pGameSession->GetRealm() : nullptr;
}

void RefreshDecorations(const KSL::Box& box)
{
    if (KGE::IRealm* realm = CurrentRealm())
        realm->RefreshDecorationsInRect(box);
}

} // namespace EDIT
