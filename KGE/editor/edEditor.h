#pragma once
// The world editor. It stands in until the editor is built: it keeps whether it is the current
// editor, passes every input event on and draws nothing.
#include "KSL/term/crTerminalInput.h"

namespace KGE {
class Realm;
}

namespace EDIT {

class IEditor : public KSL::Terminal::Target {
public:
    // Makes this the current editor (g_pEditor).
    virtual void Enter() = 0;
    // Ends an editing session and clears g_pEditor.
    virtual void Leave() = 0;
    // The per-frame step, on the render thread after the main view (render-hook phase 8).
    virtual void Update() = 0;
    virtual bool IsActive() = 0;
    // The realm that has started (none when it ended).
    virtual void SetRealm(KGE::Realm* realm) = 0;
    // The realm's terrain was rebuilt for a new realm.
    virtual void ResetTerrain() = 0;
};

// The current editor, or none.
extern IEditor* g_pEditor;

// A new editor, not yet current; null when it cannot be made.
IEditor* CreateEditor();

} // namespace EDIT
