// Save records: the stored text of a record as the save manager reads it. Every record type
// takes it; what a record then writes must read back whole, with nothing refused.
#include <nlohmann/json.hpp>

#include "core/SaveManager.h"
#include "support/FuzzTarget.h"

namespace {
template <class Record>
void Check(const nlohmann::json& stored, const char* name) {
  Record record;
  std::vector<std::string> bad;
  record.FromJson(stored, bad);
  const nlohmann::ordered_json written = record.ToJson();
  Record again;
  std::vector<std::string> badAgain;
  again.FromJson(nlohmann::json::parse(written.dump()), badAgain);
  if (!badAgain.empty()) fuzz::Fail(std::string(name) + ": its own text has a bad field " + badAgain[0]);
  if (again.ToJson() != written) fuzz::Fail(std::string(name) + ": its own text reads back different");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json stored = nlohmann::json::parse(fuzz::Text(data, size), nullptr, /*allow_exceptions=*/false);
  if (stored.is_discarded() || !stored.is_object()) return 0;
  Check<SaveManager::OptionData>(stored, "OPTION_DATA");
  Check<SaveManager::PlayData>(stored, "PLAY_DATA");
  Check<SaveManager::UpgradeData>(stored, "UPGRADE_DATA");
  Check<SaveManager::UnlockData>(stored, "UNLOCK_DATA");
  return 0;
}
