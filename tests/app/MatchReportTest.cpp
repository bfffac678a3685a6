/*
 * Follows a match into its report: the recorder stamps events, the census counts where every cube
 * is, autoplay decides whether events are kept, and the writer puts the matches into one JSON
 * document. The recorder, census and autoplay tests run on the match fixture, whose engine they
 * step themselves, so times and cube positions move only when a test asks for it. The writer tests
 * need no engine, just a temporary folder. A recorder counts time from BeginMatch, and a writer is
 * used in the order Open, WriteMatch for each match, Finish.
 */
#include <fstream>
#include <iterator>

#include "app/Autoplay.h"
#include "app/CommandLine.h"
#include "app/GameScene.h"
#include "app/MatchReport.h"
#include "common/MatchFixture.h"

namespace {
using match_test::MatchTest;

class MatchReportTest : public MatchTest {
 protected:
  // A fresh arena of the same scene, in play.
  void NewMatch() {
    gm->LoadStage(1);
    // Play is started only once the stage's settings are there and all nine computer jellies
    // exist, which takes some frames after the stage is loaded.
    ASSERT_TRUE(RunUntil([&] { return gm->GetStageSetting() && Units().size() == 9; }, 2.0));
    gm->GameStart();
    Run(0.5);
  }
  // Leaves out the total on purpose, so the tests can compare the five places against it.
  static int Sum(const CubeCensus& c) { return c.loose + c.carried + c.flying + c.plate + c.deactivated; }
  // Every cube of the arena, walls left out, found under the arena and the jellies.
  int ArenaCubes() {
    int n = 0;
    // Carried cubes hang under their jelly and not under the arena, so the player and each
    // computer jelly have to be searched as well.
    std::vector<GameObject*> roots{gm->GetStageObject(), Player()->GetGameObject()};
    for (AIUnit* u : Units()) roots.push_back(u->GetGameObject());
    // The argument true includes inactive objects; without it a cube taken out of play would be
    // missed.
    for (GameObject* r : roots) n += static_cast<int>(r->GetComponentsInChildren<GameCube>(true).size());
    return n - static_cast<int>(Stage()->GetWallCubes().size());
  }
};

TEST_F(MatchReportTest, RecorderStampsEveryEventWithTheGameSecondsOfItsMatch) {
  // Some frames pass before the recorder exists, so a time of 0.0 in the first event proves that
  // it counts from BeginMatch and not from the engine's start.
  Frames(7);
  MatchRecorder recorder;
  // Creating a recorder is enough to make it the current one.
  EXPECT_EQ(MatchRecorder::Current(), &recorder);
  recorder.BeginMatch();
  recorder.Record({{"type", "state"}, {"value", "READY"}});
  engine->Step(0.25f);
  engine->Step(1.0f / 60.0f);
  recorder.Record({{"type", "play_time"}, {"value", 119}});
  auto events = recorder.TakeEvents();
  // The second event comes 0.25 + 1/60 = 0.2667 seconds into the match, which is kept to the
  // millisecond as 0.267.
  EXPECT_EQ(events.dump(), R"([{"t":0.0,"type":"state","value":"READY"},{"t":0.267,"type":"play_time","value":119}])");
  EXPECT_TRUE(recorder.TakeEvents().empty());
  // A new match counts from its own start.
  recorder.BeginMatch();
  engine->Step(0.5f);
  // Without the new start this would be about 0.767.
  EXPECT_EQ(recorder.Now(), 0.5);
}

TEST_F(MatchReportTest, CensusPutsEveryCubeInExactlyOnePlace) {
  StartScene();
  gm->GameStart();
  Run(0.5);
  // This is a copy of the list, so the indexes below keep naming the same cubes while the arena's
  // own list shrinks.
  auto loose = Loose();
  ASSERT_GE(loose.size(), 12u);
  for (int i = 0; i < 3; ++i) Player()->AddCube(loose[i]);
  AIUnit* victim = Units()[0];
  for (int i = 3; i < 7; ++i) victim->AddCube(loose[i]);
  Units()[5]->AddCube(loose[7]);
  Units()[5]->DeliveryPulse(1);
  // Out of play: fallen out of the arena.
  loose[8]->GetGameObject()->SetActive(false);
  loose[8]->SetCubeState(GameCube::CubeState::DEACTIVE);
  loose[8]->SetInteractable(false);
  // A cube out of play must leave the arena's list of loose cubes by hand here, or the census
  // would report it as listed loose but not lying loose.
  std::erase(Stage()->GetPlaceCubes(), loose[8]);
  // Half of the victim's four cubes are knocked out and fly back to the arena.
  victim->KnockBack(Units()[5]);

  CubeCensus now = TakeCubeCensus();
  EXPECT_EQ(now.error, "");
  // The player holds 3, the victim 4 - 2 = 2, and the sixth jelly has sent off its only cube.
  EXPECT_EQ(now.carried, 5);
  EXPECT_EQ(now.flying, 3) << "two dropped, one on its way to the plate";
  EXPECT_EQ(now.plate, 0);
  EXPECT_EQ(now.deactivated, 1);
  EXPECT_EQ(now.loose, static_cast<int>(Loose().size()));
  EXPECT_EQ(Sum(now), now.total);
  // The cubes are counted a second time through the scene's objects, because the sum above would
  // also agree if the census had overlooked a cube altogether.
  EXPECT_EQ(now.total, ArenaCubes());

  // Long enough for the delivered cube to land on the plate. The jellies may pick up or drop
  // others meanwhile, so only the plate and the total are held to fixed numbers.
  Frames(120);
  CubeCensus later = TakeCubeCensus();
  EXPECT_EQ(later.error, "");
  EXPECT_EQ(later.plate, 1);
  EXPECT_EQ(Sum(later), later.total);
  EXPECT_EQ(later.total, now.total);
  // The comparison is made on text with ordered JSON, so the order of the keys is checked along
  // with their values.
  EXPECT_EQ(later.ToJson().dump(), nlohmann::ordered_json({{"loose", later.loose},
                                                           {"carried", later.carried},
                                                           {"flying", later.flying},
                                                           {"plate", 1},
                                                           {"deactivated", later.deactivated},
                                                           {"total", later.total}})
                                       .dump());
}

TEST_F(MatchReportTest, CensusNamesTheFirstCubeOutOfPlace) {
  StartScene();
  struct Case {
    const char* error;
    // Gets the loose cubes of the fresh arena and puts the first of them into the wrong state.
    std::function<void(std::vector<GameCube*>&)> breakIt;
    bool stray = false;  // the cube is in no list and would stay behind: destroyed after the check
  };
  const Case cases[] = {
      {"is in more than one place",
       [this](std::vector<GameCube*>& l) {
         // The cube is now carried and, put back by hand, also in the list of loose ones.
         Player()->AddCube(l[0]);
         Stage()->GetPlaceCubes().push_back(l[0]);
       }},
      {"rides in a jelly that does not carry it",
       [this](std::vector<GameCube*>& l) {
         // Adding and then removing the cube takes it off the jelly's list but leaves it inside
         // the jelly's object.
         Units()[2]->AddCube(l[0]);
         Units()[2]->RemoveCube(l[0]);
       },
       true},
      {"is carried but not inside its jelly",
       [this](std::vector<GameCube*>& l) {
         // The reverse of the case before: the jelly still lists the cube, but its object hangs
         // under the arena again.
         Units()[1]->AddCube(l[0]);
         l[0]->GetTransform()->SetParent(gm->GetStageObject()->GetTransform());
       }},
      {"is listed loose but is not lying loose",
       [](std::vector<GameCube*>& l) { l[0]->SetCubeState(GameCube::CubeState::TWEEN_PLATE); }},
      {"is in no place", [this](std::vector<GameCube*>& l) { std::erase(Stage()->GetPlaceCubes(), l[0]); }},
      {"is outside the arena", [](std::vector<GameCube*>& l) { l[0]->GetTransform()->SetParent(nullptr); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Each case damages its arena, so the next one needs a new one.
    NewMatch();
    // The new arena has to count without an error first, or the one found below might not come
    // from the change.
    ASSERT_EQ(TakeCubeCensus().error, "");
    auto loose = Loose();
    c.breakIt(loose);
    const std::string error = TakeCubeCensus().error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (c.stray) Destroy(loose[0]->GetGameObject());
  }
}
}  // namespace

namespace {
// A match's text as it stands in the report's list: four spaces further in.
std::string Indent(const std::string& text) {
  std::string out = "    ";
  for (char c : text) {
    // Only real line breaks are followed by spaces. A line break inside a JSON string is written
    // as an escape and stays untouched.
    out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

// Autoplay in this process, stopped a few seconds into play: whether the match's events were
// being kept by then.
class AutoplayRecordingTest : public MatchTest, public ::testing::WithParamInterface<bool> {};

// Waits for the match to reach play, lets three game seconds pass, notes how many events the
// current recorder holds and then ends the engine's run.
class StopAfterPlayStarts : public EngineSystem {
 public:
  void FrameUpdate() override {
    GameManager* gm = GameManager::Instance();
    if (!gm || gm->State() != GameState::GAME) return;
    // Negative means play has not been seen yet, so the start is taken once, in the first frame of
    // play.
    if (playStart < 0.0) playStart = Time::GameTime();
    if (Time::GameTime() - playStart < 3.0 || stopped) return;
    stopped = true;
    // Without a current recorder the count stays 0, which is also what the run without a report
    // expects.
    if (MatchRecorder* r = MatchRecorder::Current()) eventsKept = r->EventCount();
    Engine::Current()->Quit(0);
  }
  double playStart = -1.0;
  bool stopped = false;
  size_t eventsKept = 0;
};

TEST_P(AutoplayRecordingTest, EventsAreKeptOnlyWhenAReportIsAskedFor) {
  const bool report = GetParam();
  Options options;
  options.headless = options.autoplay = true;
  options.seed = 7;
  if (report) options.report = dir / "report.json";
  StopAfterPlayStarts stop;
  engine->AddSystem(&stop);
  LogCapture log;
  // This must not end the test on failure, because the engine still holds a pointer to the local
  // system and the next line has to remove it.
  EXPECT_EQ(RunAutoplay(options, 7, GameScene::GAME), 1) << "stopped before the match's end";
  engine->RemoveSystem(&stop);
  // If play was never reached, the count would still be 0 and the run without a report would pass
  // for the wrong reason.
  ASSERT_TRUE(stop.stopped);
  if (report)
    EXPECT_GT(stop.eventsKept, 5u) << "states, clock ticks and analytics";
  else
    EXPECT_EQ(stop.eventsKept, 0u);
}
INSTANTIATE_TEST_SUITE_P(WithAndWithoutReport, AutoplayRecordingTest, ::testing::Bool());

// The report written a match at a time reads as the whole report dumped at once.
TEST(ReportWriterTest, WritesEachMatchAsItEndsAndTheWholeAsOneDocument) {
  platform_test::TempDir dir;
  using Json = nlohmann::ordered_json;
  const Json save = {{"OPTION_DATA", {{"_tutorial", true}}}, {"PLAY_DATA", Json::object()}};
  const Json first = {{"result", "WIN"},
                      {"events", Json::array({{{"t", 0.0}, {"type", "state"}, {"value", "READY"}}})},
                      {"cubes", {{"loose", 3}}}};
  // The line break and the quotes in the name check that escaped text survives the indenting.
  const Json second = {{"result", "DRAW"}, {"events", Json::array()}, {"name", "a\nb \"quoted\""}};
  const Json scenes = Json::array({{{"t", 0.0}, {"name", "Splash"}}, {{"t", 2.5}, {"name", "Lobby"}}});
  // No match, one and two cover the empty list, a list without a comma and one with it. All three
  // use the same path, so opening has to discard the report from before.
  for (const std::vector<Json>& matches : {std::vector<Json>{}, {first}, {first, second}}) {
    SCOPED_TRACE(matches.size());
    const std::string path = dir / "r.json";
    ReportWriter writer;
    std::string error;
    // The largest 64-bit seed would come out as -1 if it were written as a signed number.
    ASSERT_TRUE(writer.Open(path, 18446744073709551615ull, error)) << error;
    for (const Json& m : matches) {
      ASSERT_TRUE(writer.WriteMatch(m, error)) << error;
      // On disk as soon as it is written.
      std::ifstream in(path);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find(Indent(m.dump(2))), std::string::npos);
    }
    ASSERT_TRUE(writer.Finish(matches.empty() ? Json::array() : scenes, save, error)) << error;
    Json whole;
    whole["seed"] = 18446744073709551615ull;
    whole["matches"] = Json(matches);
    if (matches.empty()) whole["matches"] = Json::array();
    whole["scenes"] = matches.empty() ? Json::array() : scenes;
    whole["save"] = save;
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The dump ends without a line break, and the writer adds one at the end of the file.
    EXPECT_EQ(text, whole.dump(2) + "\n");
  }
}

TEST(ReportWriterTest, NamesTheFileItCannotWrite) {
  platform_test::TempDir dir;
  std::string error;
  {
    ReportWriter writer;
    EXPECT_FALSE(writer.Open(dir / "missing/r.json", 1, error));
    EXPECT_EQ(error, "cannot write the report " + (dir / "missing/r.json") + ": No such file or directory");
  }
  {
    ReportWriter writer;
    EXPECT_FALSE(writer.Open(dir.Path(), 1, error));
    // Here the path is a folder. Only the start of the message is checked, not the reason behind
    // it.
    EXPECT_EQ(error.rfind("cannot write the report " + dir.Path(), 0), 0u) << error;
  }
  // A full disk: the match that does not fit is reported.
  ReportWriter writer;
  // This device opens normally and refuses what is written to it, so the error can first appear in
  // WriteMatch. It does so only if the match is really pushed out there and not left in a buffer
  // until Finish.
  ASSERT_TRUE(writer.Open("/dev/full", 1, error)) << error;
  EXPECT_FALSE(writer.WriteMatch({{"result", "WIN"}}, error));
  EXPECT_EQ(error, "cannot write the report /dev/full");
}
}  // namespace
