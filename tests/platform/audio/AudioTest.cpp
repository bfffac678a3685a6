/*
 * Tests clip loading and the playing of sources. Wav builds small files in memory, sound or broken
 * in a chosen way, to check the clip's length and the error texts. The source tests then step the
 * engine frame by frame and watch IsPlaying and Time, with a one-second clip. Only the last test
 * opens the dummy device itself, to see that sources get mixer channels.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "common/EngineFixture.h"
#include "platform/PlatformTestUtil.h"
#include "platform/audio/Audio.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/scene/GameObject.h"

namespace {
using platform_test::TempDir;

// Writes a plain 44-byte header followed by constant samples. With cut set, the header still
// promises dataBytes but only half of them follow.
std::string Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes,
                bool cut = false) {
  std::string s = "RIFF";
  auto u32 = [&](uint32_t v) {
    // WAV numbers go lowest byte first: 22050 is written as 22 56 00 00 in hex.
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
  };
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36.
  u32(36 + dataBytes);
  s += "WAVEfmt ";
  u32(16);
  u16(format);
  u16(channels);
  u32(rate);
  u32(rate * channels * bits / 8);
  u16(static_cast<uint16_t>(channels * bits / 8));
  u16(bits);
  s += "data";
  u32(dataBytes);
  s += std::string(cut ? dataBytes / 2 : dataBytes, '\x10');
  return s;
}

TEST(AudioClipTest, AClipsLengthIsKnownWithoutADeviceAndBadFilesAreNamed) {
  TempDir dir;
  // Stereo 8-bit at 22050 Hz: 11025 frames are half a second.
  std::ofstream(dir / "half.wav", std::ios::binary) << Wav(1, 2, 22050, 8, 22050);
  std::string error;
  auto clip = AudioClip::Load(dir / "half.wav", &error);
  ASSERT_TRUE(clip) << error;
  EXPECT_FLOAT_EQ(clip->Length(), 0.5f);
  EXPECT_EQ(clip->Channels(), 2);
  // The committed effects, made by gen_sounds.
  struct Effect {
    const char* key;
    float seconds;
  };
  for (Effect e : {Effect{"Sound/SMASH", 0.45f}, Effect{"Sound/CONTRIBUTION", 0.3f}, Effect{"Sound/FIREWORKS", 1.7f},
                   Effect{"Sound/CLAP", 2.0f}}) {
    auto c = AudioClip::Load(std::string(WOBBLE_SOURCE_ASSETS) + "/" + e.key + ".wav", &error);
    ASSERT_TRUE(c) << error;
    EXPECT_NEAR(c->Length(), e.seconds, 0.001f) << e.key;
    EXPECT_EQ(c->SampleRate(), 44100);
  }
  struct Bad {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // Each file is stopped by a different fault. The last one holds a RIFF header with no chunks, so
  // no channel count is ever given; its length is passed as 12 because the text contains NUL
  // bytes.
  const Bad bad[] = {
      {"text.wav", "hello", "not a WAV file"},
      {"float.wav", Wav(3, 1, 44100, 32, 400), "not plain PCM"},
      {"cut.wav", Wav(1, 1, 44100, 16, 400, true), "runs past the end"},
      {"six.wav", Wav(1, 6, 44100, 16, 400), "only mono or stereo"},
      {"empty.wav", std::string("RIFF\x04\0\0\0WAVE", 12), "only mono or stereo"},
  };
  for (const Bad& b : bad) {
    std::ofstream(dir / b.name, std::ios::binary) << b.bytes;
    EXPECT_FALSE(AudioClip::Load(dir / b.name, &error)) << b.name;
    EXPECT_NE(error.find(dir / b.name), std::string::npos) << error;
    EXPECT_NE(error.find(b.error), std::string::npos) << error;
  }
}

class AudioSourceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // 44100 samples at 44100 Hz last one second, so playing time and position in the clip can be
    // read as the same number.
    clip = AudioClip::FromSamples(std::vector<int16_t>(44100, 1000), 44100, "one second");
    source = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    source->SetClip(clip);
  }
  std::shared_ptr<AudioClip> clip;
  AudioSource* source = nullptr;
};

TEST_F(AudioSourceTest, ASourcePlaysItsClipsLengthAndStopsRestartsAndSwitchesOff) {
  source->Play();
  // The expected times fit 60 frames a second: 30 frames reach the middle, and 40 more pass the
  // end.
  Frames(30);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_NEAR(source->Time(), 0.5, 0.02);
  Frames(40);
  EXPECT_FALSE(source->IsPlaying());  // one second is over
  source->Play();
  Frames(30);
  source->Stop();
  EXPECT_FALSE(source->IsPlaying());
  Frames(5);
  EXPECT_FALSE(source->IsPlaying());
  // Restarting begins at the start, also while it plays.
  source->Play();
  Frames(30);
  source->Play();
  EXPECT_TRUE(source->IsPlaying());
  // No frame has run since the restart, so the time is exactly 0.
  EXPECT_EQ(source->Time(), 0.0);
  // Switched off it stops and will not play.
  source->SetEnabled(false);
  EXPECT_FALSE(source->IsPlaying());
  source->Play();
  EXPECT_FALSE(source->IsPlaying());
  source->SetEnabled(true);
  source->Play();
  source->GetGameObject()->SetActive(false);
  EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioSourceTest, LoopsPitchAndTheApplicationPauseShapeHowLongItPlays) {
  source->SetLoop(true);
  source->Play();
  // These frames cover about 2.5 seconds, well past the end of the clip, so only looping keeps it
  // going.
  Frames(150);
  EXPECT_TRUE(source->IsPlaying());
  source->SetLoop(false);
  source->SetPitch(2.0f);
  source->Play();
  // At double pitch 27 frames use up 0.9 seconds of the clip, and the 6 after them carry it to
  // 1.1.
  Frames(27);
  EXPECT_TRUE(source->IsPlaying());
  Frames(6);
  EXPECT_FALSE(source->IsPlaying());  // twice as fast, half a second
  source->SetPitch(1.0f);
  source->Play();
  Frames(30);
  engine->SetApplicationPaused(true);
  // Two seconds of paused frames would outlast the clip, yet the source must stay at the middle
  // and finish only after the pause.
  Frames(120);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_NEAR(source->Time(), 0.5, 0.02);
  engine->SetApplicationPaused(false);
  Frames(40);
  EXPECT_FALSE(source->IsPlaying());
}

TEST_F(AudioSourceTest, OnTheDummyDeviceEverySourceOfAFullPoolGetsAChannel) {
  std::string error;
  ASSERT_TRUE(Audio::Open(true, &error)) << error;
  std::vector<AudioSource*> pool;
  for (int i = 0; i < 21; ++i) {
    auto* s = GameObject::Create("SFX")->AddComponent<AudioSource>();
    s->SetClip(clip);
    s->SetVolume(0.5f);
    s->SetPitch(i % 2 ? 1.0f : 1.5f);
    s->Play();
    pool.push_back(s);
  }
  Frames(1);
  for (auto* s : pool) EXPECT_GE(s->MixerChannel(), 0);
  // Stopping gives the channel up at once, without waiting for a frame.
  pool[3]->Stop();
  EXPECT_EQ(pool[3]->MixerChannel(), -1);
  // The sources are destroyed while the device is still open, before Close takes it away.
  for (auto* s : pool) DestroyImmediate(s->GetGameObject());
  Audio::Close();
  EXPECT_FALSE(Audio::IsOpen());
}
}  // namespace
