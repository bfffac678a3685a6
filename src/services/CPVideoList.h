#pragma once
#include <memory>
#include <string>
#include <vector>

class VideoClip;

// One promoted game: its clip and its store links.
struct VideoAndUrl {
  std::string name;
  std::shared_ptr<VideoClip> videoClip;  // nullptr when the clip is missing or broken
  float weight = 0.0f;
  std::string iosUrl;
  std::string androidUrl;
  // The store link of this build (the Android one).
  const std::string& url() const { return androidUrl; }
};

// The cross-promotion list asset, "VideoList" (assets/VideoList.json):
//   {"list": [{"name": "...", "clip": "Video/Match", "weight": 3, "iosUrl": "https://...",
//              "androidUrl": "https://..."}, ...]}
// An entry with a field of the wrong type or a weight that is not from 0 to 1000000 is left
// out, logged by file, entry and field; a clip that cannot be loaded leaves the entry without one.
class CPVideoList {
 public:
  std::vector<VideoAndUrl> list;
  int count() const { return static_cast<int>(list.size()); }
  VideoAndUrl& operator[](int i) { return list[static_cast<size_t>(i)]; }
  const VideoAndUrl& operator[](int i) const { return list[static_cast<size_t>(i)]; }

  // Registers the asset type (once is enough; again is harmless).
  static void RegisterAssetType();
  // The list asset under `key`, loaded now; nullptr (logged) when it is missing or not a list.
  static std::shared_ptr<CPVideoList> Load(const std::string& key = "VideoList");
};
