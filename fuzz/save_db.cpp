// The save database file, with a write-ahead log beside it. An input is the length of the
// database part (4 bytes, little-endian), the database file, then the log (none when empty).
// The store opens it (or sets it aside), every record and preference is read, one of each is
// written and read back.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/storage/SaveRecordText.h"
#include "platform/storage/SaveStore.h"
#include "support/FuzzTarget.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    fuzz::QuietLog();
    return fuzz::Scratch() + "/data";
  }();
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  size_t dbSize = 0;
  if (size >= 4) {
    dbSize = data[0] | data[1] << 8 | data[2] << 16 | static_cast<size_t>(data[3]) << 24;
    data += 4;
    size -= 4;
  }
  if (dbSize > size) dbSize = size;
  const std::string_view bytes = fuzz::Text(data, size);
  fuzz::Put("data/save.db", bytes.substr(0, dbSize));
  if (dbSize < size) fuzz::Put("data/save.db-wal", bytes.substr(dbSize));

  SaveStore store;
  const SaveOpenResult opened = store.Open(dir, std::chrono::milliseconds(0));
  if (!opened.Ok()) return 0;
  for (const char* key : {"OPTION_DATA", "PLAY_DATA", "UPGRADE_DATA", "UNLOCK_DATA"}) {
    store.HasRecord(key);
    store.GetRecord(key);
    SaveRecordText::Read(store, key);
  }
  for (const char* key : {"PREF_LAST_ACCESS_DATE", "PREF_IDCU", "PREF_TRACKING_ENABLED"}) {
    store.HasKey(key);
    store.GetString(key);
    store.GetInt(key);
  }
  const nlohmann::json record = {{"_stage", 3}, {"_money", 120}};
  if (store.SetRecord("PLAY_DATA", record)) {
    auto back = store.GetRecord("PLAY_DATA");
    if (!back || *back != record) fuzz::Fail("a written record reads back different");
  }
  if (store.SetInt("fuzz", 7) && store.GetInt("fuzz") != 7) fuzz::Fail("a written preference reads back different");
  store.Close();
  return 0;
}
