#include <algorithm>

#include "platform/ui/Font.h"
#include "platform/ui/UiFixture.h"

namespace {
TEST_F(UiTest, TextIsMeasuredFromTheFontsAdvancesAtItsSize) {
  Font* font = Font::Default();
  ASSERT_NE(font, nullptr);
  // The committed font's own advances: "Half time!" is 5.047 ems wide.
  const float width = font->Lines("Half time!", 100.0f, 0.0f)[0].width;
  EXPECT_NEAR(width, 504.69f, 0.05f);
  EXPECT_NEAR(font->Lines("Half time!", 150.0f, 0.0f)[0].width, width * 1.5f, 0.01f);
  EXPECT_NEAR(font->Lines("Play Play", 100.0f, 0.0f)[0].width,
              2 * font->Lines("Play", 100.0f, 0.0f)[0].width + font->Advance(' ') * 100.0f, 0.01f);
  // Through a widget, at its font size.
  GameObject* root = LoadTestLayout();
  ASSERT_NE(root, nullptr);
  EXPECT_NEAR(Get("Popup/Title")->GetComponent<Text>()->PreferredWidth(), width * 1.5f, 0.01f);
  // Two-byte characters are one glyph each; a stray byte shows as a question mark.
  EXPECT_EQ(Font::DecodeUtf8("15\xC3\x97"), (std::vector<uint32_t>{'1', '5', 0xD7}));
  EXPECT_EQ(Font::DecodeUtf8("a\xC3"), (std::vector<uint32_t>{'a', '?'}));
}

TEST_F(UiTest, WrappedTextBreaksBetweenWordsToFitItsWidth) {
  Font* font = Font::Default();
  ASSERT_NE(font, nullptr);
  const std::string line = "Watch a video for a 15-second cube magnet";
  auto lines = font->Lines(line, 70.0f, 860.0f);
  ASSERT_GE(lines.size(), 2u);
  std::string rejoined;
  for (auto& l : lines) {
    EXPECT_LE(l.width, 860.0f);
    EXPECT_NE(l.codepoints.front(), static_cast<uint32_t>(' '));
    for (uint32_t cp : l.codepoints) rejoined += static_cast<char>(cp);
    rejoined += ' ';
  }
  EXPECT_EQ(rejoined, line + " ");
  // A line break always breaks; a word longer than the width stands alone on its line.
  EXPECT_EQ(font->Lines("a\nb", 70.0f, 0.0f).size(), 2u);
  EXPECT_EQ(font->Lines("Unbreakable word", 70.0f, 10.0f).size(), 2u);
}

TEST_F(UiTest, TheGlyphAtlasHoldsDistancesInsideHighAndOutsideLow) {
  Font* font = Font::Default();
  ASSERT_NE(font, nullptr);
  const Font::Glyph* g = font->Find('H');
  ASSERT_NE(g, nullptr);
  const int x0 = static_cast<int>(g->uvMin.x * font->AtlasWidth()),
            y0 = static_cast<int>(g->uvMin.y * font->AtlasHeight());
  const int x1 = static_cast<int>(g->uvMax.x * font->AtlasWidth()),
            y1 = static_cast<int>(g->uvMax.y * font->AtlasHeight());
  int deepest = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) deepest = std::max<int>(deepest, font->Atlas()[y * font->AtlasWidth() + x]);
  EXPECT_GT(deepest, 160);
  EXPECT_LT(font->Atlas()[y0 * font->AtlasWidth() + x0], 20);  // the padding's corner is far outside
  EXPECT_GT(g->size.y, font->Ascender() * 0.5f);
}
}  // namespace
