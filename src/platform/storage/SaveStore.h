#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

enum class SaveOpenStatus {
  Fresh,      // no saved data was there; an empty store was created
  Opened,     // existing data opened and passed the checks
  Recovered,  // the old file was unreadable, was moved aside to brokenPath, and an empty store was created
  Failed,     // nothing usable (e.g. locked, no permission); the store stays closed and reads give defaults
};

struct SaveOpenResult {
  SaveOpenStatus status = SaveOpenStatus::Failed;
  std::string dbPath;
  std::string brokenPath;  // set when Recovered
  std::string error;       // set when Failed or Recovered
  bool Ok() const { return status != SaveOpenStatus::Failed; }
};

// The game's persistent state in one database file, save.db, in a data directory:
// records (key -> JSON object) and preferences (key -> text or integer).
// Every write is its own committed transaction, so a killed process keeps every write that returned true.
// Writes go to the write-ahead log without a disk flush (a power loss can cost the last commits, never
// the file); the flushes come with the log's checkpoints, which are rare for a save this small.
// Thread-safe; calls are serialized.
class SaveStore {
 public:
  static constexpr const char* kFileName = "save.db";

  SaveStore();
  ~SaveStore();
  SaveStore(const SaveStore&) = delete;
  SaveStore& operator=(const SaveStore&) = delete;

  // Creates a missing directory (0700; an existing one keeps its mode) and opens or creates dataDir/save.db (0600).
  // Closes any open file first. busyTimeout: how long to wait for another process that holds the file locked; a lock is
  // never damage.
  SaveOpenResult Open(const std::string& dataDir, std::chrono::milliseconds busyTimeout = std::chrono::seconds(5));
  void Close();
  bool IsOpen() const;
  std::string Path() const;

  bool HasRecord(const std::string& key) const;
  // nullopt if missing or if the stored text is not valid JSON (logged with the key; the row is kept).
  std::optional<nlohmann::json> GetRecord(const std::string& key) const;
  bool SetRecord(const std::string& key, const nlohmann::json& value);
  // The record's stored text as it stands, also when it is not valid JSON; nullopt if missing.
  std::optional<std::string> GetRecordText(const std::string& key) const;
  // Stores text as the record under key, byte for byte (the caller has checked it).
  bool SetRecordText(const std::string& key, const std::string& text);
  bool DeleteRecord(const std::string& key);

  // Preferences. A value of the other type reads as the default.
  bool HasKey(const std::string& key) const;
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  bool SetString(const std::string& key, const std::string& value);
  int GetInt(const std::string& key, int defaultValue = 0) const;
  bool SetInt(const std::string& key, int value);
  bool DeleteKey(const std::string& key);

  // Full integrity check of the open file; details gets the problems found.
  bool CheckIntegrity(std::string* details = nullptr) const;
  // Transactions committed on this connection since Open, as counted by the database engine.
  int64_t CommittedTransactions() const;

  // The process-wide store the game's services use; null until the engine sets one.
  static std::shared_ptr<SaveStore> Shared();
  static void SetShared(std::shared_ptr<SaveStore> store);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
