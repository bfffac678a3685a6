/*
 * Exercises the asset store end to end: keys become JSON files under a root folder or calls to a
 * registered factory, and results come back at once or through a completion on a later frame. The
 * fixture points the global root at a fresh temporary folder, registers a counting parser for
 * Swatch, and restores the earlier root afterwards. Tests write files, issue requests and step
 * frames, then compare the results, the captured log and the parse count. Sketch has no parser, so
 * it serves the factory and missing loader cases.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/EngineFixture.h"
#include "platform/assets/Assets.h"

namespace fs = std::filesystem;

namespace {

// A small file asset: {"size": N}.
struct Swatch {
  int size = 0;
};
// A second type, to show that one key holds one asset per type.
struct Sketch {
  std::string text;
};

// Counts parser runs, which lets a test tell a cached asset from one that was read again. It lives
// outside the fixture so that the parser needs no capture, and SetUp zeroes it for each test.
int g_parses = 0;

class AssetsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/wobble-assets-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base = pattern;
    // The root sits one level below the temporary folder. That leaves room for a file which is
    // outside the root but still inside what TearDown deletes.
    root = base / "assets";
    fs::create_directories(root);
    // The root is global state, so the old value must be read before SetRoot replaces it.
    previousRoot = Assets::Root();
    Assets::SetRoot(root.string());
    g_parses = 0;
    Assets::RegisterParser<Swatch>("Swatch", [](const nlohmann::json& j, const std::string&, std::string& error) {
      ++g_parses;
      // The checks run in this order because a const json may be indexed only with a key it holds.
      // A fractional size such as 2.5 fails the last check instead of being cut to 2.
      if (!j.is_object() || !j.contains("size") || !j["size"].is_number_integer()) {
        error = "a swatch needs an integer size";
        return std::shared_ptr<Swatch>();
      }
      return std::make_shared<Swatch>(Swatch{j["size"].get<int>()});
    });
  }
  void TearDown() override {
    EngineTest::TearDown();
    Assets::SetRoot(previousRoot);
    // With an error code remove_all reports failure without throwing, so a cleanup problem does
    // not end the test run.
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  void Write(const std::string& relative, const std::string& text) {
    fs::path p = root / relative;
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // caller loads it.
    std::ofstream(p) << text;
  }

  fs::path base, root;
  std::string previousRoot;
};

TEST_F(AssetsTest, ALoadedKeyCompletesBeforeLoadAsyncReturns) {
  Write("Color/Blue.json", R"({"size": 4})");
  ASSERT_NE(Assets::Load<Swatch>("Color/Blue"), nullptr);
  std::shared_ptr<Swatch> got;
  // No frame is run after this call, so got can be set only from inside LoadAsync itself.
  Assets::LoadAsync<Swatch>("Color/Blue", [&](std::shared_ptr<Swatch> s) { got = s; });
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->size, 4);
  EXPECT_EQ(got, Assets::GetLoaded<Swatch>("Color/Blue"));
  EXPECT_EQ(Assets::KeyOf(got.get()), "Color/Blue");
  EXPECT_EQ(g_parses, 1);  // loaded assets stay loaded
}

TEST_F(AssetsTest, AnUnloadedKeyCompletesOnALaterFrameOnceForAllRequests) {
  Write("Color/Red.json", R"({"size": 7})");
  std::vector<int> order;
  Assets::LoadAsync<Swatch>("Color/Red", [&](std::shared_ptr<Swatch> s) { order.push_back(s ? s->size : -1); });
  // The factor of ten tells the two completions apart: one parse of size 7 must give 7 and then
  // 70, in the order of the requests. A null asset would show up as -1.
  Assets::LoadAsync<Swatch>("Color/Red", [&](std::shared_ptr<Swatch> s) { order.push_back(s ? s->size * 10 : -1); });
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(Assets::GetLoaded<Swatch>("Color/Red"), nullptr);
  // Two requests for one key count as a single pending load.
  EXPECT_EQ(Assets::PendingCount(), 1);
  Frames(1);
  EXPECT_EQ(order, (std::vector<int>{7, 70}));
  EXPECT_EQ(g_parses, 1);
  EXPECT_EQ(Assets::PendingCount(), 0);
}

TEST_F(AssetsTest, CodeMadeTemplatesLoadLikeFiles) {
  int made = 0;
  Assets::RegisterFactory<Sketch>("UI/Skin Element", [&](std::string&) {
    ++made;
    return std::make_shared<Sketch>(Sketch{"element"});
  });
  std::shared_ptr<Sketch> got;
  Assets::LoadAsync<Sketch>("UI/Skin Element", [&](std::shared_ptr<Sketch> s) { got = s; });
  // A factory asset keeps the same timing as a file: nothing arrives until a frame has run.
  EXPECT_EQ(got, nullptr);
  Frames(1);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->text, "element");
  EXPECT_EQ(Assets::Load<Sketch>("UI/Skin Element"), got);
  EXPECT_EQ(made, 1);
  // The same key holds nothing of another type.
  LogCapture log;
  EXPECT_EQ(Assets::Load<Swatch>("UI/Skin Element"), nullptr);
}

TEST_F(AssetsTest, FailedLoadsLogTheKeyAndThePathAndGiveNothing) {
  Write("Color/Broken.json", R"({"size": )");
  Write("Color/Wrong.json", R"({"colour": "blue"})");
  struct Case {
    const char* key;
    const char* reason;
  };
  // Each case fails at a later stage than the one before: finding the file, reading it as JSON,
  // and turning the JSON into a Swatch.
  const Case cases[] = {
      {"Color/Missing", "missing file"},
      {"Color/Broken", "not valid JSON"},
      {"Color/Wrong", "a swatch needs an integer size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    LogCapture log;
    bool called = false;
    // Starts out non-null so that the null checked below must have been delivered by the
    // completion.
    std::shared_ptr<Swatch> got = std::make_shared<Swatch>();
    Assets::LoadAsync<Swatch>(c.key, [&](std::shared_ptr<Swatch> s) {
      called = true;
      got = s;
    });
    Frames(1);
    EXPECT_TRUE(called);
    EXPECT_EQ(got, nullptr);
    // This must hold before the first log line is indexed. It also pins one error for each failed
    // request.
    ASSERT_EQ(log.Count(Log::Level::Error), 1);
    const std::string& line = log.lines[0].second;
    EXPECT_NE(line.find(c.key), std::string::npos) << line;
    EXPECT_NE(line.find(Assets::PathOf(c.key)), std::string::npos) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    // Comes after the log checks because another failing load may log again and upset the count.
    EXPECT_EQ(Assets::Load<Swatch>(c.key), nullptr);
  }
}

// A failure must not be remembered: the same key succeeds once its file exists, with no reset in
// between.
TEST_F(AssetsTest, AFailedLoadIsTriedAgainByTheNextRequest) {
  LogCapture log;
  EXPECT_EQ(Assets::Load<Swatch>("Late"), nullptr);
  Write("Late.json", R"({"size": 2})");
  auto s = Assets::Load<Swatch>("Late");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->size, 2);
}

TEST_F(AssetsTest, KeysThatCouldLeaveTheAssetFolderAreRefused) {
  // A readable asset right outside the root, which no key may reach.
  std::ofstream(base / "secret.json") << R"({"size": 99})";
  // This file is real, so "./Color/Blue" and "Color/./Blue" are refused for their spelling and not
  // for lack of a file.
  Write("Color/Blue.json", R"({"size": 1})");
  // From base/assets, "Color/../../secret" goes down one folder and up two, which lands on
  // base/secret, where a readable file waits.
  const char* keys[] = {"../secret", "Color/../../secret", "/etc/passwd", "Color\\..\\..\\secret",
                        "",          "./Color/Blue",       "Color/./Blue"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(Assets::IsSafeKey(key));
    LogCapture log;
    EXPECT_EQ(Assets::Load<Swatch>(key), nullptr);
    EXPECT_TRUE(log.Contains("leaves the asset folder", Log::Level::Error));
  }
  EXPECT_TRUE(Assets::IsSafeKey("Color/Blue"));
  EXPECT_TRUE(Assets::IsSafeKey("UI/Skin Element"));
  // Two dots inside a longer name are harmless; they climb only when they form a whole path
  // segment.
  EXPECT_TRUE(Assets::IsSafeKey("a..b"));
  // Stays 0 because a refused key must be turned away before its file is parsed.
  EXPECT_EQ(g_parses, 0);
}

TEST_F(AssetsTest, LoadAllSkipsBadFilesAndKeepsFileNameOrder) {
  // Written out of order, so the sorted result cannot come from the order of creation. Of the
  // rest, b is malformed, d is valid JSON but no object, e has another extension and f lies in a
  // subfolder.
  Write("Base/c.json", R"({"size": 3})");
  Write("Base/a.json", R"({"size": 1})");
  Write("Base/b.json", R"({"size": )");
  Write("Base/d.json", R"([1, 2])");
  Write("Base/e.txt", R"({"size": 5})");
  Write("Base/sub/f.json", R"({"size": 6})");
  LogCapture log;
  std::vector<std::string> keys;
  auto all = Assets::LoadAll<Swatch>("Base", &keys);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->size, 1);
  EXPECT_EQ(all[1]->size, 3);
  EXPECT_EQ(keys, (std::vector<std::string>{"Base/a", "Base/c"}));
  // Only b and d are errors; the .txt file and the subfolder are passed over silently.
  EXPECT_EQ(log.Count(Log::Level::Error), 2);
  EXPECT_TRUE(log.Contains("Base/b", Log::Level::Error));
  EXPECT_TRUE(log.Contains("Base/d", Log::Level::Error));
  // Loaded through the folder, found by key afterwards.
  EXPECT_EQ(Assets::GetLoaded<Swatch>("Base/a"), all[0]);
}

TEST_F(AssetsTest, LoadAllOfAMissingOrEscapingFolderGivesNothing) {
  LogCapture log;
  EXPECT_TRUE(Assets::LoadAll<Swatch>("Nowhere").empty());
  EXPECT_TRUE(Assets::LoadAll<Swatch>("..").empty());
  // "Base/../.." ends at the parent of the root, so it is refused like "..".
  EXPECT_TRUE(Assets::LoadAll<Swatch>("Base/../..").empty());
  EXPECT_EQ(log.Count(Log::Level::Error), 3);
}

TEST_F(AssetsTest, ATypeWithoutParserIsReported) {
  // The file exists and is valid JSON, which leaves the missing parser as the cause of the
  // failure.
  Write("Note.json", R"({"text": "hi"})");
  LogCapture log;
  EXPECT_EQ(Assets::Load<Sketch>("Note"), nullptr);
  EXPECT_TRUE(log.Contains("no loader", Log::Level::Error));
}

TEST_F(AssetsTest, AFailingFactoryIsReported) {
  // A factory can fail by throwing or by returning null with its error text filled in. Both must
  // give null to the caller and put their reason in the log.
  Assets::RegisterFactory<Sketch>(
      "Bad", [](std::string& error) -> std::shared_ptr<Sketch> { throw std::runtime_error("factory broke"); });
  Assets::RegisterFactory<Sketch>("Empty", [](std::string& error) -> std::shared_ptr<Sketch> {
    error = "nothing to make";
    return nullptr;
  });
  LogCapture log;
  EXPECT_EQ(Assets::Load<Sketch>("Bad"), nullptr);
  EXPECT_EQ(Assets::Load<Sketch>("Empty"), nullptr);
  EXPECT_TRUE(log.Contains("\"Bad\"", Log::Level::Error));
  EXPECT_TRUE(log.Contains("factory broke", Log::Level::Error));
  EXPECT_TRUE(log.Contains("nothing to make", Log::Level::Error));
}

TEST_F(AssetsTest, AThrowingCompletionIsLoggedAndTheOthersStillRun) {
  Write("A.json", R"({"size": 1})");
  Write("B.json", R"({"size": 2})");
  LogCapture log;
  int done = 0;
  // The throwing completion comes first, so the count of 2 proves that neither its neighbour on
  // the same key nor the load of B was lost.
  Assets::LoadAsync<Swatch>("A", [](std::shared_ptr<Swatch>) { throw std::runtime_error("completion broke"); });
  Assets::LoadAsync<Swatch>("A", [&](std::shared_ptr<Swatch>) { ++done; });
  Assets::LoadAsync<Swatch>("B", [&](std::shared_ptr<Swatch>) { ++done; });
  EXPECT_NO_THROW(Frames(1));
  EXPECT_EQ(done, 2);
  EXPECT_TRUE(log.Contains("completion broke", Log::Level::Error));
  EXPECT_TRUE(log.Contains("\"A\"", Log::Level::Error));
}

TEST_F(AssetsTest, AChainedRequestFromACompletionIsServed) {
  Write("A.json", R"({"size": 1})");
  Write("B.json", R"({"size": 2})");
  int b = 0;
  Assets::LoadAsync<Swatch>("A", [&](std::shared_ptr<Swatch>) {
    Assets::LoadAsync<Swatch>("B", [&](std::shared_ptr<Swatch> s) { b = s ? s->size : -1; });
  });
  // The inner request is made while completions are running, so it gets extra frames and is not
  // tied to an exact one.
  Frames(3);
  EXPECT_EQ(b, 2);
}

TEST_F(AssetsTest, PendingLoadsAreDroppedWithTheEngine) {
  Write("A.json", R"({"size": 1})");
  bool called = false;
  Assets::LoadAsync<Swatch>("A", [&](std::shared_ptr<Swatch>) { called = true; });
  // The old engine is destroyed before the new one is built; assigning directly would let both
  // exist for a moment.
  engine.reset();
  engine = std::make_unique<Engine>();
  Frames(2);
  EXPECT_FALSE(called);
}

TEST_F(AssetsTest, TheDefaultRootCanComeFromTheEnvironment) {
  ::setenv("WOBBLE_ASSETS", root.c_str(), 1);
  // The path given here does not exist, so the result has to come from the variable.
  EXPECT_EQ(Assets::FindDefaultRoot("/nowhere/wobble"), root.string());
  ::unsetenv("WOBBLE_ASSETS");
  EXPECT_FALSE(Assets::FindDefaultRoot("/nowhere/wobble").empty());
}

}  // namespace
