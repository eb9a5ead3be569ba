#pragma once
// The realm the editor works on: the game session's current one.
#include "KSL/math/crBox.h"

namespace KGE {
class IRealm;
}

namespace EDIT {

// Null without a session or realm.
KGE::IRealm* CurrentRealm();

// After a brush or an operation reshaped the ground of the box: the current realm's decorations
// there are re-created and the objects on the ground take the new height. Nothing without a realm.
void RefreshDecorations(const KSL::Box& box);

} // namespace EDIT
