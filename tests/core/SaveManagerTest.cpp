/*
 * Drives the save manager against a real store and checks both what it returns and the exact text
 * of its four records: option, play, upgrade and unlock. A typical test starts a manager, changes
 * values, calls Restart() to end the run and open the store again, then starts a new manager and
 * compares. Save notifications go through the Callback hub, which lets tests count saves without
 * looking at the disk. Later tests damage records or the database file between runs, kill a saving
 * process or take the store away, and check what is repaired, kept aside, logged and still
 * playable.
 */
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/Callback.h"
#include "core/SaveManager.h"
#include "platform/storage/DiskFlushCounter.h"
#include "platform/storage/SaveHealth.h"
#include "platform/storage/SaveRecordText.h"
#include "services/EventsManager.h"
#include "services/ServicesTestUtil.h"

namespace {
using services_test::ServicesTest;

// Records are compared as text, so the order of the fields and the missing spaces are part of what
// is expected.
const char* const DEFAULT_OPTION =
    R"({"_haptics":true,"_sounds":true,"_review":false,"_first":false,"_tutorial":false})";
// The option record once the first launch has been handled.
const char* const FIRST_OPTION = R"({"_haptics":true,"_sounds":true,"_review":false,"_first":true,"_tutorial":false})";
const char* const DEFAULT_PLAY = R"({"_stage":0,"_money":0,"_bestScore":0,"_playCount":0})";
const char* const DEFAULT_UPGRADE = R"({"_startCubeLevel":0,"_lastUpgradeType":0,"_showRV":false})";
const char* const DEFAULT_UNLOCK =
    R"({"_currentSkinId":1,"_skinOpenValue":0,"_unlockedSkinIdList":[1],"_openedSkinIdList":[1],)"
    R"("_unlockedModelIdList":[1]})";

// Writes any text, valid JSON or not, as a stored record.
void WriteRawRecord(const std::string& dbPath, const std::string& key, const std::string& text) {
  // A connection of its own beside the store's, closed again before the caller starts a save
  // manager. A failed ASSERT leaves only this helper.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO records(key, json) VALUES(?1, ?2)", -1, &s, nullptr),
            SQLITE_OK);
  // Binding the values instead of pasting them into the statement lets broken JSON and quotes
  // reach the record unchanged. SQLITE_TRANSIENT makes SQLite take its own copy of the text.
  sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, text.c_str(), -1, SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// Adds the start of a save manager, reads of stored text and notification counters to the services
// fixture. Objects do not carry over a Restart(), so tests fetch the manager again after it.
class SaveManagerTest : public ServicesTest {
 protected:
  // The hub, then the save manager, then one frame so it loads.
  SaveManager* StartSave() {
    // A hub that is already there is kept, along with the listeners registered on it.
    if (!Callback::Instance()) GameObject::Create("Callback")->AddComponent<Callback>();
    SaveManager* save = GameObject::Create("SaveManager")->AddComponent<SaveManager>();
    Frames(1);
    return save;
  }
  // The fallback text is not JSON, so a missing record cannot pass for one of the expected ones.
  std::string Stored(const char* key) { return SaveRecordText::Read(*store, key).value_or("<missing>"); }
  // Counts the notifications of one kind from now on.
  int* Listen(CallbackType type) {
    // Shared between the listener and the fixture's list, so the raw pointer handed back stays
    // good until the fixture is gone, even if the listener is dropped earlier.
    auto counter = std::make_shared<int>(0);
    counters.push_back(counter);
    GameObject* owner = GameObject::Create("Listener");
    Callback::Instance()->SetListener(
        type, [counter] { ++*counter; }, owner);
    return counter.get();
  }
  std::vector<std::shared_ptr<int>> counters;
};

TEST_F(SaveManagerTest, CreationStoresDefaultsInFieldOrderForMissingKeysOnly) {
  SaveRecordText::Write(*store, SaveManager::PLAY_DATA_KEY, R"({"_stage":4,"_money":9,"_bestScore":2,"_playCount":3})");
  GameObject::Create("SaveManager")->AddComponent<SaveManager>();  // created, not yet active
  // No frame has run: the defaults are stored as soon as the component is added. The play record
  // already existed and keeps its values, which reach the getters once the manager has loaded.
  EXPECT_EQ(Stored(SaveManager::OPTION_DATA_KEY), DEFAULT_OPTION);
  EXPECT_EQ(Stored(SaveManager::PLAY_DATA_KEY), R"({"_stage":4,"_money":9,"_bestScore":2,"_playCount":3})");
  EXPECT_EQ(Stored(SaveManager::UPGRADE_DATA_KEY), DEFAULT_UPGRADE);
  EXPECT_EQ(Stored(SaveManager::UNLOCK_DATA_KEY), DEFAULT_UNLOCK);
  Frames(1);
  EXPECT_EQ(SaveManager::Instance()->GetPlayCount(), 3);
  EXPECT_EQ(SaveManager::Instance()->GetMoney(), 9);
}

TEST_F(SaveManagerTest, FreshInstallMarksFirstAndSendsStageZeroClearOnceAcrossStarts) {
  GameObject::Create("EventsManager")->AddComponent<EventsManager>();
  SaveManager* save = StartSave();
  ASSERT_TRUE(RunUntil([] { return AnalyticsSdk::Instance().CountEvents("Clear") > 0; }, 5.0));
  // The wait above ends at the first Clear event; these frames give a second one the chance to
  // show up before the count is checked.
  Frames(30);
  EXPECT_TRUE(save->GetOptionData().First());
  EXPECT_EQ(Stored(SaveManager::OPTION_DATA_KEY), FIRST_OPTION);
  EXPECT_EQ(Stored(SaveManager::PLAY_DATA_KEY), DEFAULT_PLAY);
  EXPECT_EQ(Stored(SaveManager::UPGRADE_DATA_KEY), DEFAULT_UPGRADE);
  EXPECT_EQ(Stored(SaveManager::UNLOCK_DATA_KEY), DEFAULT_UNLOCK);
  EXPECT_EQ(AnalyticsSdk::Instance().CountEvents("Clear"), 1);
  const std::string file = platform_test::ReadFile(dir / AnalyticsSdk::FILE_NAME);
  EXPECT_NE(file.find(R"("event":"Clear","params":{"Stage":"Stage 000"})"), std::string::npos) << file;

  Restart();
  GameObject::Create("EventsManager")->AddComponent<EventsManager>();
  StartSave();
  Frames(120);
  // Seeing the app-open event proves that analytics was up in this run, so the zero below means
  // that Clear was not sent again rather than that nothing had been sent yet.
  EXPECT_TRUE(AnalyticsSdk::Instance().CountEvents(AnalyticsSdk::EVENT_APP_OPEN) == 1);
  EXPECT_EQ(AnalyticsSdk::Instance().CountEvents("Clear"), 0);
}

// Analytics that takes long to start must not swallow the first-launch event, and a run that
// ends before analytics is up leaves the first launch to the next run.
TEST_F(SaveManagerTest, FirstLaunchWaitsForAnalyticsAndIsRetriedWhenTheRunEndsFirst) {
  AnalyticsSdk::Instance().SetCheckLatencySeconds(2.0);
  GameObject::Create("EventsManager")->AddComponent<EventsManager>();
  SaveManager* save = StartSave();
  Frames(60);
  // The frames so far end before the 2 seconds of latency do, so the flag must still be false.
  // Were it stored now, the next run would take the first launch as done and the event would be
  // lost.
  EXPECT_FALSE(save->GetOptionData().First());
  EXPECT_EQ(Stored(SaveManager::OPTION_DATA_KEY), DEFAULT_OPTION);

  Restart();
  AnalyticsSdk::Instance().SetCheckLatencySeconds(2.0);
  GameObject::Create("EventsManager")->AddComponent<EventsManager>();
  save = StartSave();
  // Long enough to get past the latency, so this run sends the event the first one could not and
  // then sets the flag.
  Frames(180);
  EXPECT_TRUE(save->GetOptionData().First());
  EXPECT_EQ(AnalyticsSdk::Instance().CountEvents("Clear"), 1);
}

TEST_F(SaveManagerTest, WithoutAnalyticsTheFirstLaunchIsStillMarked) {
  SaveManager* save = StartSave();
  // There is no EventsManager to wait for, so the first frame already sets the flag.
  EXPECT_TRUE(save->GetOptionData().First());
  EXPECT_EQ(AnalyticsSdk::Instance().CountEvents("Clear"), 0);
}

// Operations that must not write: once the option record has changed, every Save raises
// ON_CHANGE_OPTION, so a silent counter proves no Save ran.
TEST_F(SaveManagerTest, OperationsThatChangeNothingDoNotSave) {
  SaveManager* save = StartSave();
  // These are the values the cases below try to lower or repeat: best scores of 50 and 60 against
  // 60, stage 4 against 5.
  save->SetBestScore(60);
  save->SetLastStage(5);
  save->SetSounds(false);
  // Registered after the set-up, so the saves made by the three calls above are not counted.
  int* saves = Listen(CallbackType::ON_CHANGE_OPTION);
  struct Case {
    const char* name;
    std::function<void(SaveManager&)> op;
  };
  const Case cases[] = {
      {"SetBestScore lower", [](SaveManager& s) { s.SetBestScore(50); }},
      {"SetBestScore equal", [](SaveManager& s) { s.SetBestScore(60); }},
      {"SetLastStage lower", [](SaveManager& s) { s.SetLastStage(4); }},
      {"SkinUnlock of a default skin", [](SaveManager& s) { s.SkinUnlock(1); }},
      {"SkinOpen of an opened skin", [](SaveManager& s) { s.SkinOpen(1); }},
  };
  for (const auto& c : cases) {
    c.op(*save);
    EXPECT_EQ(*saves, 0) << c.name;
  }
  EXPECT_EQ(save->GetBestScore(), 60);
  EXPECT_EQ(save->GetLastStage(), 5);
  // Unlocking skin 1 again must not add a second 1 to the list.
  EXPECT_EQ(save->GetUnlockedSkin(), std::vector<int>{1});
}

TEST_F(SaveManagerTest, EveryChangingOperationSavesAndSurvivesARestart) {
  SaveManager* save = StartSave();
  save->SetSounds(false);
  int* saves = Listen(CallbackType::ON_CHANGE_OPTION);
  struct Case {
    const char* name;
    std::function<void(SaveManager&)> op;
  };
  // The cases act on one manager, and their results are checked together after a restart.
  // SetCurrentSkinID(3) runs while skin 3 is still locked, but SkinUnlock(3) follows before the
  // restart. Without it, the load would find a current skin that is not unlocked and put it back
  // to 1.
  const Case cases[] = {
      {"SetHaptics", [](SaveManager& s) { s.SetHaptics(false); }},
      {"SetReview", [](SaveManager& s) { s.SetReview(true); }},
      {"SetTutorial", [](SaveManager& s) { s.SetTutorial(true); }},
      {"SetLastStage", [](SaveManager& s) { s.SetLastStage(3); }},
      {"SetBestScore", [](SaveManager& s) { s.SetBestScore(70); }},
      {"AddPlayCount", [](SaveManager& s) { s.AddPlayCount(); }},
      {"AddMoney", [](SaveManager& s) { s.AddMoney(40); }},
      {"AddUpgradeLevel", [](SaveManager& s) { s.AddUpgradeLevel(UpgradeType::START_CUBE, 2, true); }},
      {"SetCurrentSkinID", [](SaveManager& s) { s.SetCurrentSkinID(3); }},
      {"AddSkinOpenValue", [](SaveManager& s) { s.AddSkinOpenValue(); }},
      {"SkinUnlock", [](SaveManager& s) { s.SkinUnlock(3); }},
      {"SkinOpen", [](SaveManager& s) { s.SkinOpen(4); }},
  };
  int expected = 0;
  for (const auto& c : cases) {
    c.op(*save);
    // The count runs on over the cases, so each operation has to save exactly once: one save too
    // many or too few fails the case that caused it.
    EXPECT_EQ(*saves, ++expected) << c.name;
  }

  Restart();
  save = StartSave();
  EXPECT_FALSE(save->GetHaptics());
  EXPECT_FALSE(save->GetSounds());
  EXPECT_TRUE(save->GetReview());
  EXPECT_TRUE(save->IsTutorial());
  EXPECT_EQ(save->GetLastStage(), 3);
  EXPECT_EQ(save->GetBestScore(), 70);
  EXPECT_EQ(save->GetPlayCount(), 1);
  EXPECT_EQ(save->GetMoney(), 40);
  EXPECT_EQ(save->GetUpgradeLevel(UpgradeType::START_CUBE), 2);
  EXPECT_EQ(save->GetCurrentSkinID(), 3);
  EXPECT_EQ(save->GetSkinOpenValue(), 0);  // SkinOpen reset it after AddSkinOpenValue
  EXPECT_EQ(save->GetUnlockedSkin(), (std::vector<int>{1, 3}));
  EXPECT_EQ(save->GetOpenedSkin(), (std::vector<int>{1, 4}));
}

// A save in play must not wait for the disk: on a phone a flush in a frame is a visible hitch.
// Through a returning player's start-up and first match the save is written without one, and
// the game's quit keeps every value.
TEST_F(SaveManagerTest, SavesInPlayWaitForNoDiskFlushAndSurviveTheQuit) {
  StartSave()->AddMoney(1);  // an earlier session, which ended with a quit
  platform_test::DiskFlushCounter flushes;
  Restart();
  GameObject::Create("EventsManager")->AddComponent<EventsManager>();
  SaveManager* save = StartSave();
  flushes.Reset();  // the store's open may flush: the game has not drawn a frame yet
  Frames(30);
  save->AddMoney(40);
  save->AddPlayCount();
  save->SetBestScore(70);
  save->SkinUnlock(3);
  save->SetCurrentSkinID(3);
  Frames(1);
  save->SetSounds(false);
  Frames(1);
  // Counted before the Restart() below, since waiting for the disk while quitting costs no frame
  // in play.
  EXPECT_EQ(flushes.Count(), 0);

  Restart();
  save = StartSave();
  // 1 from the earlier session plus 40 from this one.
  EXPECT_EQ(save->GetMoney(), 41);
  EXPECT_EQ(save->GetPlayCount(), 1);
  EXPECT_EQ(save->GetBestScore(), 70);
  EXPECT_EQ(save->GetCurrentSkinID(), 3);
  EXPECT_FALSE(save->GetSounds());
}

TEST_F(SaveManagerTest, SaveWritesOnlyChangedRecordsAndKeepsTheFlags) {
  SaveManager* save = StartSave();
  int* options = Listen(CallbackType::ON_CHANGE_OPTION);
  EXPECT_TRUE(save->GetOptionData().IsChanged());  // the first launch changed it
  EXPECT_FALSE(save->GetPlayData().IsChanged());
  save->Save();
  save->Save();
  // Two saves give two notifications: Save does not clear the changed flag, so a record that
  // changed once is written by each later save of the run.
  EXPECT_EQ(*options, 2);

  // A record changed behind the manager's back is written by the next Save, not before.
  save->GetPlayData().SetMoney(12);
  EXPECT_EQ(Stored(SaveManager::PLAY_DATA_KEY), DEFAULT_PLAY);
  save->Save();
  EXPECT_EQ(Stored(SaveManager::PLAY_DATA_KEY), R"({"_stage":0,"_money":12,"_bestScore":0,"_playCount":0})");
  // Still set after the save, for the same reason as the option record above.
  EXPECT_TRUE(save->GetPlayData().IsChanged());
}

TEST_F(SaveManagerTest, ListGettersMarkTheUnlockRecordSoCallerChangesAreSaved) {
  SaveManager* save = StartSave();
  // Has to be checked before the first call of a list getter, because that call sets the flag.
  EXPECT_FALSE(save->GetUnlockData().IsChanged());
  // The getter hands out the live list and cannot see what the caller does with it, so the call
  // itself marks the record as changed. Otherwise the Save below would skip it and the 2 would be
  // lost.
  save->GetUnlockedModel().push_back(2);
  EXPECT_TRUE(save->GetUnlockData().IsChanged());
  save->Save();
  Restart();
  EXPECT_EQ(StartSave()->GetUnlockedModel(), (std::vector<int>{1, 2}));
}

TEST_F(SaveManagerTest, UpgradeCostsAndLevels) {
  SaveManager* save = StartSave();
  const int costs[] = {100, 300, 500};
  for (int level = 0; level < 3; ++level) {
    EXPECT_EQ(save->GetUpgradeLevel(UpgradeType::START_CUBE), level);
    // The cost depends on the level already reached: 100 leads from level 0 to 1, 300 from 1 to 2
    // and 500 from 2 to 3.
    EXPECT_EQ(save->GetUpgradeCost(UpgradeType::START_CUBE), costs[level]);
    save->AddUpgradeLevel(UpgradeType::START_CUBE, 1, true);
  }
}

TEST_F(SaveManagerTest, ShowRVIsSetWhenTheNextLevelIsUnaffordableAndClearedByMoneyOrAVideo) {
  struct Case {
    const char* name;
    int money;
    bool isRV;
    bool showRV;
  };
  // After the upgrade the level is 1 and the next one costs 300. Money of 250 falls short, so a
  // video is offered; 300 is exactly enough, so none is. An upgrade bought with a video leaves no
  // offer even with no money at all.
  const Case cases[] = {
      {"money short of the next level", 250, false, true},
      {"money enough for the next level", 300, false, false},
      {"bought with a video", 0, true, false},
  };
  for (const auto& c : cases) {
    Restart();
    // Both records are removed before the manager starts, so it stores fresh defaults and each
    // case begins at level 0 with no money.
    store->DeleteRecord(SaveManager::PLAY_DATA_KEY);
    store->DeleteRecord(SaveManager::UPGRADE_DATA_KEY);
    SaveManager* save = StartSave();
    save->AddMoney(c.money);
    int* upgrades = Listen(CallbackType::ON_CHANGE_UPGRADE_LEVEL);
    save->AddUpgradeLevel(UpgradeType::START_CUBE, 1, c.isRV);
    EXPECT_EQ(*upgrades, 1) << c.name;
    EXPECT_EQ(save->GetUpgradeLevel(UpgradeType::START_CUBE), 1) << c.name;
    // The money is compared with the starting amount because AddUpgradeLevel only reads it;
    // charging the price is left to the caller.
    EXPECT_EQ(save->GetMoney(), c.money) << c.name << ": an upgrade takes no money";
    EXPECT_EQ(save->GetUpgradeData().ShowRV(), c.showRV) << c.name;
    EXPECT_EQ(save->IsRVUpgrade(UpgradeType::START_CUBE), c.showRV) << c.name;
  }
}

TEST_F(SaveManagerTest, AddMoneyClearsShowRVOnlyOnceTheCostIsReached) {
  SaveManager* save = StartSave();
  save->AddMoney(250);
  save->AddUpgradeLevel(UpgradeType::START_CUBE, 1, false);
  ASSERT_TRUE(save->IsRVUpgrade(UpgradeType::START_CUBE));
  int* money = Listen(CallbackType::ON_CHANGE_MONEY);
  // 250 + 49 = 299 is one short of the 300 for level 2, so the offer stays; the 1 added below
  // reaches the cost and clears it.
  save->AddMoney(49);
  EXPECT_TRUE(save->IsRVUpgrade(UpgradeType::START_CUBE));
  save->AddMoney(1);
  EXPECT_EQ(save->GetMoney(), 300);
  EXPECT_FALSE(save->IsRVUpgrade(UpgradeType::START_CUBE));
  // One notification for each AddMoney since the listener was set, so the one that changed no
  // offer counts too.
  EXPECT_EQ(*money, 2);
  // While a video is offered, a paid upgrade keeps the offer; spending money does not set it.
  save->AddUpgradeLevel(UpgradeType::START_CUBE, 1, false);  // level 2 costs 500 > 300
  EXPECT_TRUE(save->IsRVUpgrade(UpgradeType::START_CUBE));
  save->AddUpgradeLevel(UpgradeType::START_CUBE, 1, false);
  EXPECT_TRUE(save->IsRVUpgrade(UpgradeType::START_CUBE));
  Restart();
  EXPECT_TRUE(StartSave()->IsRVUpgrade(UpgradeType::START_CUBE));
}

TEST_F(SaveManagerTest, MoneyAndCountersSaturateInsteadOfOverflowing) {
  SaveManager* save = StartSave();
  // The second call would overflow an int, which is undefined for signed values; the sum has to
  // stop at INT_MAX.
  save->AddMoney(INT_MAX);
  save->AddMoney(INT_MAX);
  EXPECT_EQ(save->GetMoney(), INT_MAX);
  // INT_MAX + INT_MIN is -1, still in range. The second call would go below INT_MIN and has to
  // stop there.
  save->AddMoney(INT_MIN);
  save->AddMoney(INT_MIN);
  EXPECT_EQ(save->GetMoney(), INT_MIN);
  // The known costs rise by 200 a level, so the price at this level is far beyond an int and has
  // to stop at INT_MAX too.
  save->AddUpgradeLevel(UpgradeType::START_CUBE, INT_MAX, true);
  EXPECT_EQ(save->GetUpgradeCost(UpgradeType::START_CUBE), INT_MAX);
}

TEST_F(SaveManagerTest, SetCurrentSkinRaisesOnChangeSkinBeforeSaving) {
  SaveManager* save = StartSave();
  std::string storedAtNotification;
  GameObject* owner = GameObject::Create("Listener");
  Callback::Instance()->SetListener(
      CallbackType::ON_CHANGE_SKIN, [&] { storedAtNotification = Stored(SaveManager::UNLOCK_DATA_KEY); }, owner);
  // The listener runs inside this call and copies the stored record, which still holds the
  // defaults at that point. The new id reaches the store only after the listeners have run.
  save->SetCurrentSkinID(5);
  EXPECT_EQ(storedAtNotification, DEFAULT_UNLOCK);
  EXPECT_NE(Stored(SaveManager::UNLOCK_DATA_KEY).find(R"("_currentSkinId":5)"), std::string::npos);
}

TEST_F(SaveManagerTest, SkinOpenOfAnOpenedSkinKeepsTheProgress) {
  SaveManager* save = StartSave();
  save->AddSkinOpenValue();
  save->AddSkinOpenValue();
  // Skin 1 is open from the start, so the progress of 2 stays. Skin 2 below is newly opened and
  // sets it back to 0.
  save->SkinOpen(1);
  EXPECT_EQ(save->GetSkinOpenValue(), 2);
  save->SkinOpen(2);
  EXPECT_EQ(save->GetSkinOpenValue(), 0);
}

TEST_F(SaveManagerTest, HapticVibratesOnlyWhenHapticsAreOn) {
  SaveManager* save = StartSave();
  struct Case {
    bool on;
    HapticType type;
    int light, medium;
  };
  const Case cases[] = {{true, HapticType::LightImpact, 1, 0},
                        {true, HapticType::MediumImpact, 0, 1},
                        {false, HapticType::LightImpact, 0, 0},
                        {false, HapticType::MediumImpact, 0, 0}};
  for (const auto& c : cases) {
    // The counts are shared by all cases, so without the reset the first vibration would still be
    // counted in the later ones.
    Haptics::ResetCounts();
    save->SetHaptics(c.on);
    save->Haptic(c.type);
    EXPECT_EQ(Haptics::Count(HapticType::LightImpact), c.light);
    EXPECT_EQ(Haptics::Count(HapticType::MediumImpact), c.medium);
  }
}

// One stored text that cannot be read as it is, the fields the log has to name and the text the
// store holds after the load.
struct BrokenCase {
  const char* key;
  std::string text;
  std::vector<std::string> badFields;  // "*" for a record that is not a JSON object
  std::string repaired;
};

TEST_F(SaveManagerTest, UnreadableRecordsAreReportedKeptAsideAndRepairedFieldByField) {
  // Each bad field takes its default while its good neighbours are kept, as with _stage 3 and
  // _playCount 7. Refused are a string or a fraction for a number, 10000000000 as too large for an
  // int, an upgrade type of 5, a 1 where a boolean belongs and a list with a string in it. Fields
  // that are merely absent are filled in too, but not listed as bad.
  const BrokenCase cases[] = {
      {SaveManager::OPTION_DATA_KEY, R"({"_haptics":false,"_sounds":tru)", {"*"}, FIRST_OPTION},
      {SaveManager::OPTION_DATA_KEY, "[1,2]", {"*"}, FIRST_OPTION},
      {SaveManager::PLAY_DATA_KEY,
       R"({"_stage":3,"_money":"lots","_bestScore":1.5,"_playCount":7})",
       {"_money", "_bestScore"},
       R"({"_stage":3,"_money":0,"_bestScore":0,"_playCount":7})"},
      {SaveManager::PLAY_DATA_KEY, R"({"_money":10000000000})", {"_money"}, DEFAULT_PLAY},
      {SaveManager::UPGRADE_DATA_KEY,
       R"({"_startCubeLevel":2,"_lastUpgradeType":5,"_showRV":1})",
       {"_lastUpgradeType", "_showRV"},
       R"({"_startCubeLevel":2,"_lastUpgradeType":0,"_showRV":false})"},
      {SaveManager::UNLOCK_DATA_KEY,
       R"({"_currentSkinId":2,"_unlockedSkinIdList":[1,"x"],"_openedSkinIdList":7})",
       {"_unlockedSkinIdList", "_openedSkinIdList"},
       // Skin 2 is no longer among the unlocked ones once the bad list took its default.
       R"({"_currentSkinId":1,"_skinOpenValue":0,"_unlockedSkinIdList":[1],"_openedSkinIdList":[1],)"
       R"("_unlockedModelIdList":[1]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    Restart();
    // Marks the first launch as done, so that its handling does not change the option record in
    // the cases about other records. When the case is about the option record, the next line
    // replaces this text.
    WriteRawRecord(store->Path(), SaveManager::OPTION_DATA_KEY, R"({"_first":true})");
    WriteRawRecord(store->Path(), c.key, c.text);
    Clock::AdvanceFake(1);  // a fresh name for the copy kept aside
    LogCapture log;
    SaveManager* save = StartSave();
    for (const auto& field : c.badFields) {
      // A text that is no JSON object is reported once as a whole; otherwise each bad field is
      // named in an error of its own.
      const std::string needle = field == "*" ? std::string("'") + c.key + "' is not a JSON object"
                                              : std::string("'") + c.key + "' field '" + field + "'";
      EXPECT_TRUE(log.Contains(needle, Log::Level::Error)) << needle;
    }
    // The name of the copy ends in the time of the load, to the second. Two cases can share a key,
    // so each needs a time of its own.
    const std::string aside = std::string(c.key) + ".broken-" + Clock::FormatCompactUtc(Clock::UtcNowUnixSeconds());
    EXPECT_EQ(store->GetString(aside), c.text);
    // The two option cases end with _first set to true and not with the plain defaults: after the
    // reset it is a first launch again, and with no analytics here the same start marks it.
    EXPECT_EQ(Stored(c.key), c.repaired);
    // The game goes on, and later saves write the repaired record.
    save->SetBestScore(1000);
    EXPECT_NE(Stored(SaveManager::PLAY_DATA_KEY).find(R"("_bestScore":1000)"), std::string::npos);
  }
}

// Unlike in BrokenCase, the fields here have the right types; it is their values that play cannot
// lead to.
struct ImpossibleCase {
  const char* key;
  std::string text;
  std::vector<std::string> repairs;  // what the one log line names
  std::string repaired;
};

TEST_F(SaveManagerTest, ValuesNoGameMakesAreRepairedOnLoadLoggedOnceAndKeptAside) {
  // A current skin is checked against the repaired list: 7 is not in [1] and becomes 1, while 3 is
  // in [1,3] and stays. Money of -5 is kept, since a negative balance is allowed, but a negative
  // stage, best score or play count becomes 0. In the third case the model list is absent, which
  // gives the default without being named as a repair.
  const ImpossibleCase cases[] = {
      {SaveManager::UNLOCK_DATA_KEY,
       R"({"_currentSkinId":1,"_skinOpenValue":0,"_unlockedSkinIdList":[1],"_openedSkinIdList":[1],)"
       R"("_unlockedModelIdList":[]})",
       {"_unlockedModelIdList was empty"},
       DEFAULT_UNLOCK},
      {SaveManager::UNLOCK_DATA_KEY,
       R"({"_currentSkinId":7,"_skinOpenValue":-3,"_unlockedSkinIdList":[],"_openedSkinIdList":[],)"
       R"("_unlockedModelIdList":[2]})",
       {"_skinOpenValue was -3", "_unlockedSkinIdList was empty", "_openedSkinIdList was empty",
        "_unlockedModelIdList lacked 1", "_currentSkinId 7 was not unlocked"},
       R"({"_currentSkinId":1,"_skinOpenValue":0,"_unlockedSkinIdList":[1],"_openedSkinIdList":[1],)"
       R"("_unlockedModelIdList":[1,2]})"},
      // An owned skin other than 1 stays the current one; only the missing 1 is added.
      {SaveManager::UNLOCK_DATA_KEY,
       R"({"_currentSkinId":3,"_skinOpenValue":2,"_unlockedSkinIdList":[3],"_openedSkinIdList":[3]})",
       {"_unlockedSkinIdList lacked 1", "_openedSkinIdList lacked 1"},
       R"({"_currentSkinId":3,"_skinOpenValue":2,"_unlockedSkinIdList":[1,3],"_openedSkinIdList":[1,3],)"
       R"("_unlockedModelIdList":[1]})"},
      {SaveManager::PLAY_DATA_KEY,
       R"({"_stage":-1,"_money":-5,"_bestScore":-2,"_playCount":-4})",
       {"_stage was -1", "_bestScore was -2", "_playCount was -4"},
       R"({"_stage":0,"_money":-5,"_bestScore":0,"_playCount":0})"},
      {SaveManager::UPGRADE_DATA_KEY,
       R"({"_startCubeLevel":-1,"_lastUpgradeType":0,"_showRV":false})",
       {"_startCubeLevel was -1"},
       DEFAULT_UPGRADE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.text);
    Restart();
    WriteRawRecord(store->Path(), SaveManager::OPTION_DATA_KEY, R"({"_first":true})");
    WriteRawRecord(store->Path(), c.key, c.text);
    Clock::AdvanceFake(1);
    LogCapture log;
    SaveManager* save = StartSave();
    // A few more frames, so that a line logged again after the load would be counted as well.
    Frames(5);
    int lines = 0;
    for (const auto& [level, message] : log.lines) {
      if (message.find("held values no game makes") == std::string::npos) continue;
      ++lines;
      EXPECT_EQ(level, Log::Level::Error);
      for (const auto& r : c.repairs) EXPECT_NE(message.find(r), std::string::npos) << r << " in " << message;
    }
    // Several repairs to one record share a single line: the second case names five of them in it.
    EXPECT_EQ(lines, 1);
    const std::string aside = std::string(c.key) + ".broken-" + Clock::FormatCompactUtc(Clock::UtcNowUnixSeconds());
    EXPECT_EQ(store->GetString(aside), c.text);
    EXPECT_EQ(Stored(c.key), c.repaired);
    // The next start finds nothing more to repair.
    save->AddPlayCount();
    Restart();
    LogCapture again;
    StartSave();
    EXPECT_EQ(again.Count(Log::Level::Error), 0);
  }
}

TEST_F(SaveManagerTest, MissingFieldsTakeTheirDefaultsWithoutAnError) {
  // Three known fields are absent and one unknown field is present. Neither counts as damage: the
  // absent ones take their defaults, the unknown one is passed over and nothing is logged as an
  // error.
  WriteRawRecord(store->Path(), SaveManager::PLAY_DATA_KEY, R"({"_money":5,"_extra":"kept out"})");
  LogCapture log;
  SaveManager* save = StartSave();
  EXPECT_EQ(log.Count(Log::Level::Error), 0);
  EXPECT_EQ(save->GetMoney(), 5);
  EXPECT_EQ(save->GetPlayCount(), 0);
}

// Ends the run like a process exit: engine, stand-ins and store connection gone.
TEST_F(SaveManagerTest, ACorruptedDatabaseIsMovedAsideAndDefaultsLoad) {
  StartSave()->AddMoney(77);
  // The engine goes first, with the objects that use the store, then the shared reference and last
  // the fixture's own. The file may be overwritten only when no connection is left.
  engine.reset();
  SaveStore::SetShared(nullptr);
  store.reset();
  // Has no SQLite header, so the file as a whole is not a database and there is no record to
  // repair.
  const std::string garbage(4096, '\x5a');
  platform_test::WriteFile(dir / SaveStore::kFileName, garbage);

  engine = std::make_unique<Engine>();
  // Capturing starts before Open, because that is where the loss is reported.
  LogCapture log;
  store = std::make_shared<SaveStore>();
  const SaveOpenResult opened = store->Open(dir.Path());
  ASSERT_EQ(opened.status, SaveOpenStatus::Recovered);
  SaveStore::SetShared(store);
  SaveManager* save = StartSave();
  EXPECT_EQ(save->GetMoney(), 0);
  // The damaged file is moved and not rewritten: under its new name it still holds the same bytes.
  EXPECT_EQ(platform_test::ReadFile(opened.brokenPath), garbage);
  EXPECT_TRUE(log.Contains(opened.brokenPath, Log::Level::Error));
  EXPECT_EQ(Stored(SaveManager::PLAY_DATA_KEY), DEFAULT_PLAY);
}

TEST_F(SaveManagerTest, ASaveWithAKeyOutOfOrderIsMovedAsideAndTheNextSaveIsKept) {
  StartSave()->AddMoney(77);
  engine.reset();
  SaveStore::SetShared(nullptr);
  store.reset();
  // One byte of a key changed: the records are no longer in key order, which only the full
  // check notices.
  const std::string path = dir / SaveStore::kFileName;
  std::string bytes = platform_test::ReadFile(path);
  const size_t at = bytes.find(SaveManager::OPTION_DATA_KEY);
  ASSERT_NE(at, std::string::npos);
  // The key has to occur exactly once; with a second occurrence the changed byte might sit
  // somewhere other than in the record's own key.
  ASSERT_EQ(bytes.find(SaveManager::OPTION_DATA_KEY, at + 1), std::string::npos);
  bytes[at] = 'Z';
  platform_test::WriteFile(path, bytes);
  {
    // Opened read-only, so that this look at the file cannot alter the bytes compared further
    // down, and closed before the store opens the file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok") << "the quick check passes it";
    sqlite3_finalize(s);
    sqlite3_close(db);
  }

  engine = std::make_unique<Engine>();
  LogCapture log;
  store = std::make_shared<SaveStore>();
  const SaveOpenResult opened = store->Open(dir.Path());
  ASSERT_EQ(opened.status, SaveOpenStatus::Recovered);
  EXPECT_EQ(platform_test::ReadFile(opened.brokenPath), bytes);
  EXPECT_TRUE(log.Contains(opened.brokenPath, Log::Level::Error));
  SaveStore::SetShared(store);
  SaveManager* save = StartSave();
  EXPECT_EQ(save->GetMoney(), 0);
  save->AddMoney(5);
  save->SetSounds(false);

  Restart();
  std::string details;
  // The full check on the file made after the recovery: the saves above went into a sound database
  // and not into the damaged one.
  EXPECT_TRUE(store->CheckIntegrity(&details)) << details;
  save = StartSave();
  EXPECT_EQ(save->GetMoney(), 5);
  EXPECT_FALSE(save->GetSounds());
}

TEST_F(SaveManagerTest, AProcessKilledInAStreamOfSavesReopensWithTheLastCommittedRecord) {
  // The child saves in an endless loop and sends each saved value through this pipe; the parent
  // reads 200 of them and then kills it at whatever point it has reached.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child never touches the parent's connection; it saves as fast as it can and reports
    // each value once its Save has returned.
    ::close(fds[0]);
    // An SQLite connection must not be carried over a fork, so the child opens the same file
    // through a store of its own.
    auto own = std::make_shared<SaveStore>();
    // _exit skips the clean-up that a normal exit would run, which in the child would act on state
    // copied from the parent. The codes 3 and 4 tell a failed open from a failed write in the
    // status message.
    if (!own->Open(dir.Path()).Ok()) ::_exit(3);
    SaveStore::SetShared(own);
    SaveManager* save = StartSave();
    for (int i = 1;; ++i) {
      save->SetBestScore(i);
      // Sent only after SetBestScore has returned, so any value the parent reads belongs to a
      // finished save. A write this small reaches the pipe whole or not at all.
      if (::write(fds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) ::_exit(4);
    }
  }
  ::close(fds[1]);
  // With the parent's write end closed above, the child holds the only one. Its death therefore
  // ends the reads with an end of file instead of leaving them waiting.
  int last = 0;
  int value = 0;
  while (last < 200 && ::read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) last = value;
  ::kill(pid, SIGKILL);
  // After the kill the pipe may still hold values the child had sent. The parent reads those too,
  // since their saves had returned and must be found in the store.
  int status = 0;
  ::waitpid(pid, &status, 0);
  while (::read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) last = value;
  ::close(fds[0]);
  // The child must have died from the kill; an exit of its own would mean that its store failed
  // and the test proved nothing.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
  ASSERT_GE(last, 200);

  Restart();
  std::string details;
  EXPECT_TRUE(store->CheckIntegrity(&details)) << details;
  // With exceptions turned off, a text that does not parse gives a discarded value, which the
  // is_object check refuses.
  const auto record = nlohmann::json::parse(Stored(SaveManager::PLAY_DATA_KEY), nullptr, false);
  ASSERT_TRUE(record.is_object()) << Stored(SaveManager::PLAY_DATA_KEY);
  // A missing field gives -1, which matches neither of the two values accepted below.
  const int best = record.value("_bestScore", -1);
  // The value after the last one reported may have committed just before the kill.
  EXPECT_TRUE(best == last || best == last + 1) << "stored " << best << ", last reported " << last;
  LogCapture log;
  EXPECT_EQ(StartSave()->GetBestScore(), best);
  // The record left by the kill has to load as it is, with no repair and no file moved aside.
  EXPECT_EQ(log.Count(Log::Level::Error), 0);
}

TEST_F(SaveManagerTest, ASaveThatCannotBeWrittenRaisesOneNoticeAndOneLogLine) {
  SaveManager* save = StartSave();
  Frames(5);
  // The health state is static, so the test first makes sure that no problem or untaken notice is
  // there before it causes one.
  ASSERT_FALSE(SaveHealth::Problem()) << *SaveHealth::Problem();
  EXPECT_FALSE(SaveHealth::TakeNotice());
  // The file goes away under the game (a removed disk, a closed store).
  store->Close();
  LogCapture log;
  // Both calls save and both fail, yet the count below allows one notice for the two.
  save->AddMoney(5);
  save->AddPlayCount();
  Frames(1);
  ASSERT_TRUE(SaveHealth::Problem());
  EXPECT_NE(SaveHealth::Problem()->find(dir / SaveStore::kFileName), std::string::npos) << *SaveHealth::Problem();
  int notices = 0;
  // Each comparison adds 1 for a line that contains the notice and 0 otherwise.
  for (const auto& [level, message] : log.lines) notices += message.find(SaveHealth::NOTICE) != std::string::npos;
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(SaveHealth::TakeNotice());
  EXPECT_FALSE(SaveHealth::TakeNotice()) << "the screens show it once";
  EXPECT_EQ(save->GetMoney(), 5) << "the run goes on in memory";
}

TEST_F(SaveManagerTest, WithoutAStoreTheGameRunsOnDefaultsInMemory) {
  // Only the shared reference is dropped. The fixture's own store stays open, and the last check
  // uses it to show that nothing was written.
  SaveStore::SetShared(nullptr);
  LogCapture log;
  SaveManager* save = StartSave();
  EXPECT_TRUE(log.Contains("No save store", Log::Level::Warning));
  save->AddMoney(5);
  EXPECT_EQ(save->GetMoney(), 5);
  EXPECT_FALSE(store->HasRecord(SaveManager::PLAY_DATA_KEY));
}
}  // namespace
