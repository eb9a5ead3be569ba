/*
 * Checks on an in-memory clipboard that UTF-8 text survives unchanged and empty text reads back as
 * null.
 */
#include "KSL/term/crClipboard.h"
#include "platform/clipboard/clipClipboard.h"

#include <gtest/gtest.h>

TEST(Clipboard, TextComesBackByteForByte)
{
    KSL::SetClipboardBackend(plat::CreateMemoryClipboard());
    EXPECT_EQ(KSL::GetClipboardText(), nullptr);
    // The literal is split because the e would otherwise be read as another digit of the hex
    // escape.
    const char* text = "Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC \xF0\x9F\x98\x80";
    ASSERT_TRUE(KSL::SetClipboardText(text));
    ASSERT_NE(KSL::GetClipboardText(), nullptr);
    EXPECT_STREQ(KSL::GetClipboardText(), text);
    EXPECT_TRUE(KSL::SetClipboardText(""));
    EXPECT_EQ(KSL::GetClipboardText(), nullptr);
    EXPECT_EQ(KSL::GetKeyboardCodePage(), 65001);
}
