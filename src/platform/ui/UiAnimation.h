#pragma once
#include <string>
#include <vector>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"

// Key frames of widget properties under named clips ("Setting Open", "Setting Close"). A track
// names its widget by a path below the player's object ("" is the object itself). Clips play on
// unscaled time, so they run while game time stands.
struct UiAnimationClip {
  enum class Property { Position, Scale, Rotation, Alpha };
  struct Key {
    float time = 0.0f;
    Vector2 value{0.0f};  // alpha and rotation use x
  };
  struct Track {
    std::string target;
    Property property = Property::Position;
    std::vector<Key> keys;  // by time
  };
  std::string name;
  std::vector<Track> tracks;
  float Length() const;
};

class UiAnimation : public Component {
 public:
  void AddClip(UiAnimationClip clip);
  const UiAnimationClip* FindClip(const std::string& name) const;
  // False (and logged) when there is no such clip.
  bool Play(const std::string& name);
  void Stop() { playing_ = -1; }
  bool IsPlaying() const { return playing_ >= 0; }
  const std::string& CurrentClip() const;
  // Sets every track of the clip to its value at `time`.
  void Sample(const UiAnimationClip& clip, float time);
  void Update() override;

 private:
  std::vector<UiAnimationClip> clips_;
  int playing_ = -1;
  float time_ = 0.0f;
};
