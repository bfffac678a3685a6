#pragma once
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/GameTypes.h"
#include "platform/device/Haptics.h"
#include "platform/scene/Component.h"
#include "platform/time/Task.h"

class SaveStore;

// Everything about the player that outlives the app, in four records under their own keys
// in the save store. Every operation that changes a record writes it at once (Save).
// Before the component first becomes active the records hold their defaults.
class SaveManager : public Component {
 public:
  static constexpr const char* OPTION_DATA_KEY = "OPTION_DATA";
  static constexpr const char* PLAY_DATA_KEY = "PLAY_DATA";
  static constexpr const char* UPGRADE_DATA_KEY = "UPGRADE_DATA";
  static constexpr const char* UNLOCK_DATA_KEY = "UNLOCK_DATA";

  // Each record: persisted fields under their JSON names in a fixed order, and a dirty flag
  // that is not persisted. Every setter sets the flag.
  class OptionData {
   public:
    bool Haptics() const { return _haptics; }
    void SetHaptics(bool v) {
      _haptics = v;
      isChanged = true;
    }
    bool Sounds() const { return _sounds; }
    void SetSounds(bool v) {
      _sounds = v;
      isChanged = true;
    }
    bool Review() const { return _review; }
    void SetReview(bool v) {
      _review = v;
      isChanged = true;
    }
    bool First() const { return _first; }
    void SetFirst(bool v) {
      _first = v;
      isChanged = true;
    }
    bool Tutorial() const { return _tutorial; }
    void SetTutorial(bool v) {
      _tutorial = v;
      isChanged = true;
    }
    bool IsChanged() const { return isChanged; }
    void SetIsChanged(bool v) { isChanged = v; }

    nlohmann::ordered_json ToJson() const;
    // Takes the fields present in j; a field of the wrong type keeps its default and is added to badFields.
    void FromJson(const nlohmann::json& j, std::vector<std::string>& badFields);
    // Sets values that no game can produce back to valid ones, naming each in repaired.
    void Repair(std::vector<std::string>&) {}

   private:
    bool _haptics = true;
    bool _sounds = true;
    bool _review = false;
    bool _first = false;
    bool _tutorial = false;
    bool isChanged = false;
  };

  class PlayData {
   public:
    int Stage() const { return _stage; }
    void SetStage(int v) {
      _stage = v;
      isChanged = true;
    }
    int Money() const { return _money; }
    void SetMoney(int v) {
      _money = v;
      isChanged = true;
    }
    int BestScore() const { return _bestScore; }
    void SetBestScore(int v) {
      _bestScore = v;
      isChanged = true;
    }
    int PlayCount() const { return _playCount; }
    void SetPlayCount(int v) {
      _playCount = v;
      isChanged = true;
    }
    bool IsChanged() const { return isChanged; }
    void SetIsChanged(bool v) { isChanged = v; }

    nlohmann::ordered_json ToJson() const;
    void FromJson(const nlohmann::json& j, std::vector<std::string>& badFields);
    void Repair(std::vector<std::string>& repaired);

   private:
    int _stage = 0;
    int _money = 0;
    int _bestScore = 0;
    int _playCount = 0;
    bool isChanged = false;
  };

  class UpgradeData {
   public:
    int StartCubeLevel() const { return _startCubeLevel; }
    void SetStartCubeLevel(int v) {
      _startCubeLevel = v;
      isChanged = true;
    }
    UpgradeType LastUpgradeType() const { return _lastUpgradeType; }
    void SetLastUpgradeType(UpgradeType v) {
      _lastUpgradeType = v;
      isChanged = true;
    }
    bool ShowRV() const { return _showRV; }
    void SetShowRV(bool v) {
      _showRV = v;
      isChanged = true;
    }
    bool IsChanged() const { return isChanged; }
    void SetIsChanged(bool v) { isChanged = v; }

    nlohmann::ordered_json ToJson() const;
    void FromJson(const nlohmann::json& j, std::vector<std::string>& badFields);
    void Repair(std::vector<std::string>& repaired);

   private:
    int _startCubeLevel = 0;
    UpgradeType _lastUpgradeType = UpgradeType::START_CUBE;
    bool _showRV = false;
    bool isChanged = false;
  };

