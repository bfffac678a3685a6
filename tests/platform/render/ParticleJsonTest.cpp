// Particle effect settings as data: the JSON form, its checks, and the committed effects.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/EngineFixture.h"
#include "platform/PlatformTestUtil.h"
#include "platform/assets/Assets.h"
#include "platform/render/ParticleJson.h"
#include "platform/render/ParticleSystem.h"
#include "platform/scene/GameObject.h"

namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

// Two systems are compared through their JSON texts, so every field that ToJson writes takes part
// without a getter for each.
TEST(ParticleJsonTest, SettingsReadBackAsWritten) {
  ParticleSystem a;
  a.SetDuration(2.5f);
  a.SetLooping(true);
  a.SetStartLifetime(0.75f);
  // A negative speed is a legal setting and must survive, unlike a negative duration, which is
  // refused below.
  a.SetStartSpeed(-3.0f);
  a.SetStartSize(0.4f);
  a.SetEndSizeScale(0.5f);
  a.SetGravityModifier(1.5f);
  a.SetRateOverTime(12.0f);
  a.SetMaxParticles(77);
  a.SetBursts({{0.0f, 5}, {1.25f, 9}});
  a.SetShape(2.0f, 45.0f, true);
  a.SetSimulationSpace(ParticleSystem::Space::Local);
  a.SetStartColor(Color(1.0f, 0.0f, 0.0f, 0.5f));
  a.SetStartColorChoices({Color(0.0f, 1.0f, 0.0f, 1.0f)});
  const Json doc = Json::parse(ParticleJson::ToJson(a).dump());
  ParticleSystem b;
  std::string error;
  ASSERT_TRUE(ParticleJson::Apply(doc, b, error)) << error;
  EXPECT_EQ(ParticleJson::ToJson(b).dump(), ParticleJson::ToJson(a).dump());
  // A field that ToJson left out would be missing from both texts and go unnoticed there, so these
  // two are read from the system itself.
  EXPECT_EQ(b.Bursts().size(), 2u);
  EXPECT_TRUE(b.ShapeIsRing());
  // Fields left out keep what the system has.
  ParticleSystem c;
  c.SetDuration(7.0f);
  ASSERT_TRUE(ParticleJson::Apply(Json::parse(R"({"startSize": 2})"), c, error)) << error;
  EXPECT_FLOAT_EQ(c.Duration(), 7.0f);
  EXPECT_FLOAT_EQ(c.StartSize(), 2.0f);
}

