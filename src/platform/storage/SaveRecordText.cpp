#include "platform/storage/SaveRecordText.h"

#include <nlohmann/json.hpp>

#include "platform/base/Log.h"
#include "platform/storage/SaveStore.h"

namespace SaveRecordText {
std::optional<std::string> Read(const SaveStore& store, const std::string& key) { return store.GetRecordText(key); }

bool Write(SaveStore& store, const std::string& key, const std::string& jsonObjectText) {
  // A record that is not an object is the caller's fault, not a save that cannot be kept.
  if (!nlohmann::json::accept(jsonObjectText) || jsonObjectText.empty() || jsonObjectText.front() != '{') {
    Log::Error("Save records: refused to write '" + key + "': not a JSON object");
    return false;
  }
  // The store's own connection: it writes without a disk flush per commit, and the store reports a failure.
  return store.SetRecordText(key, jsonObjectText);
}
}  // namespace SaveRecordText
