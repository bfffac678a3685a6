#pragma once
#include <memory>

#include "platform/scene/Component.h"
#include "platform/scene/Object.h"

class CPVideoList;
class VideoPlayer;
class GameObject;

// The cross-promotion tile: it plays the clip of another game, picked at random by weight each
// time it shows or the app comes back, and a tap opens that game's store page.
class CPButton : public Component {
 public:
  // Makes `tile` a cross-promotion tile: a video player, a picture of it filling the button
  // among the tile's children (which takes the taps), and the CPButton.
  static CPButton* AttachTo(GameObject* tile);

  // Created: loads "VideoList" unless a list is assigned, takes the player on its object unless
  // one is assigned, leaves out entries without a store link or a clip, orders the rest heaviest
  // first, and hooks the child button; with nothing left the tile's object is destroyed.
  void Awake() override;
  void OnEnable() override { shuffleVideo(); }
  void OnDisable() override { stopPlayback(); }
  // Going to the background stops the clip; coming back picks again.
  void OnApplicationPause(bool paused) override;

  // Picks an entry by weight and plays its clip.
  void shuffleVideo();
  void stopPlayback();
  // Opens the shown entry's store link; only http and https links are opened.
  void linkToStore();

  Ref<VideoPlayer> _vp;
  // The button's own copy: the asset stays as it was loaded.
  std::shared_ptr<CPVideoList> _videoList;
  int _mediaIndex = 0;
};
