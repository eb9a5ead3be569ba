#pragma once
#include "Src/app/appGameApp.h"

// The game's application object.
class COrvane3App : public KGE::CGameApp {
public:
    void RegisterScriptFunctions() override;
};