TEST(ParticleJsonTest, BadSettingsAreRefusedWithTheFieldNamedAndChangeNothing) {
  struct Case {
    const char* doc;
    // Text that must occur in the message. Some entries hold just the path, others also the
    // reason; list elements are named by their index, counted from 0.
    const char* field;
  };
  // Beside wrong types there are values of the right type but out of range, such as a lifetime of
  // 0 or a maximum of 1e12, which a 32-bit int cannot hold. In the burst list with a good first
  // entry, the fault in the second must keep the first from being applied too.
  const Case cases[] = {
      {R"([1, 2])", "Trail: expected an object"},
      {R"({"duraton": 1})", "Trail.duraton: unknown field"},
      {R"({"duration": -1})", "Trail.duration"},
      {R"({"duration": "long"})", "Trail.duration"},
      {R"({"looping": 1})", "Trail.looping"},
      {R"({"startLifetime": 0})", "Trail.startLifetime"},
      {R"({"maxParticles": 2.5})", "Trail.maxParticles"},
      {R"({"maxParticles": 1e12})", "Trail.maxParticles"},
      {R"({"bursts": {"time": 0}})", "Trail.bursts"},
      {R"({"bursts": [{"time": 0, "count": 3}, {"time": 1}]})", "Trail.bursts[1]"},
      {R"({"bursts": [{"time": 0, "count": -3}]})", "Trail.bursts[0].count"},
      {R"({"shape": {"cone": 200}})", "Trail.shape.cone"},
      {R"({"shape": {"radius": 1, "kind": "box"}})", "Trail.shape.kind: unknown field"},
      {R"({"simulationSpace": "world"})", "Trail.simulationSpace"},
      {R"({"startColor": "red"})", "Trail.startColor"},
      {R"({"startColors": ["#FF0000", "#12345"]})", "Trail.startColors[1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    ParticleSystem ps;
    ps.SetDuration(4.0f);
    // The whole state is taken as text before the call and compared afterwards, so a partly
    // applied document is caught whichever field it touched.
    const std::string before = ParticleJson::ToJson(ps).dump();
    std::string error;
    EXPECT_FALSE(ParticleJson::Apply(Json::parse(c.doc), ps, error, "Trail"));
    EXPECT_NE(error.find(c.field), std::string::npos) << error;
    EXPECT_EQ(ParticleJson::ToJson(ps).dump(), before);
  }
}

// Loading effects and letting them run needs the engine's frames; the tests of the JSON form above
// do without.
class ParticleAssetTest : public EngineTest {};

TEST_F(ParticleAssetTest, TheCommittedEffectsLoadWithTheDurationsThePoolsWaitFor) {
  // The root and the asset type are set up before the first ApplyAsset, which finds its file by a
  // key relative to that root.
  Assets::SetRoot(WOBBLE_SOURCE_ASSETS);
  ParticleJson::RegisterAssetType();
  struct Case {
    const char* key;
    // Seconds of emission as stored in the file. A changed effect file must be matched here.
    float duration;
    bool looping;
  };
  const Case cases[] = {{"Particles/Trail", 1.0f, true},         {"Particles/Knockback", 1.0f, false},
                        {"Particles/Contribution", 1.2f, false}, {"Particles/Confetti", 3.0f, false},
                        {"Particles/Fireworks", 1.6f, false},    {"Particles/MagnetRing", 15.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    GameObject* go = GameObject::Create("Effect");
    auto* ps = go->AddComponent<ParticleSystem>();
    ASSERT_TRUE(ParticleJson::ApplyAsset(c.key, *ps));
    EXPECT_FLOAT_EQ(ps->Duration(), c.duration);
    EXPECT_EQ(ps->Looping(), c.looping);
    // Each one shows something within its first half second.
    ps->Stop();
    // The component began playing with its default settings when it was added. Stopping and
    // playing again starts the duration anew with the loaded ones.
    ps->Play();
    Seconds(0.5);
    EXPECT_GT(ps->EmittedCount(), 0);
  }
  // A missing or broken file is reported and leaves the system as it was.
  platform_test::TempDir dir;
  fs::create_directories(dir / "Particles");
  platform_test::WriteFile(dir / "Particles/Bad.json", R"({"startSize": "big"})");
  // The root now points at the temporary folder, so the keys below resolve there: one file has
  // text where a number belongs, the other does not exist.
  Assets::SetRoot(dir.Path());
  // The capture exists before the two failing calls so that their messages land in it.
  LogCapture log;
  GameObject* go = GameObject::Create("Effect");
  auto* ps = go->AddComponent<ParticleSystem>();
  // A value set by hand shows that neither failure resets or overwrites the system.
  ps->SetDuration(2.0f);
  EXPECT_FALSE(ParticleJson::ApplyAsset("Particles/Bad", *ps));
  EXPECT_FALSE(ParticleJson::ApplyAsset("Particles/Missing", *ps));
  EXPECT_FLOAT_EQ(ps->Duration(), 2.0f);
  EXPECT_TRUE(log.Contains("startSize", Log::Level::Error));
  EXPECT_TRUE(log.Contains("Particles/Missing", Log::Level::Error));
}

// The committed files are what the committed generator writes, byte for byte.
TEST(ParticleGeneratorTest, RegeneratesTheCommittedEffects) {
  // The tool is a separate build target run as a process, so its absence is reported first with a
  // hint instead of as a failed run.
  const std::string tool = std::string(WOBBLE_BINARY_DIR) + "/gen_particles";
  ASSERT_TRUE(fs::exists(tool)) << "build the gen_particles target";
  platform_test::TempDir out;
  const int raw = std::system((tool + " --out " + out.Path() + " > /dev/null 2>&1").c_str());
  // std::system returns a wait status, not the exit code. The code can be read from it only after
  // a normal exit, hence the order of the two checks.
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  int compared = 0;
  // This direction finds files that are generated but missing or different among the committed
  // ones. The count is kept for the opposite check.
  for (auto& e : fs::directory_iterator(fs::path(out.Path()) / "Particles")) {
    const fs::path committed = fs::path(WOBBLE_SOURCE_ASSETS) / "Particles" / e.path().filename();
    ASSERT_TRUE(fs::exists(committed)) << e.path().filename() << " is generated but not committed";
    EXPECT_EQ(platform_test::ReadFile(e.path().string()), platform_test::ReadFile(committed.string()))
        << e.path().filename() << " differs from the generator's output";
    ++compared;
  }
  // And nothing stale lies beside them.
  int committed = 0;
  // Adding the bool counts regular files and skips folders. With six files generated and a seventh
  // left over from a removed effect, 6 against 7 fails.
  for (auto& e : fs::directory_iterator(fs::path(WOBBLE_SOURCE_ASSETS) / "Particles")) committed += e.is_regular_file();
  EXPECT_EQ(compared, committed);
  // Equal counts would also hold if both folders were empty, so at least the six effects loaded
  // above must have been compared.
  EXPECT_GE(compared, 6);
}

}  // namespace