  class UnlockData {
   public:
    int CurrentSkinID() const { return _currentSkinId; }
    void SetCurrentSkinID(int v) {
      _currentSkinId = v;
      isChanged = true;
    }
    int SkinOpenValue() const { return _skinOpenValue; }
    void SetSkinOpenValue(int v) {
      _skinOpenValue = v;
      isChanged = true;
    }
    // The live lists; the caller may change them, so getting one marks the record changed.
    // The const forms only look.
    std::vector<int>& UnlockedSkinIDList() {
      isChanged = true;
      return _unlockedSkinIdList;
    }
    std::vector<int>& OpenedSkinIDList() {
      isChanged = true;
      return _openedSkinIdList;
    }
    std::vector<int>& UnlockedModelIDList() {
      isChanged = true;
      return _unlockedModelIdList;
    }
    const std::vector<int>& UnlockedSkinIDList() const { return _unlockedSkinIdList; }
    const std::vector<int>& OpenedSkinIDList() const { return _openedSkinIdList; }
    const std::vector<int>& UnlockedModelIDList() const { return _unlockedModelIdList; }
    bool IsChanged() const { return isChanged; }
    void SetIsChanged(bool v) { isChanged = v; }

    nlohmann::ordered_json ToJson() const;
    void FromJson(const nlohmann::json& j, std::vector<std::string>& badFields);
    void Repair(std::vector<std::string>& repaired);

   private:
    int _currentSkinId = 1;
    int _skinOpenValue = 0;
    std::vector<int> _unlockedSkinIdList{1};
    std::vector<int> _openedSkinIdList{1};
    std::vector<int> _unlockedModelIdList{1};
    bool isChanged = false;
  };

  static SaveManager* Instance();
  // Created: publishes Instance and stores a default record under every missing key.
  void Awake() override;
  // First active: loads the records and handles the first launch.
  void Start() override;
  // Loads (and repairs) the four records from the store, as Start does; for tools that read the
  // save without running the game.
  void LoadRecords();
  void OnDestroy() override;

  // Writes every record whose IsChanged is set (flags stay set), in the order option, play,
  // upgrade, unlock; after the option record, raises ON_CHANGE_OPTION.
  void Save();

  bool GetHaptics();
  void SetHaptics(bool on);
  // One vibration of the given kind when haptics are on.
  void Haptic(HapticType type);
  bool GetSounds();
  void SetSounds(bool on);
  bool GetReview();
  void SetReview(bool on);
  int GetLastStage();
  void SetLastStage(int stage);
  int GetMoney();
  void AddMoney(int value);
  int GetPlayCount();
  void AddPlayCount();
  int GetBestScore();
  void SetBestScore(int value);
  int GetUpgradeLevel(UpgradeType type);
  int GetUpgradeCost(UpgradeType type);
  void AddUpgradeLevel(UpgradeType type, int value, bool isRV);
  bool IsRVUpgrade(UpgradeType type);
  int GetCurrentSkinID();
  void SetCurrentSkinID(int id);
  int GetSkinOpenValue();
  void AddSkinOpenValue();
  void SkinUnlock(int id);
  void SkinOpen(int id);
  std::vector<int>& GetUnlockedSkin();
  std::vector<int>& GetOpenedSkin();
  std::vector<int>& GetUnlockedModel();
  bool IsTutorial();
  void SetTutorial(bool finished);

  // The records themselves, for readers that use their fields directly.
  OptionData& GetOptionData() { return optionData; }
  PlayData& GetPlayData() { return playData; }
  UpgradeData& GetUpgradeData() { return upgradeData; }
  UnlockData& GetUnlockData() { return unlockData; }
  bool IsLoaded() const { return loaded; }

 private:
  template <class Record>
  void LoadRecord(const char* key, Record& record);
  template <class Record>
  void StoreRecord(const char* key, const Record& record);
  bool KeepAside(const char* key, const std::string& text);
  Task FinishFirstLaunch(CancellationToken token);

  OptionData optionData;
  PlayData playData;
  UpgradeData upgradeData;
  UnlockData unlockData;
  std::shared_ptr<SaveStore> store;
  // Keys whose unreadable stored text could not be kept aside: never written this run.
  std::map<std::string, bool> writeBlocked;
  bool loaded = false;
};
