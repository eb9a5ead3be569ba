// The entity flags of the table const.
#include "KGE/obj/entities/luaEntityFlags.h"
#include "tests/KGE/lua/ScriptStateFixture.h"

TEST_F(ScriptStateTest, EntityFlagsAreSignedThirtyTwoBitConstants)
{
    KGE::LuaRegisterEntityFlags(L);
    // Bit 31 alone reads as -2^31, and bits 24 to 31 together as -2^24 = -16777216, because the
    // constants are signed.
    EXPECT_EQ(Eval("const.efPlayerFlag7"), "-2147483648");
    EXPECT_EQ(Eval("const.efPlayerFlags"), "-16777216");
    EXPECT_EQ(Eval("const.efUnderConstructionRemove"), "8388608");
}
