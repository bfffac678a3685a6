/*
 * Keeps the player's progress in four records and mirrors them as JSON text in a key-value store.
 * Awake fills in missing keys, Start loads the records, and after that the setters change a record
 * in memory, which raises its flag, and call Save to write the flagged ones. Loading checks field
 * types first and value ranges second; a record that fails either has its stored text copied to
 * another key before the corrected one replaces it. Without a store, or for a key whose copy
 * failed, writing is skipped and the values last for the run.
 */
#include "core/SaveManager.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "core/Callback.h"
#include "core/Singleton.h"
#include "platform/base/Log.h"
#include "platform/storage/SaveRecordText.h"
#include "platform/storage/SaveStore.h"
#include "platform/time/Clock.h"
#include "services/EventsManager.h"

namespace {
constexpr const char* LOG_PREFIX = "[SaveManager] ";

// Callers add in 64 bits and clamp afterwards, so 2147483600 plus 100 stays at 2147483647 instead
// of wrapping to a negative number.
int Saturate(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

// Field readers: a present field of the wrong type keeps the default and is reported.
void ReadBool(const nlohmann::json& j, const char* name, bool& out, std::vector<std::string>& bad) {
  auto it = j.find(name);
  // An absent field is not reported: it keeps its default and does not cause the record to be set
  // aside.
  if (it == j.end()) return;
  if (it->is_boolean())
    out = it->get<bool>();
  else
    bad.push_back(name);
}

bool IsInt(const nlohmann::json& v) {
  // Unsigned values go first because is_number_integer is true for them as well, and reading a
  // huge one as int64_t would wrap: 18446744073709551615 would pass as -1. A number with a
  // fraction part, even 3.0, is refused.
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(INT_MAX);
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    return i >= INT_MIN && i <= INT_MAX;
  }
  return false;
}

void ReadInt(const nlohmann::json& j, const char* name, int& out, std::vector<std::string>& bad) {
  auto it = j.find(name);
  if (it == j.end()) return;
  if (IsInt(*it))
    out = static_cast<int>(it->get<int64_t>());
  else
    bad.push_back(name);
}

void ReadIntList(const nlohmann::json& j, const char* name, std::vector<int>& out, std::vector<std::string>& bad) {
  auto it = j.find(name);
  if (it == j.end()) return;
  // One unsuitable element rejects the whole list and leaves out untouched. An empty array passes,
  // and HoldsFirst later puts 1 back into it.
  if (!it->is_array() || !std::all_of(it->begin(), it->end(), IsInt)) {
    bad.push_back(name);
    return;
  }
  out.clear();
  for (auto& v : *it) out.push_back(static_cast<int>(v.get<int64_t>()));
}

// Values no game can produce are set back to the nearest that one could; each repair is named.
void NotBelowZero(int& value, const char* name, std::vector<std::string>& repaired) {
  if (value >= 0) return;
  repaired.push_back(std::string(name) + " was " + std::to_string(value));
  value = 0;
}

// Adds the missing 1 in front and keeps the other entries, so [3, 4] becomes [1, 3, 4].
void HoldsFirst(std::vector<int>& list, const char* name, std::vector<std::string>& repaired) {
  if (std::find(list.begin(), list.end(), 1) != list.end()) return;
  repaired.push_back(std::string(name) + (list.empty() ? " was empty" : " lacked 1"));
  list.insert(list.begin(), 1);
}

// Accepts the integer 0 alone, as START_CUBE is the one member. A member added to the enumeration
// must be added to this test too, or its stored value is reported as bad and replaced by the
// default.
void ReadUpgradeType(const nlohmann::json& j, const char* name, UpgradeType& out, std::vector<std::string>& bad) {
  auto it = j.find(name);
  if (it == j.end()) return;
  // Only the members of the enumeration are values of the field.
  if (IsInt(*it) && it->get<int64_t>() == static_cast<int64_t>(UpgradeType::START_CUBE))
    out = UpgradeType::START_CUBE;
  else
    bad.push_back(name);
}
}  // namespace

// The names must match those in FromJson: a name changed on one side would count as absent on
// loading, and the field would quietly fall back to its default.
nlohmann::ordered_json SaveManager::OptionData::ToJson() const {
  nlohmann::ordered_json j;
  j["_haptics"] = _haptics;
  j["_sounds"] = _sounds;
  j["_review"] = _review;
  j["_first"] = _first;
  j["_tutorial"] = _tutorial;
  return j;
}

