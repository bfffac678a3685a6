/*
 * Plays the Match clip through the engine into an offscreen GL target and compares the pixels read
 * back with frames that a second decoder, opened here, takes from the same file. The player
 * supplies only its frame index, and that index picks the reference frame, so a picture that is
 * late or stuck shows up as a large mean difference. Asset root, overlay and screen size are
 * process-wide, so they are set up first and put back at the end for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/EngineFixture.h"
#include "common/OffscreenGl.h"
#include "platform/assets/Assets.h"
#include "platform/device/Input.h"
#include "platform/render/Camera.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiRenderer.h"
#include "platform/video/VideoClip.h"
#include "platform/video/VideoDecoder.h"
#include "platform/video/VideoPlayer.h"

namespace {
// The committed match clip on a full-screen raw image, drawn by the UI renderer: what shows is
// the decoded frame of the time played, and it moves on as the clip plays.
TEST(VideoPlayerGlTest, TheDrawnPictureIsTheFrameOfThePlayedTime) {
  Random::InitState(1);
  Engine engine;
  const std::string previous = Assets::Root();
  Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
  UiRenderer::InstallOverlay();
  constexpr int S = 240;
  OffscreenGl gl;
  // A failed ASSERT inside Open leaves only Open; the wrapper is what ends this test as well.
  ASSERT_NO_FATAL_FAILURE(gl.Open(S, S));
  Input::SetScreenSize(Vector2(S, S));
  Camera* camera = GameObject::Create("Camera")->AddComponent<Camera>();
  GameObject* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto* rect = canvas->AddComponent<RectTransform>();
  rect->SetAnchors(Vector2(0.0f), Vector2(1.0f));
  GameObject* tile = GameObject::Create("Tile", canvas->GetTransform());
  auto* tileRect = tile->AddComponent<RectTransform>();
  tileRect->SetAnchors(Vector2(0.0f), Vector2(1.0f));
  tileRect->SetSizeDelta(Vector2(0.0f));
  auto* player = tile->AddComponent<VideoPlayer>();
  tile->AddComponent<RawImage>()->SetTexture(player->Texture());
  auto clip = VideoClip::Get("Video/Match");
  ASSERT_TRUE(clip);
  player->SetClip(clip);
  player->Play();

  std::string error;
  auto decoder = VideoDecoder::Open(clip->Path(), &error);
  ASSERT_TRUE(decoder) << error;
  auto picture = [&] {
    gl.renderer->Draw(engine.Scenes(), *camera, Vector2(S, S));
    ImageIO::Image image = OffscreenGl::Read(S, S);
    return image;
  };
  // Mean absolute difference per channel between the picture and a decoded frame.
  auto difference = [&](const ImageIO::Image& image, int frame) {
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(decoder->Frame(frame, rgba, &error)) << error;
    double sum = 0.0;
    // One index runs over both buffers, so the screen has to be the clip's own 240 x 240. Alpha is
    // left out, which makes the divisor 240 * 240 * 3 = 172800.
    for (size_t i = 0; i < rgba.size(); ++i)
      if (i % 4 != 3) sum += std::abs(rgba[i] - image.rgba[i]);
    return sum / (rgba.size() / 4 * 3);
  };
  engine.RunFrames(20);
  const int first = player->FrameIndex();
  const ImageIO::Image a = picture();
  EXPECT_LT(difference(a, first), 3.0);
  engine.RunFrames(60);
  const int second = player->FrameIndex();
  // With equal indices the last two checks would ask one frame both to match and to differ.
  ASSERT_NE(first, second);
  const ImageIO::Image b = picture();
  EXPECT_LT(difference(b, second), 3.0);
  EXPECT_GT(difference(b, first), 6.0) << "the picture did not move on";
  std::string written;
  ImageIO::WritePng(std::string(WOBBLE_BINARY_DIR) + "/video-player.png", b, written);
  UiRenderer::RemoveOverlay();
  gl.Close();
  Input::SetScreenSize(Vector2(1242, 2688));
  Assets::SetRoot(previous);
  VideoClip::UnloadAll();
}
}  // namespace
