/*
 * Gives editor code the session's realm, or null without a session, and drops decoration refreshes
 * when there is none.
 */
#include "KGE/editor/core/edCurrentRealm.h"

#include "KGE/obj/objGameSession.h"
#include "KGE/obj/objRealm.h"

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