void SaveManager::OptionData::FromJson(const nlohmann::json& j, std::vector<std::string>& bad) {
  ReadBool(j, "_haptics", _haptics, bad);
  ReadBool(j, "_sounds", _sounds, bad);
  ReadBool(j, "_review", _review, bad);
  ReadBool(j, "_first", _first, bad);
  ReadBool(j, "_tutorial", _tutorial, bad);
}

nlohmann::ordered_json SaveManager::PlayData::ToJson() const {
  nlohmann::ordered_json j;
  j["_stage"] = _stage;
  j["_money"] = _money;
  j["_bestScore"] = _bestScore;
  j["_playCount"] = _playCount;
  return j;
}

void SaveManager::PlayData::FromJson(const nlohmann::json& j, std::vector<std::string>& bad) {
  ReadInt(j, "_stage", _stage, bad);
  ReadInt(j, "_money", _money, bad);
  ReadInt(j, "_bestScore", _bestScore, bad);
  ReadInt(j, "_playCount", _playCount, bad);
}

// _money is left out because AddMoney takes negative amounts and sets no floor, so a balance below
// zero can arise in play.
void SaveManager::PlayData::Repair(std::vector<std::string>& repaired) {
  NotBelowZero(_stage, "_stage", repaired);
  NotBelowZero(_bestScore, "_bestScore", repaired);
  NotBelowZero(_playCount, "_playCount", repaired);
}

nlohmann::ordered_json SaveManager::UpgradeData::ToJson() const {
  nlohmann::ordered_json j;
  j["_startCubeLevel"] = _startCubeLevel;
  j["_lastUpgradeType"] = static_cast<int>(_lastUpgradeType);
  j["_showRV"] = _showRV;
  return j;
}

void SaveManager::UpgradeData::FromJson(const nlohmann::json& j, std::vector<std::string>& bad) {
  ReadInt(j, "_startCubeLevel", _startCubeLevel, bad);
  ReadUpgradeType(j, "_lastUpgradeType", _lastUpgradeType, bad);
  ReadBool(j, "_showRV", _showRV, bad);
}

// GetUpgradeCost is 100 + 200 * level, so a level of -1 would give a cost of -100.
void SaveManager::UpgradeData::Repair(std::vector<std::string>& repaired) {
  NotBelowZero(_startCubeLevel, "_startCubeLevel", repaired);
}

nlohmann::ordered_json SaveManager::UnlockData::ToJson() const {
  nlohmann::ordered_json j;
  j["_currentSkinId"] = _currentSkinId;
  j["_skinOpenValue"] = _skinOpenValue;
  j["_unlockedSkinIdList"] = _unlockedSkinIdList;
  j["_openedSkinIdList"] = _openedSkinIdList;
  j["_unlockedModelIdList"] = _unlockedModelIdList;
  return j;
}

void SaveManager::UnlockData::FromJson(const nlohmann::json& j, std::vector<std::string>& bad) {
  ReadInt(j, "_currentSkinId", _currentSkinId, bad);
  ReadInt(j, "_skinOpenValue", _skinOpenValue, bad);
  ReadIntList(j, "_unlockedSkinIdList", _unlockedSkinIdList, bad);
  ReadIntList(j, "_openedSkinIdList", _openedSkinIdList, bad);
  ReadIntList(j, "_unlockedModelIdList", _unlockedModelIdList, bad);
}

void SaveManager::UnlockData::Repair(std::vector<std::string>& repaired) {
  NotBelowZero(_skinOpenValue, "_skinOpenValue", repaired);
  // Skin 1 and model 1 are owned from the first start.
  HoldsFirst(_unlockedSkinIdList, "_unlockedSkinIdList", repaired);
  HoldsFirst(_openedSkinIdList, "_openedSkinIdList", repaired);
  HoldsFirst(_unlockedModelIdList, "_unlockedModelIdList", repaired);
  // Runs after HoldsFirst has made sure the unlocked list contains 1, so the fallback is itself an
  // unlocked skin. With [1, 3] unlocked and 4 current, the current skin becomes 1.
  if (std::find(_unlockedSkinIdList.begin(), _unlockedSkinIdList.end(), _currentSkinId) == _unlockedSkinIdList.end()) {
    repaired.push_back("_currentSkinId " + std::to_string(_currentSkinId) + " was not unlocked");
    _currentSkinId = 1;
  }
}

