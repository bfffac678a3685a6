#include "services/CPButton.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/device/UrlOpener.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Ui.h"
#include "platform/ui/UiTexture.h"
#include "platform/video/VideoPlayer.h"
#include "services/CPVideoList.h"

CPButton* CPButton::AttachTo(GameObject* tile) {
  if (!tile) return nullptr;
  VideoPlayer* player = tile->GetComponent<VideoPlayer>();
  if (!player) player = tile->AddComponent<VideoPlayer>();
  // The picture fills the button (the tile's frame stays round it, and it shrinks with the
  // button when pressed) and lets presses through to it.
  Button* button = tile->GetComponentInChildren<Button>(true);
  GameObject* video = GameObject::Create("Video", (button ? button->GetGameObject() : tile)->GetTransform());
  auto* rect = video->AddComponent<RectTransform>();
  rect->SetAnchors(Vector2(0.0f), Vector2(1.0f));
  rect->SetSizeDelta(Vector2(0.0f));
  video->AddComponent<RawImage>()->SetTexture(player->Texture());
  return tile->AddComponent<CPButton>();
}

void CPButton::Awake() {
  std::shared_ptr<CPVideoList> source = _videoList ? _videoList : CPVideoList::Load("VideoList");
  _videoList = std::make_shared<CPVideoList>(source ? *source : CPVideoList());
  if (!_vp) _vp = GetComponent<VideoPlayer>();
  auto& list = _videoList->list;
  for (size_t i = list.size(); i-- > 0;)
    if (list[i].url().empty() || !list[i].videoClip) {
      Log::Warning("[CPButton] Removing " + list[i].name + " because it does not contain store url or video");
      list.erase(list.begin() + static_cast<long>(i));
    }
  // Heaviest first; equal weights keep their order. (Comparing by the ceiling of the difference
  // would call weights less than 1 apart equal without that being transitive, which no sort
  // may be given.)
  std::stable_sort(list.begin(), list.end(),
                   [](const VideoAndUrl& a, const VideoAndUrl& b) { return a.weight > b.weight; });
  if (list.empty()) {
    Log::Error("[CPButton] No CP video and url found!");
    Destroy(GetGameObject());
    return;
  }
  if (Button* button = GetGameObject()->GetComponentInChildren<Button>(true)) {
    Ref<CPButton> self(this);
    button->AddListener([self] {
      if (CPButton* b = self.Get()) b->linkToStore();
    });
  } else {
    Log::Warning("[CPButton] " + Name() + " has no button to tap");
  }
}

void CPButton::OnApplicationPause(bool paused) {
  if (paused)
    stopPlayback();
  else
    shuffleVideo();
}

void CPButton::shuffleVideo() {
  VideoPlayer* player = _vp.Get();
  if (!player || !_videoList || _videoList->list.empty()) return;
  const auto& list = _videoList->list;
  float total = 0.0f;
  for (const auto& v : list) total += v.weight;
  float r = Random::Range(0.0f, total);
  // Drawn at the very top of the range, r passes every entry and the last pick stays.
  for (size_t i = 0; i < list.size(); ++i) {
    if (r < list[i].weight) {
      _mediaIndex = static_cast<int>(i);
      break;
    }
    r -= list[i].weight;
  }
  player->SetClip(list[static_cast<size_t>(_mediaIndex)].videoClip);
  player->Play();
}

void CPButton::stopPlayback() {
  if (VideoPlayer* player = _vp.Get()) player->Stop();
}

void CPButton::linkToStore() {
  if (!_videoList || _mediaIndex < 0 || _mediaIndex >= _videoList->count()) return;
  const std::string& url = (*_videoList)[_mediaIndex].url();
  if (!UrlOpener::IsWebLink(url)) {
    Log::Warning("[CPButton] Not opening '" + url + "': only http and https links are opened");
    return;
  }
  UrlOpener::Open(url);
}
