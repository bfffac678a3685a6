#pragma once
#include <optional>
#include <string>

class SaveStore;

// Record access by text, beside SaveStore's JSON-value access: the saved records keep their
// fields in a fixed order (SaveStore's values are key-sorted), and a record that does not
// parse must be readable byte for byte so it can be kept aside before it is replaced.
// Every write is one committed transaction on the store's connection.
namespace SaveRecordText {
// The record's stored text, also when it is not valid JSON; nullopt if missing or the store is closed.
std::optional<std::string> Read(const SaveStore& store, const std::string& key);
// Stores text, which must be a JSON object, as the record under key.
bool Write(SaveStore& store, const std::string& key, const std::string& jsonObjectText);
}  // namespace SaveRecordText