SaveManager* SaveManager::Instance() { return InstanceSlot<SaveManager>::Get(); }

void SaveManager::Awake() {
  InstanceSlot<SaveManager>::Set(this);
  store = SaveStore::Shared();
  if (!store || !store->IsOpen()) {
    Log::Warning(std::string(LOG_PREFIX) + "No save store is open; progress lasts only for this run");
    // Dropping a store that is not open lets the later code test for null alone.
    store.reset();
    return;
  }
  const std::pair<const char*, std::string> defaults[] = {
      {OPTION_DATA_KEY, OptionData().ToJson().dump()},
      {PLAY_DATA_KEY, PlayData().ToJson().dump()},
      {UPGRADE_DATA_KEY, UpgradeData().ToJson().dump()},
      {UNLOCK_DATA_KEY, UnlockData().ToJson().dump()},
  };
  // Fills gaps only. A key that exists is left as it is even when its text is damaged, since
  // LoadRecord needs that text to keep a copy.
  for (const auto& [key, text] : defaults)
    if (!store->HasRecord(key)) SaveRecordText::Write(*store, key, text);
}

void SaveManager::Start() {
  // Must come before First() is read: the default is false, so without the stored value each run
  // would look like a first launch.
  LoadRecords();
  if (!optionData.First()) FinishFirstLaunch(LifetimeToken());
}

void SaveManager::LoadRecords() {
  LoadRecord(OPTION_DATA_KEY, optionData);
  LoadRecord(PLAY_DATA_KEY, playData);
  LoadRecord(UPGRADE_DATA_KEY, upgradeData);
  LoadRecord(UNLOCK_DATA_KEY, unlockData);
  loaded = true;
}

void SaveManager::OnDestroy() { InstanceSlot<SaveManager>::ClearIf(this); }

// The first launch is marked handled only once its stage-clear event can reach analytics:
// an event sent while the analytics SDK is still starting would be dropped, and the launch
// would never be reported.
Task SaveManager::FinishFirstLaunch(CancellationToken token) {
  while (EventsManager::Instance() && EventsManager::Instance()->IsAnalyticsPending()) co_await NextFrame(token);
  // Frames may have passed in the wait, so the flag is looked at again in case the launch was
  // handled meanwhile.
  if (optionData.First()) co_return;
  // The flag is set and saved before the event goes out, so a run that ends between the two does
  // not lead to a second report.
  optionData.SetFirst(true);
  Save();
  if (EventsManager* events = EventsManager::Instance()) events->ClearStage(0, "Stage");
}

template <class Record>
void SaveManager::LoadRecord(const char* key, Record& record) {
  // Starts from defaults, so a repeated load cannot carry old values into fields the text lacks.
  // This is also the result when there is no store or no stored text.
  record = Record();
  if (!store) return;
  std::optional<std::string> text = SaveRecordText::Read(*store, key);
  if (!text) return;
  std::vector<std::string> bad;
  // With exceptions off, malformed text yields a discarded value, which the next test treats like
  // any other text that is not an object.
  nlohmann::json j = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    Log::Error(std::string(LOG_PREFIX) + "Record '" + key + "' is not a JSON object; using its defaults");
    // Stands for the whole record; it makes the list non-empty, so the text is kept aside below
    // just as for a single bad field.
    bad.push_back("*");
  } else {
    record.FromJson(j, bad);
    for (const auto& field : bad)
      Log::Error(std::string(LOG_PREFIX) + "Record '" + key + "' field '" + field +
                 "' has the wrong type; using its default");
  }
  std::vector<std::string> repaired;
  // Needed even when all types were right, since a well-formed number can still be out of range.
  record.Repair(repaired);
  if (!repaired.empty()) {
    std::string list;
    for (const auto& r : repaired) list += (list.empty() ? "" : "; ") + r;
    Log::Error(std::string(LOG_PREFIX) + "Record '" + key + "' held values no game makes (" + list +
               "); repaired them");
  }
  record.SetIsChanged(false);
  if (bad.empty() && repaired.empty()) return;
  // The unreadable text is kept before the repaired record replaces it.
  if (KeepAside(key, *text)) {
    // Stored directly because the changed flag was just lowered and Save would pass the record
    // over.
    StoreRecord(key, record);
  } else {
    writeBlocked[key] = true;
    Log::Error(std::string(LOG_PREFIX) + "Record '" + key +
               "' could not be kept aside; it will not be overwritten in this run");
  }
}

