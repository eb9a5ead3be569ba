/*
 * Keeps the realm found at construction, so suspend and resume reach the same one; a nested batch
 * gets true back and restores it.
 */
#include "KGE/obj/realm/objRealm.h"

#include "KGE/obj/session/objGameSession.h"

namespace KGE {

RealmBatch::RealmBatch() : m_realm(g_pGameSession ? g_pGameSession->GetRealm() : nullptr)
{
    if (m_realm)
        m_previous = m_realm->SuspendPassEdits();
}

RealmBatch::~RealmBatch()
{
    if (m_realm)
        m_realm->ResumePassEdits(m_previous);
}

} // namespace KGE
