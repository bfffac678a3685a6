/*
 * Turns a JSON document into a list of promoted games. Load registers a parser with the asset
 * system and then asks it for the key; the parser hands each array element to ParseEntry and keeps
 * those that succeed. A bad element costs only itself, while a document without a list array
 * yields nullptr.
 */
#include "services/CPVideoList.h"

#include <nlohmann/json.hpp>

#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/video/VideoClip.h"

namespace {
// One entry, or false with the field and what is wrong with it.
bool ParseEntry(const nlohmann::json& j, VideoAndUrl& out, std::string& error) {
  if (!j.is_object()) {
    error = "not an object";
    return false;
  }
  for (auto& [field, value] : j.items())
    if (field != "name" && field != "clip" && field != "weight" && field != "iosUrl" && field != "androidUrl") {
      error = field + ": not a field of an entry";
      return false;
    }
  // An absent field succeeds and leaves its target empty; only a present field of another type
  // fails.
  auto text = [&](const char* field, std::string& into) {
    if (!j.contains(field)) return true;
    if (!j[field].is_string()) {
      error = std::string(field) + ": not a text";
      return false;
    }
    into = j[field].get<std::string>();
    return true;
  };
  std::string clip;
  if (!text("name", out.name) || !text("clip", clip) || !text("iosUrl", out.iosUrl) ||
      !text("androidUrl", out.androidUrl))
    return false;
  if (!j.contains("weight") || !j["weight"].is_number()) {
    error = "weight: not a number";
    return false;
  }
  const double weight = j["weight"].get<double>();
  // Tested as a double, before the narrowing to float, and negated so that NaN, which fails both
  // comparisons, is refused as well.
  if (!(weight >= 0.0 && weight <= 1e6)) {
    error = "weight: must be from 0 to 1000000";
    return false;
  }
  out.weight = static_cast<float>(weight);
  // A missing clip name is no error here: the entry is kept with a null videoClip.
  if (!clip.empty()) out.videoClip = VideoClip::Get(clip);
  return true;
}
}  // namespace

void CPVideoList::RegisterAssetType() {
  Assets::RegisterParser<CPVideoList>(
      "CPVideoList",
      [](const nlohmann::json& doc, const std::string& key, std::string& error) -> std::shared_ptr<CPVideoList> {
        if (!doc.is_object() || !doc.contains("list") || !doc["list"].is_array()) {
          error = "needs a \"list\" of entries";
          return nullptr;
        }
        auto videos = std::make_shared<CPVideoList>();
        const auto& list = doc["list"];
        for (size_t i = 0; i < list.size(); ++i) {
          VideoAndUrl entry;
          std::string why;
          if (ParseEntry(list[i], entry, why))
            videos->list.push_back(std::move(entry));
          else
            Log::Error(Assets::PathOf(key) + ": list[" + std::to_string(i) + "]: " + why + "; entry left out");
        }
        return videos;
      });
}

std::shared_ptr<CPVideoList> CPVideoList::Load(const std::string& key) {
  // Registered on each load, so callers need no setup step first.
  RegisterAssetType();
  return Assets::Load<CPVideoList>(key);
}