// Finds a free name under which to keep the text: the key, ".broken-" and the time, then the same
// with "-1" up to "-999". Names in use are skipped so that an earlier copy is not overwritten.
// Gives false when a write fails or all 1000 names are taken. Needs an open store, which
// LoadRecord has checked.
bool SaveManager::KeepAside(const char* key, const std::string& text) {
  const std::string base = std::string(key) + ".broken-" + Clock::FormatCompactUtc(Clock::UtcNowUnixSeconds());
  for (int n = 0; n < 1000; ++n) {
    const std::string aside = n == 0 ? base : base + "-" + std::to_string(n);
    if (store->HasKey(aside)) continue;
    if (!store->SetString(aside, text)) return false;
    Log::Error(std::string(LOG_PREFIX) + "Kept the stored text of record '" + key + "' under '" + aside + "'");
    return true;
  }
  return false;
}

template <class Record>
void SaveManager::StoreRecord(const char* key, const Record& record) {
  // The presence of the key in writeBlocked is what counts, not its bool. A blocked record still
  // changes in memory, but the stored text stays as it was.
  if (!store || writeBlocked.count(key)) return;
  SaveRecordText::Write(*store, key, record.ToJson().dump());
}

// Because flags stay set, once an option has changed, later saves of money or skins raise
// ON_CHANGE_OPTION too, so handlers must tolerate repeats. A handler that sets an option itself
// would re-enter Save.
void SaveManager::Save() {
  if (optionData.IsChanged()) {
    StoreRecord(OPTION_DATA_KEY, optionData);
    if (Callback* cb = Callback::Instance()) cb->Call(CallbackType::ON_CHANGE_OPTION);
  }
  if (playData.IsChanged()) StoreRecord(PLAY_DATA_KEY, playData);
  if (upgradeData.IsChanged()) StoreRecord(UPGRADE_DATA_KEY, upgradeData);
  if (unlockData.IsChanged()) StoreRecord(UNLOCK_DATA_KEY, unlockData);
}

bool SaveManager::GetHaptics() { return optionData.Haptics(); }
void SaveManager::SetHaptics(bool on) {
  optionData.SetHaptics(on);
  Save();
}

void SaveManager::Haptic(HapticType type) {
  if (optionData.Haptics()) Haptics::Play(type);
}

bool SaveManager::GetSounds() { return optionData.Sounds(); }
void SaveManager::SetSounds(bool on) {
  optionData.SetSounds(on);
  Save();
}

bool SaveManager::GetReview() { return optionData.Review(); }
void SaveManager::SetReview(bool on) {
  optionData.SetReview(on);
  Save();
}

int SaveManager::GetLastStage() { return playData.Stage(); }
void SaveManager::SetLastStage(int stage) {
  // The stored stage only rises here: with 5 stored, passing 5 or 3 changes and writes nothing.
  if (stage <= playData.Stage()) return;
  playData.SetStage(stage);
  Save();
}

int SaveManager::GetMoney() { return playData.Money(); }
void SaveManager::AddMoney(int value) {
  // A negative value spends money; the caller has to check that there is enough. The balance
  // changes before the offer is tested: at level 1 the cost is 300, so going from 250 to 310
  // withdraws the offer.
  playData.SetMoney(Saturate(static_cast<int64_t>(playData.Money()) + value));
  // The player can now pay for the upgrade that was offered for a video.
  if (upgradeData.ShowRV() && playData.Money() >= GetUpgradeCost(upgradeData.LastUpgradeType()))
    upgradeData.SetShowRV(false);
  // Handlers run before the write but already see the new balance and offer.
  if (Callback* cb = Callback::Instance()) cb->Call(CallbackType::ON_CHANGE_MONEY);
  Save();
}

int SaveManager::GetPlayCount() { return playData.PlayCount(); }
void SaveManager::AddPlayCount() {
  playData.SetPlayCount(Saturate(static_cast<int64_t>(playData.PlayCount()) + 1));
  Save();
}

