/*
 * Supplies an editor that only tracks whether it is the current one, through g_pEditor.
 */
#include "KGE/editor/edEditor.h"

#include <new>

namespace EDIT {

IEditor* g_pEditor = nullptr;

namespace {

class Editor final : public IEditor {
public:
    ~Editor() override
    {
        // The comparison keeps one editor's end from clearing the pointer when another has since
        // entered.
        if (g_pEditor == this)
            g_pEditor = nullptr;
    }
    void Enter() override { g_pEditor = this; }
    void Leave() override
    {
        if (g_pEditor == this)
            g_pEditor = nullptr;
    }
    void Update() override {}
    bool IsActive() override { return false; }
    void SetRealm(KGE::Realm*) override {}
    void ResetTerrain() override {}
};

} // namespace

IEditor* CreateEditor()
{
    return new (std::nothrow) Editor;
}

} // namespace EDIT
