/*
 * Checks clips, decoder and player, mostly with short videos whose frames carry their own number
 * as a grey level, so that a decoded picture tells which frame it is. WriteNumberedClip encodes
 * such a file into a temporary folder, VideoClip reports its size and timing, and VideoDecoder or
 * the player turns a frame number back into pixels for MeanLevel to measure. The player tests run
 * the engine loop and build the UI draw list, because playing alone decodes nothing: a frame is
 * decoded when it is drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/EngineFixture.h"
#include "platform/PlatformTestUtil.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiDrawList.h"
#include "platform/ui/UiTexture.h"
#include "platform/video/VideoClip.h"
#include "platform/video/VideoDecoder.h"
#include "platform/video/VideoEncoder.h"
#include "platform/video/VideoPlayer.h"

namespace {
using platform_test::TempDir;

// Frame i is a flat grey of level 40 + 6 i: after lossy coding each frame still tells its number.
int LevelOf(int frame) { return 40 + 6 * frame; }

// Takes at most 36 frames: LevelOf(35) is 250, but LevelOf(36) is 256 and would wrap to 0 in a
// byte. Failures are recorded with EXPECT, as ASSERT cannot be used in a function that returns a
// value, and the path is returned even then.
std::string WriteNumberedClip(const TempDir& dir, int frames, int width = 64, int height = 48) {
  const std::string path = dir / "numbered.webm";
  VideoEncoder::Settings settings;
  settings.width = width;
  settings.height = height;
  std::string error;
  auto encoder = VideoEncoder::Create(path, settings, &error);
  EXPECT_TRUE(encoder) << error;
  if (!encoder) return path;
  // Drawn at twice the size, as the clip tool does, and scaled down by the encoder.
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * 2 * height * 2 * 4);
  for (int i = 0; i < frames; ++i) {
    for (size_t p = 0; p < rgba.size(); p += 4) {
      rgba[p] = rgba[p + 1] = rgba[p + 2] = static_cast<uint8_t>(LevelOf(i));
      rgba[p + 3] = 255;
    }
    // The fourth argument is the row length in bytes: 64 * 2 * 4 = 512 at the default width.
    EXPECT_TRUE(encoder->AddFrame(rgba.data(), width * 2, height * 2, width * 2 * 4, &error)) << error;
  }
  EXPECT_TRUE(encoder->Finish(&error)) << error;
  return path;
}

// The mean green level of a decoded picture.
double MeanLevel(const std::vector<uint8_t>& rgba) {
  double sum = 0.0;
  // Green can stand for the whole pixel because the frames are grey. An empty buffer gives 0 / 0,
  // a NaN, which EXPECT_NEAR rejects.
  for (size_t p = 1; p < rgba.size(); p += 4) sum += rgba[p];
  return sum / (rgba.size() / 4);
}

TEST(VideoClipTest, FramesComeBackInOrderForwardAndAfterGoingBack) {
  TempDir dir;
  const std::string path = WriteNumberedClip(dir, 30);
  std::string error;
  auto clip = VideoClip::Load(path, &error);
  ASSERT_TRUE(clip) << error;
  EXPECT_EQ(clip->Width(), 64);
  EXPECT_EQ(clip->Height(), 48);
  // The helper leaves the rate at the encoder's default, so this pins that default too; 30 frames
  // at 15 a second make the 2 s below.
  EXPECT_DOUBLE_EQ(clip->FrameRate(), 15.0);
  EXPECT_EQ(clip->FrameCount(), 30);
  EXPECT_DOUBLE_EQ(clip->Length(), 2.0);

  auto decoder = VideoDecoder::Open(path, &error);
  ASSERT_TRUE(decoder) << error;
  std::vector<uint8_t> rgba;
  // Forward, a repeat, back to the start, and forward again.
  for (int frame : {0, 5, 5, 29, 2, 17}) {
    ASSERT_TRUE(decoder->Frame(frame, rgba, &error)) << error;
    ASSERT_EQ(rgba.size(), 64u * 48u * 4u);
    // Levels lie 6 apart, so 2.5 leaves room for coding loss but not for a neighbour: frame 5 is
    // 70 and frame 6 is 76.
    EXPECT_NEAR(MeanLevel(rgba), LevelOf(frame), 2.5) << "frame " << frame;
  }
  // Numbers start at 0, so 30 is the first past the end. The decoder fails there instead of
  // repeating the last picture; holding or looping is settled beforehand by FrameAt.
  EXPECT_FALSE(decoder->Frame(30, rgba, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_NE(error.find("ends before frame 30"), std::string::npos) << error;
}

TEST(VideoClipTest, FrameAtLoopsOrHoldsTheLastFrame) {
  TempDir dir;
  std::string error;
  auto clip = VideoClip::Load(WriteNumberedClip(dir, 30), &error);
  ASSERT_TRUE(clip) << error;
  struct Case {
    double seconds;
    bool loop;
    int frame;
  };
  // Times round down to a frame: 1.99 * 15 = 29.85 gives 29, and 7.5 s is 1.5 s into the fourth
  // round, 22.5, so 22. A time right on a boundary, such as 2 + 4/15, must not slip to the frame
  // before through rounding. Negative time gives frame 0 and does not wrap backwards.
  for (Case c : {Case{0.0, true, 0}, Case{1.0 / 15.0, true, 1}, Case{1.99, true, 29}, Case{2.0, true, 0},
                 Case{2.0 + 4.0 / 15.0, true, 4}, Case{7.5, true, 22}, Case{2.0, false, 29}, Case{50.0, false, 29},
                 Case{-1.0, true, 0}})
    EXPECT_EQ(clip->FrameAt(c.seconds, c.loop), c.frame) << c.seconds << (c.loop ? " looping" : " once");
}

TEST(VideoClipTest, TheCommittedClipsAreSmallSquareLoops) {
  for (const char* name : {"Match", "Arena", "Lobby"}) {
    const std::string path = std::string(WOBBLE_SOURCE_ASSETS) + "/Video/" + name + ".webm";
    std::string error;
    auto clip = VideoClip::Load(path, &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->Width(), 240) << name;
    EXPECT_EQ(clip->Height(), 240) << name;
    EXPECT_DOUBLE_EQ(clip->FrameRate(), 15.0) << name;
    // At 15 frames a second, 3 to 4 s means 45 to 60 frames.
    EXPECT_GE(clip->Length(), 3.0) << name;
    EXPECT_LE(clip->Length(), 4.0) << name;
    EXPECT_LE(std::filesystem::file_size(path), 300u * 1024u) << name;
    // The last frame decodes, and so does the first again: the loop's seam.
    auto decoder = VideoDecoder::Open(path, &error);
    ASSERT_TRUE(decoder) << error;
    std::vector<uint8_t> last, first;
    ASSERT_TRUE(decoder->Frame(clip->FrameCount() - 1, last, &error)) << error;
    // The full length wraps to frame 0, so the decoder has to go back from the last frame.
    ASSERT_TRUE(decoder->Frame(clip->FrameAt(clip->Length(), true), first, &error)) << error;
    EXPECT_EQ(first.size(), 240u * 240u * 4u);
    EXPECT_NE(first, last) << name << ": a still picture";
  }
}

TEST(VideoClipTest, BadFilesAreNamedWithTheReason) {
  TempDir dir;
  const std::string good = WriteNumberedClip(dir, 30);
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string flipped = bytes;
  // Inverts every seventh byte from a third of the way in; the file keeps its size and its
  // beginning.
  for (size_t i = bytes.size() / 3; i < bytes.size(); i += 7) flipped[i] = static_cast<char>(~flipped[i]);
  struct Case {
    const char* name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"empty.webm", ""},
      {"text.webm", "this is no video\n"},
      {"head.webm", bytes.substr(0, 200)},
      {"png.webm", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0')},
  };
  for (const auto& c : cases) {
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before Load opens the file.
    std::ofstream(dir / c.name, std::ios::binary) << c.content;
    std::string error;
    EXPECT_FALSE(VideoClip::Load(dir / c.name, &error)) << c.name;
    EXPECT_NE(error.find(dir / c.name), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(VideoClip::Load(dir / "missing.webm", &error));
  EXPECT_NE(error.find("missing.webm"), std::string::npos) << error;

  // Damage past the header is found when the frame is decoded, never as a crash.
  std::ofstream(dir / "flipped.webm", std::ios::binary) << flipped;
  // Load may refuse this file or accept it, and either passes. Once it is accepted, the first
  // frame that fails must name the file, and the loop ends there.
  if (auto clip = VideoClip::Load(dir / "flipped.webm", &error)) {
    auto decoder = VideoDecoder::Open(clip->Path(), &error);
    ASSERT_TRUE(decoder) << error;
    std::vector<uint8_t> rgba;
    for (int i = 0; i < clip->FrameCount(); ++i)
      if (!decoder->Frame(i, rgba, &error)) {
        EXPECT_NE(error.find("flipped.webm"), std::string::npos) << error;
        break;
      }
  }

  // Through the asset folder: the key's file is named in the log, and nothing is kept.
  const std::string root = Assets::Root();
  // The root is process-wide, so it is put back below, before the temporary folder is deleted.
  Assets::SetRoot(dir.Path());
  std::filesystem::create_directories(dir / "Video");
  std::ofstream(dir / "Video/Broken.webm", std::ios::binary) << "no video";
  {
    platform_test::LogCapture log;
    EXPECT_FALSE(VideoClip::Get("Video/Broken"));
    EXPECT_FALSE(VideoClip::Get("../outside"));
    EXPECT_EQ(log.CountErrors({"Video/Broken.webm"}), 1);
    EXPECT_EQ(log.CountErrors({"../outside", "not a key"}), 1);
  }
  Assets::SetRoot(root);
  VideoClip::UnloadAll();
}

// A player on a canvas's raw image, through the engine loop.
class VideoPlayerTest : public EngineTest {
 protected:
  // The base class goes first, since the objects below live in its engine. A fatal failure in here
  // makes gtest skip the test body, so the tests can use the clip and the player unchecked.
  void SetUp() override {
    EngineTest::SetUp();
    std::string error;
    clip = VideoClip::Load(WriteNumberedClip(dir, 30), &error);
    ASSERT_TRUE(clip) << error;
    GameObject* canvas = GameObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    canvas->AddComponent<RectTransform>();
    tile = GameObject::Create("Tile", canvas->GetTransform());
    tile->AddComponent<RectTransform>()->SetSizeDelta(Vector2(240.0f));
    player = tile->AddComponent<VideoPlayer>();
    image = tile->AddComponent<RawImage>();
    // The image is given the texture once, before any clip is set. The tests set clips later and
    // still draw through it, so the player has to fill this same object.
    image->SetTexture(player->Texture());
  }
  // What the canvases would draw now: the tile's batch, or nullptr.
  const UiTexture* Drawn() {
    // The list is a member because the pointer returned is borrowed from one of its batches.
    list = UiDrawList::Build(Vector2(1242.0f, 2688.0f), nullptr);
    for (auto& b : list.batches)
      if (b.texture) return b.texture.get();
    return nullptr;
  }
  TempDir dir;
  std::shared_ptr<VideoClip> clip;
  GameObject* tile = nullptr;
  VideoPlayer* player = nullptr;
  RawImage* image = nullptr;
  UiDrawList list;
};

TEST_F(VideoPlayerTest, TheFrameShownFollowsThePlayedTimeAndLoops) {
  player->SetClip(clip);
  player->Play();
  struct Step {
    int frames;  // at 60 a second
    int shown;
  };
  // 4 engine frames a clip frame; the clip is 2 s long.
  for (Step s : {Step{0, 0}, Step{4, 1}, Step{56, 15}, Step{59, 29}, Step{1, 0}, Step{20, 5}}) {
    // The steps add up to 0, 4, 60, 119, 120 and 140 engine frames. 119 / 4 rounds down to 29, the
    // last frame; 120 is exactly 2 s and wraps to 0; 140 is 20 past the wrap, so 5.
    Frames(s.frames);
    EXPECT_EQ(player->FrameIndex(), s.shown) << "at " << player->Time() << " s";
  }
  // Nothing was drawn, so nothing was decoded.
  EXPECT_EQ(player->FramesDecoded(), 0);
  const UiTexture* texture = Drawn();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 64);
  EXPECT_EQ(texture->height, 48);
  EXPECT_NEAR(MeanLevel(texture->rgba), LevelOf(5), 2.5);
  // The version tells a new picture from a reused one, even where the pixels would look alike.
  const uint64_t version = texture->version;
  // The same frame again is not decoded again; the next one is.
  Drawn();
  EXPECT_EQ(texture->version, version);
  Frames(4);
  Drawn();
  EXPECT_EQ(texture->version, version + 1);
  EXPECT_NEAR(MeanLevel(texture->rgba), LevelOf(6), 2.5);
}

TEST_F(VideoPlayerTest, StopsWhenSwitchedOffAndStandsWhileTheAppIsPaused) {
  player->SetClip(clip);
  player->Play();
  Frames(20);
  engine->SetApplicationPaused(true);
  Frames(30);
  // Had time run on, 50 engine frames would give frame 12. The pause holds the time but leaves the
  // player playing, so 4 more frames lead to 6.
  EXPECT_EQ(player->FrameIndex(), 5);
  EXPECT_TRUE(player->IsPlaying());
  engine->SetApplicationPaused(false);
  Frames(4);
  EXPECT_EQ(player->FrameIndex(), 6);
  tile->SetActive(false);
  // Switching off stops and rewinds at once, with no engine frame in between, and switching on
  // again does not resume.
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_EQ(player->FrameIndex(), 0);
  tile->SetActive(true);
  Frames(10);
  EXPECT_EQ(player->FrameIndex(), 0);
  // A new clip starts stopped at its first frame; without one nothing is drawn.
  player->Play();
  Frames(8);
  // This is the same clip, by now at frame 2 (8 / 4); setting it again still stops and rewinds.
  player->SetClip(clip);
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_EQ(player->FrameIndex(), 0);
  ASSERT_NE(Drawn(), nullptr);
  player->SetClip(nullptr);
  EXPECT_EQ(Drawn(), nullptr);
}

TEST_F(VideoPlayerTest, AClipWhoseFileHasGoneIsReportedOnceAndDrawsNothing) {
  // Loaded, then taken away before anything drew it.
  const std::string path = clip->Path();
  player->SetClip(clip);
  player->Play();
  std::filesystem::remove(path);
  platform_test::LogCapture log;
  for (int i = 0; i < 30; ++i) {
    // Each round moves on by one clip frame and asks for a new picture, so a player that reported
    // every failed attempt would log far more than one error.
    Frames(4);
    EXPECT_EQ(Drawn(), nullptr);
  }
  EXPECT_EQ(log.CountErrors({path}), 1);
}
}  // namespace