int SaveManager::GetBestScore() { return playData.BestScore(); }
void SaveManager::SetBestScore(int value) {
  if (value <= playData.BestScore()) return;
  playData.SetBestScore(value);
  Save();
}

int SaveManager::GetUpgradeLevel(UpgradeType type) {
  return type == UpgradeType::START_CUBE ? upgradeData.StartCubeLevel() : 0;
}

int SaveManager::GetUpgradeCost(UpgradeType type) {
  if (type != UpgradeType::START_CUBE) return 0;
  // Levels 0, 1 and 2 cost 100, 300 and 500. The product is formed in 64 bits, as a very high
  // level would overflow an int.
  return Saturate(100 + 200 * static_cast<int64_t>(upgradeData.StartCubeLevel()));
}

// Takes no money itself; paying is left to the caller. The level rises first, so the cost compared
// below is that of the next level: going from 0 to 1 with 250 left against 300 opens an offer.
void SaveManager::AddUpgradeLevel(UpgradeType type, int value, bool isRV) {
  if (type == UpgradeType::START_CUBE)
    upgradeData.SetStartCubeLevel(Saturate(static_cast<int64_t>(upgradeData.StartCubeLevel()) + value));
  // An upgrade won by video uses up the offer, and the !isRV test below keeps the same call from
  // opening another.
  if (isRV) upgradeData.SetShowRV(false);
  // While an offer is open the type it was made for is kept, because IsRVUpgrade compares against
  // it.
  if (!upgradeData.ShowRV()) upgradeData.SetLastUpgradeType(type);
  // Not enough money for the next level: offer it for a rewarded video.
  if (!upgradeData.ShowRV() && !isRV && playData.Money() < GetUpgradeCost(type)) upgradeData.SetShowRV(true);
  if (Callback* cb = Callback::Instance()) cb->Call(CallbackType::ON_CHANGE_UPGRADE_LEVEL);
  Save();
}

bool SaveManager::IsRVUpgrade(UpgradeType type) {
  return type == upgradeData.LastUpgradeType() && upgradeData.ShowRV();
}

int SaveManager::GetCurrentSkinID() { return unlockData.CurrentSkinID(); }
// The id is not checked here, so pass an unlocked one: any other is set back to 1 by Repair at the
// next load.
void SaveManager::SetCurrentSkinID(int id) {
  unlockData.SetCurrentSkinID(id);
  if (Callback* cb = Callback::Instance()) cb->Call(CallbackType::ON_CHANGE_SKIN);
  Save();
}

int SaveManager::GetSkinOpenValue() { return unlockData.SkinOpenValue(); }
void SaveManager::AddSkinOpenValue() {
  unlockData.SetSkinOpenValue(Saturate(static_cast<int64_t>(unlockData.SkinOpenValue()) + 1));
  Save();
}

void SaveManager::SkinUnlock(int id) {
  // On the non-const record the plain getter would raise the changed flag; as_const picks the one
  // that only looks, so a repeated id causes no write.
  const auto& list = std::as_const(unlockData).UnlockedSkinIDList();
  if (std::find(list.begin(), list.end(), id) != list.end()) return;
  unlockData.UnlockedSkinIDList().push_back(id);
  Save();
}

// The progress value returns to 0 only when the id is new; opening a skin twice leaves it alone.
void SaveManager::SkinOpen(int id) {
  const auto& list = std::as_const(unlockData).OpenedSkinIDList();
  if (std::find(list.begin(), list.end(), id) != list.end()) return;
  unlockData.OpenedSkinIDList().push_back(id);
  unlockData.SetSkinOpenValue(0);
  Save();
}

// These hand out the live lists and mark the record changed even if the caller just reads. An edit
// made through them reaches the store at the next Save, which the caller has to bring about.
std::vector<int>& SaveManager::GetUnlockedSkin() { return unlockData.UnlockedSkinIDList(); }
std::vector<int>& SaveManager::GetOpenedSkin() { return unlockData.OpenedSkinIDList(); }
std::vector<int>& SaveManager::GetUnlockedModel() { return unlockData.UnlockedModelIDList(); }

bool SaveManager::IsTutorial() { return optionData.Tutorial(); }
void SaveManager::SetTutorial(bool finished) {
  optionData.SetTutorial(finished);
  Save();
}
