#include "platform/storage/SaveRecordText.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "platform/base/Log.h"
#include "platform/storage/SaveHealth.h"
#include "platform/storage/SaveStore.h"

namespace {
class Connection {
 public:
  explicit Connection(const SaveStore& store) {
    if (!store.IsOpen()) return;
    // Never creates a file: the store has made and checked it.
    if (sqlite3_open_v2(store.Path().c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
      Log::Error(std::string("Save records: cannot open the save file: ") + (db_ ? sqlite3_errmsg(db_) : "no memory"));
      Close();
      return;
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sqlite3* get() const { return db_; }
  bool Exec(const char* sql) { return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  std::string Error() const { return db_ ? sqlite3_errmsg(db_) : "database closed"; }

 private:
  void Close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  sqlite3* db_ = nullptr;
};
}  // namespace

namespace SaveRecordText {
std::optional<std::string> Read(const SaveStore& store, const std::string& key) {
  Connection c(store);
  if (!c.get()) return std::nullopt;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(c.get(), "SELECT json FROM records WHERE key = ?1", -1, &s, nullptr) != SQLITE_OK) {
    Log::Error("Save records: read of '" + key + "' failed: " + c.Error());
    return std::nullopt;
  }
  sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  std::optional<std::string> out;
  const int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    out = p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, 0))) : std::string();
  } else if (rc != SQLITE_DONE) {
    Log::Error("Save records: read of '" + key + "' failed: " + c.Error());
  }
  sqlite3_finalize(s);
  return out;
}

namespace {
bool WriteOnce(const SaveStore& store, const std::string& key, const std::string& jsonObjectText, std::string& error) {
  if (!nlohmann::json::accept(jsonObjectText) || jsonObjectText.empty() || jsonObjectText.front() != '{') {
    Log::Error("Save records: refused to write '" + key + "': not a JSON object");
    return false;
  }
  Connection c(store);
  if (!c.get()) {
    Log::Error("Save records: write of '" + key + "' ignored, no database is open");
    error = "no database is open";
    return false;
  }
  if (!c.Exec("BEGIN IMMEDIATE")) {
    error = c.Error();
    Log::Error("Save records: write of '" + key + "' failed: " + error);
    return false;
  }
  sqlite3_stmt* s = nullptr;
  bool ok = sqlite3_prepare_v2(c.get(),
                               "INSERT INTO records(key, json) VALUES(?1, ?2) "
                               "ON CONFLICT(key) DO UPDATE SET json = excluded.json",
                               -1, &s, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, jsonObjectText.data(), static_cast<int>(jsonObjectText.size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(s) == SQLITE_DONE;
  }
  sqlite3_finalize(s);
  if (ok) ok = c.Exec("COMMIT");
  if (!ok) {
    error = c.Error();
    Log::Error("Save records: write of '" + key + "' failed: " + error);
    if (!sqlite3_get_autocommit(c.get())) c.Exec("ROLLBACK");
  }
  return ok;
}
}  // namespace

bool Write(const SaveStore& store, const std::string& key, const std::string& jsonObjectText) {
  std::string error;
  if (WriteOnce(store, key, jsonObjectText, error)) return true;
  // A record that is not an object is the caller's fault, not a save that cannot be kept.
  if (!error.empty()) {
    const std::string path = store.Path();
    SaveHealth::Report("writing '" + key + "' to " + (path.empty() ? std::string(SaveStore::kFileName) : path) +
                       " failed: " + error);
  }
  return false;
}
}  // namespace SaveRecordText
