/*
 * Checks the down and toggled states kept for each key: a first press flips the toggle, while
 * repeats and releases leave it alone.
 */
#include "platform/window/winKeySnapshot.h"

#include <gtest/gtest.h>

TEST(KeySnapshot, PressesFlipTheToggleAndRepeatsDoNot)
{
    plat::KeySnapshot keys;
    keys.Press(0x14, false);
    EXPECT_TRUE(keys.IsDown(0x14));
    EXPECT_TRUE(keys.IsToggled(0x14));
    keys.Press(0x14, true);
    EXPECT_TRUE(keys.IsToggled(0x14));
    keys.Release(0x14);
    EXPECT_FALSE(keys.IsDown(0x14));
    keys.Press(0x14, false);
    EXPECT_FALSE(keys.IsToggled(0x14));
    keys.Press('A', false);
    keys.ReleaseAll();
    EXPECT_FALSE(keys.IsDown('A'));
    EXPECT_TRUE(keys.IsToggled('A'));
    // 0 and 300 are no virtual-key codes, so nothing is recorded.
    keys.Press(0, false);
    keys.Press(300, false);
    EXPECT_FALSE(keys.IsDown(0));
    EXPECT_FALSE(keys.IsDown(300));
}
