// Text as cached word images, with the system's fonts: how texts are cut into words and laid out,
// when an entry gets its border, pieces of long texts, effects, and the pixels words are drawn with.
#include "InterfaceFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/ui/krFontFace.h"
#include "support/LogCapture.h"

#include <set>

namespace {

using namespace KR::UIL;

// Draws texts through the interface and then looks at what they left behind: a draw record for
// each piece drawn, and a cached entry that holds the piece's text, size and effect. A record's
// item is the index of its entry, which is how the helpers get from a drawing to its text. Frame()
// has to run before an entry's cells or the atlas pixels are read, because the images are placed
// at that point. Tests clear the records between steps, while the cached entries stay.
class Text : public InterfaceTest {
protected:
    std::vector<std::string> RecordedTexts()
    {
        std::vector<std::string> texts;
        for (const DrawRecord& record : State().records)
            if (record.kind == kDrawText)
                texts.push_back(State().texts[size_t(record.item)].text);
        return texts;
    }
    // Gives the first plain entry with this text, passing over effect entries, which can carry the
    // same text. When none is found the test is marked as failed but goes on, so a static empty
    // entry keeps the returned reference valid.
    const TextEntry& Entry(const std::string& text)
    {
        for (const TextEntry& entry : State().texts)
            if (entry.text == text && entry.effect == TextEffect::kNone)
                return entry;
        static TextEntry none;
        ADD_FAILURE() << "no entry for '" << text << "'";
        return none;
    }
};

TEST_F(Text, WordsAreCutAtSpacesAndOverlapByOnePixel)
{
    DrawText({10, 20}, nullptr, "ab  cd", 0xFFFFFFFFu, 0, 0.0f, nullptr);
    EXPECT_EQ(RecordedTexts(), (std::vector<std::string>{"ab", " ", " ", "cd"}))
        << "the empty piece between the spaces draws nothing";
    const std::vector<DrawRecord>& records = State().records;
    const int32_t ab = Entry("ab").advance, space = Entry(" ").advance;
    EXPECT_EQ(records[0].box.min, KSL::Point(10, 20));
    // Each piece starts on the last pixel of the one before. With advances of 20 for "ab" and 5
    // for a space, "ab" starts at 10 and the others at 29, 33 and 37; the empty piece takes no
    // pixel off.
    EXPECT_EQ(records[1].box.min.x, 10 + ab - 1);
    EXPECT_EQ(records[3].box.min.x, 10 + ab - 1 + 2 * (space - 1));
    EXPECT_EQ(records[0].box.max.y - records[0].box.min.y, Entry("ab").height) << "natural size";

    State().records.clear();
    DrawText({0, 0}, nullptr, "ab cd", 0xFFFFFFFFu, 0, 30.0f, nullptr);
    EXPECT_EQ(RecordedTexts(), (std::vector<std::string>{"ab cd"})) << "a turned text is one piece";
}

TEST_F(Text, MagnifiedAboveFivePercentTheEntryGetsABorderAndANewPlace)
{
    DrawText({0, 0}, nullptr, "word", 0xFFFFFFFFu, 0, 0.0f, nullptr);
    Frame();
    const TextEntry& entry = Entry("word");
    ASSERT_EQ(entry.cells.size(), 1u);
    const int32_t height = entry.height;
    const KSL::Box plainCell = State().packer->GetCellBox(entry.cells[0]);
    const auto stretch = [&](int32_t targetHeight) {
        StretchText(nullptr, "word", {{0, 0}, {entry.advance, targetHeight}}, 0xFFFFFFFFu, 0, 0.0f);
    };
    // Whole-number division rounds this down to at most 5 percent above the natural height, while
    // the + 1 below brings the next height surely past it: a height of 19 gives 19 and then 21.
    stretch(height * 105 / 100);
    EXPECT_FALSE(Entry("word").bordered);
    stretch(height * 106 / 100 + 1);
    EXPECT_TRUE(Entry("word").bordered);
    // The border is decided while drawing, but the larger cell exists only once the frame has been
    // rendered.
    Frame();
    const KSL::Box cell = State().packer->GetCellBox(Entry("word").cells[0]);
    EXPECT_EQ(cell.Size(), plainCell.Size() + KSL::Point(2, 2)) << "placed again on the render thread, with a border";
}

TEST_F(Text, TextsWiderThanHalfTheAtlasArePlacedInPieces)
{
    // The interface is taken down and started again around the change, so that its atlas is made
    // in the new size.
    Shutdown();
    vars.Set(KR::cv::kr_uiTextureWidth, 128);
    vars.Set(KR::cv::kr_uiTextureHeight, 128);
    Init();
    const char* text = "abcdefghijklmnopqrstuvwxyz";
    StretchText(nullptr, text, {}, 0xFFFFFFFFu, 0, 0.0f);
    ASSERT_FALSE(State().texts.empty());
    Frame();
    const TextEntry& entry = Entry(text);
    ASSERT_GT(entry.width, 64);
    // Pieces are at most half the atlas, 64 pixels, and the division rounds up: a width of 200
    // gives 263 / 64 = 4 pieces.
    EXPECT_EQ(entry.cells.size(), size_t((entry.width + 63) / 64));
    int32_t total = 0;
    for (int32_t cell : entry.cells)
        total += State().packer->GetCellBox(cell).Size().x;
    EXPECT_EQ(total, entry.width);
    vars.Set(KR::cv::kr_uiTextureWidth, 2048);
    vars.Set(KR::cv::kr_uiTextureHeight, 1024);
}

TEST_F(Text, EffectsGrowTheirImagesAndShadowsRepeatTheWords)
{
    StretchTextEffect(nullptr, "x", {{0, 0}, {0, 0}}, 0xFFFFFFFFu, TextEffect::kOutline, 0xFF000000u, 2, 0, 0,
                      KSL::Point::NoHeight, 0, 0.0f);
    ASSERT_EQ(State().records.size(), 2u) << "the outline, then the text over it";
    const TextEntry& outline = State().texts[size_t(State().records[0].item)];
    const TextEntry& plain = State().texts[size_t(State().records[1].item)];
    EXPECT_EQ(outline.effect, TextEffect::kOutline);
    // An outline of 2 pixels is added on both sides, so the image grows by 4 and starts 2 pixels
    // up and to the left of the text.
    EXPECT_EQ(outline.width, plain.width + 4);
    EXPECT_EQ(outline.height, plain.height + 4);
    EXPECT_EQ(State().records[0].box.min, KSL::Point(-2, -2));
    EXPECT_EQ(State().records[0].color, 0xFF000000u);

    State().records.clear();
    // The shadow's shift is its size times the direction: 3 times (1, 0) moves it from x 10 to 13,
    // with y unchanged.
    StretchTextEffect(nullptr, "x", {{10, 10}, {10, 10}}, 0xFFFFFFFFu, TextEffect::kDropShadow, 0xFF000000u, 3, 1, 0,
                      KSL::Point::NoHeight, 0, 0.0f);
    ASSERT_EQ(State().records.size(), 2u);
    EXPECT_EQ(State().records[0].box.min, KSL::Point(13, 10)) << "the same word 3 pixels to the right";
    EXPECT_EQ(State().records[0].item, State().records[1].item);
    EXPECT_EQ(State().records[0].color, 0xFF000000u);
}

TEST_F(Text, AnEffectEntryNeverSharesTheImageOfAPlainText)
{
    StretchTextEffect(nullptr, "x", {}, 0xFFFFFFFFu, TextEffect::kOutline, 0xFF000000u, 2, 0, 0, KSL::Point::NoHeight,
                      0, 0.0f);
    const FontID font = GetFontID();
    // What a plain-text key of the text below would once have equalled.
    const std::string lookalike = "x_" + std::to_string(font) + "_2_2";
    DrawText({0, 0}, nullptr, lookalike.c_str(), 0xFFFFFFFFu, 0, 0.0f, nullptr);
    std::set<int32_t> entries;
    for (const DrawRecord& record : State().records)
        entries.insert(record.item);
    EXPECT_EQ(entries.size(), 3u);
}

// A text longer than the interface draws is refused whole with the reason; a word whose image would
// be larger than the largest drawn (also a turned or effect text, drawn whole), and an outline or
// shadow spread wider than the widest (also one whose size takes a script's product past 32 bits),
// is refused while the rest of its text is drawn. Nothing refused is rasterised.
TEST_F(Text, TextsAndImagesPastTheirBoundsAreRefused)
{
    testsupport::LogCapture log("ui-text-bounds");
    std::string words;
    while (words.size() < 16384)
        words += "ab ";
    // Cuts 16386 bytes to the limit, leaving 5461 times "ab " and a last "a". That makes 5461
    // words, 5461 spaces and one more word, 10923 records, which is what 16384 * 2 / 3 + 1 gives.
    words.resize(16384);
    DrawText({0, 0}, nullptr, words.c_str(), 0xFFFFFFFFu, 0, 0.0f, nullptr);
    EXPECT_EQ(RecordedTexts().size(), 16384u * 2 / 3 + 1) << "a text of the longest length is drawn";
    State().records.clear();
    words += "x";
    DrawText({0, 0}, nullptr, words.c_str(), 0xFFFFFFFFu, 0, 0.0f, nullptr);
    StretchTextEffect(nullptr, words.c_str(), {}, 0xFFFFFFFFu, TextEffect::kOutline, 0xFF000000u, 1, 0, 0,
                      KSL::Point::NoHeight, 0, 0.0f);
    EXPECT_TRUE(State().records.empty());
    EXPECT_NE(log.Text().find("A text of more than 16384 bytes is not drawn: \"ab ab ab"), std::string::npos)
        << log.Text();

    const std::string wide(2000, 'W');
    DrawText({0, 0}, nullptr, ("ok " + wide + " ok").c_str(), 0xFFFFFFFFu, 0, 0.0f, nullptr);
    EXPECT_EQ(RecordedTexts(), (std::vector<std::string>{"ok", " ", " ", "ok"}));
    EXPECT_NE(log.Text().find("\"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW...\" is not drawn: its image of "),
              std::string::npos)
        << log.Text();
    State().records.clear();
    // The plain pieces are cached by now, so a later rise in the number of entries can come only
    // from the turned text or the effects.
    DrawText({0, 0}, nullptr, "ok ok", 0xFFFFFFFFu, 0, 0.0f, nullptr);
    const size_t drawn = State().texts.size();
    State().records.clear();
    DrawText({0, 0}, nullptr, ("ok " + wide).c_str(), 0xFFFFFFFFu, 0, 30.0f, nullptr);
    // 17 is the first size past the limit, -17 shows that the sign makes no difference, and
    // INT32_MAX times the direction -3 would leave 32 bits. Four sizes with two effects leave
    // eight plain words.
    for (const int32_t size : {17, -17, 5000, INT32_MAX}) {
        StretchTextEffect(nullptr, "ok", {}, 0xFFFFFFFFu, TextEffect::kOutline, 0xFF000000u, size, 0, 0,
                          KSL::Point::NoHeight, 0, 0.0f);
        StretchTextEffect(nullptr, "ok", {}, 0xFFFFFFFFu, TextEffect::kExtrudedShadow, 0xFF000000u, size, -3, 2,
                          KSL::Point::NoHeight, 0, 0.0f);
    }
    EXPECT_EQ(RecordedTexts(), std::vector<std::string>(8, "ok")) << "only the plain texts under the effects";
    EXPECT_NE(log.Text().find("An outline or extruded shadow of 17 pixels is not drawn: at most 16 pixels are"),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(State().texts.size(), drawn) << "no entry for what was refused";
    StretchTextEffect(nullptr, "ok", {}, 0xFFFFFFFFu, TextEffect::kOutline, 0xFF000000u, 16, 0, 0, KSL::Point::NoHeight,
                      0, 0.0f);
    EXPECT_EQ(State().texts.size(), drawn + 1) << "the widest outline is drawn";
    Frame();
    for (const TextEntry& entry : State().texts) {
        EXPECT_LE(entry.width, 4096) << entry.text;
        EXPECT_LE(entry.height, 4096) << entry.text;
    }
}

TEST_F(Text, WordImagesAreWhiteWithTheGlyphsCoverageInAlpha)
{
    DrawText({0, 0}, "Arial, 30", "Ag", 0xFFFFFFFFu, 0, 0.0f, nullptr);
    Frame();
    const TextEntry& entry = Entry("Ag");
    const KSL::Box cell = State().packer->GetCellBox(entry.cells.at(0));
    plat::GfxLockedRect locked;
    ASSERT_TRUE(plat::GfxOk(State().systemAtlas->LockRect(0, &locked, nullptr, plat::GfxLock::ReadOnly)));
    int inked = 0, partial = 0;
    for (int y = cell.min.y; y < cell.max.y; ++y)
        for (int x = cell.min.x; x < cell.max.x; ++x) {
            // The pitch is in bytes and may be more than the visible row, so the row is found
            // through a byte pointer before it is read as 32-bit pixels.
            const uint32_t pixel = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.bits) +
                                                                     ptrdiff_t(y) * locked.pitch)[x];
            if (!pixel)
                continue;
            ++inked;
            EXPECT_EQ(pixel & 0x00FFFFFFu, 0x00FFFFFFu) << std::hex << pixel;
            // L = 1 gives alpha 3, 32 gives 127 and 64 gives 255, and all of these leave 3 when
            // divided by 4; L = 0 is a zero pixel and was skipped above.
            EXPECT_EQ((pixel >> 24) % 4, 3u) << "alpha 4 L - 1 of a grey level L";
            partial += pixel != 0xFFFFFFFFu;
        }
    // Reached even when a pixel fails, since the checks in the loop do not end the test.
    State().systemAtlas->UnlockRect(0);
    EXPECT_GT(inked, 50);
    EXPECT_GT(partial, 0) << "an ascent above 20 pixels is anti-aliased";
}

} // namespace
