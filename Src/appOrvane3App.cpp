#include "Src/appOrvane3App.h"

#include "KGE/app/appBoot.h"

void COrvane3App::RegisterScriptFunctions()
{
    // The login module and the construction and steering globals join here as they are built.
    KGE::RegisterScriptLibraries();
}
