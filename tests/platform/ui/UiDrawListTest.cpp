/*
 * Builds a draw list from a layout with one good and two bad picture paths, and checks the
 * batches, the sprite's data, the file paths and the logged errors.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/UiDrawList.h"
#include "platform/ui/UiFixture.h"

namespace {
// A sprite named by a PNG's path from the asset root (the content's icons) draws that picture;
// a path that leaves the asset folder or names no picture draws a plain rectangle, said once.
TEST_F(UiTest, ContentPicturesAreSpritesByTheirPath) {
  UiSprites::Reset();
  GameObject* root = Layouts::LoadText(R"({"name": "Root", "canvas": {}, "children": [
      {"name": "Icon", "rect": {"size": [190, 190]}, "image": {"sprite": "Base/icons/01_House.png"}},
      {"name": "Outside", "rect": {"size": [90, 90], "pos": [300, 0]}, "image": {"sprite": "../Base/icons/01_House.png"}},
      {"name": "Missing", "rect": {"size": [90, 90], "pos": [-300, 0]}, "image": {"sprite": "Base/icons/none.png"}}]})",
                                       "pictures.json");
  ASSERT_NE(root, nullptr);
  LogCapture log;
  // The second pass must give the same batches without logging again: two bad pictures over two
  // passes would otherwise make four errors, not the two expected below.
  for (int pass = 0; pass < 2; ++pass) {
    const UiDrawList list = UiDrawList::Build(Vector2(1242, 2688), nullptr);
    std::vector<std::string> sprites;
    for (const auto& b : list.batches) sprites.push_back(b.sprite);
    // Three images give two batches, because the two that fall back to plain rectangles share the
    // one with the empty sprite name.
    EXPECT_EQ(sprites, (std::vector<std::string>{"Base/icons/01_House.png", ""})) << "pass " << pass;
  }
  const UiSpriteInfo* info = UiSprites::Find("Base/icons/01_House.png");
  ASSERT_NE(info, nullptr);
  EXPECT_GT(info->size.x, 0.0f);
  EXPECT_EQ(info->border, Vector4(0.0f));
  EXPECT_EQ(UiSprites::FilePath("Base/icons/01_House.png"),
            std::string(WOBBLE_SOURCE_ASSETS) + "/Base/icons/01_House.png");
  // A bare name maps to a PNG in the sprites folder, while a path is taken from the asset root.
  EXPECT_EQ(UiSprites::FilePath("gear"), std::string(WOBBLE_SOURCE_ASSETS) + "/UI/Sprites/gear.png");
  EXPECT_EQ(UiSprites::FilePath("../Base/icons/01_House.png"), "");
  EXPECT_EQ(log.Count(Log::Level::Error), 2) << "each bad picture once";
  EXPECT_TRUE(log.Contains("'../Base/icons/01_House.png': leaves the asset folder", Log::Level::Error));
  EXPECT_TRUE(log.Contains("'Base/icons/none.png'", Log::Level::Error));
}
}  // namespace
