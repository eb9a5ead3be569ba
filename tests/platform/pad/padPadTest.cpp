/*
 * Checks what a pad back end answers for pads that are not there: after a Refresh, GetState and
 * SetRumble give false for them.
 */
#include "platform/pad/padController.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Pads, TheNoControllersBackEndHasNothingConnected)
{
    // Set just around the creation, where the choice is made; later tests do not see it.
    setenv("ENGINE_PADS", "none", 1);
    auto backend = plat::CreatePadBackend();
    unsetenv("ENGINE_PADS");
    EXPECT_TRUE(backend->IsAvailable());
    backend->Refresh();
    plat::PadState state;
    for (int i = 0; i < plat::kMaxPads; ++i)
        EXPECT_FALSE(backend->GetState(i, state)) << i;
    EXPECT_FALSE(backend->SetRumble(0, 1000, 1000));
}

TEST(Pads, SlotsOutsideTheFourAreNeverConnected)
{
    auto backend = plat::CreatePadBackend();
    backend->Refresh();
    plat::PadState state;
    EXPECT_FALSE(backend->GetState(-1, state));
    EXPECT_FALSE(backend->GetState(plat::kMaxPads, state));
    EXPECT_FALSE(backend->SetRumble(plat::kMaxPads, 1, 1));
}
