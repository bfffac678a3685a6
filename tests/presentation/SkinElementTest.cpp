#include <gtest/gtest.h>

#include <vector>

#include "common/LobbyFixture.h"
#include "core/GameLayers.h"
#include "platform/render/MeshRenderer.h"
#include "platform/ui/UiModelView.h"
#include "presentation/SkinAssets.h"

namespace {
using lobby_test::LobbyTest;

// A cell's jelly wears its skin on the interface layer; a skin not yet opened is a dark
// silhouette, an opened one keeps its colours whether unlocked or not; the parts ride the wave.
TEST_F(LobbyTest, SkinCellsShowTheirSkinOrItsSilhouette) {
  const std::vector<JellySkinPtr> skins = LoadSkins();
  ASSERT_GE(skins.size(), 3u);
  // Skin 2 opened but not unlocked; skins 3 and up not opened.
  SetSave({4, {1}, {1, 2}, {1}, 1});
  ASSERT_NO_FATAL_FAILURE(OpenLobby());
  Tap("skinObj");
  ASSERT_EQ(lobby->skinElements.size(), skins.size());
  const Color dark(0.1f, 0.1f, 0.1f, 1.0f);
  for (size_t i = 0; i < skins.size(); ++i) {
    const JellySkin& skin = *skins[i];
    SCOPED_TRACE(skin.GetName());
    SkinElement* cell = lobby->skinElements[i].Get();
    ASSERT_EQ(cell->GetSkinData()->GetID(), skin.GetID());
    MeshRenderer* body = cell->meshRender.Get();
    EXPECT_EQ(body->GetGameObject()->Layer(), GameLayers::UI);
    // The cell's model view draws the jelly in its rectangle, framed by the body alone so that
    // every cell's jelly has one size.
    auto* view = cell->GetGameObject()->GetComponentInChildren<UiModelView>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(body->GetGameObject()->GetComponentInParent<UiModelView>(), view);
    Bounds framed;
    ASSERT_TRUE(view->FramedBounds(framed));
    EXPECT_LT(glm::distance(framed.center, body->WorldBounds().center), 1e-3f);
    EXPECT_LT(glm::distance(framed.size, body->WorldBounds().size), 1e-3f);
    const Material& own = *body->SharedMaterial();
    const Material& authored = *skin.GetMaterial();
    ASSERT_NE(&own, &authored) << "the cell works on its own copy";
    const bool opened = skin.GetID() <= 2;
    if (opened) {
      EXPECT_EQ(own.GetColor("_MainColor"), authored.GetColor("_MainColor"));
    } else {
      Color main = dark, fog = dark;
      main.w = authored.GetColor("_MainColor").w;
      fog.w = authored.GetColor("_FogColor").w;
      EXPECT_EQ(own.GetColor("_MainColor"), main);
      EXPECT_EQ(own.GetColor("_FogColor"), fog);
    }
    ASSERT_EQ(cell->skinParts.size(), skin.GetParts().size());
    for (auto& [obj, data] : cell->skinParts) {
      GameObject* part = obj.Get();
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(part->Layer(), GameLayers::UI);
      EXPECT_EQ(part->GetTransform()->LocalRotation(), Quaternion(1.0f, 0.0f, 0.0f, 0.0f));
      EXPECT_EQ(part->GetTransform()->LocalPosition(), JellySkin::GetSkinPartsPosition(body, data));
      for (auto* r : part->GetComponentsInChildren<MeshRenderer>(true)) {
        EXPECT_FALSE(r->CastShadows());
        EXPECT_EQ(r->GetMaterial()->GetColor("_BaseColor") == dark, !opened);
      }
    }
  }
}
}  // namespace
