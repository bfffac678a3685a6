#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/Math.h"
#include "platform/scene/Component.h"

// Key frames of widget properties under named clips ("Setting Open", "Setting Close"). A track
// names its widget by a path below the player's object ("" is the object itself). Clips play on
// unscaled time, so they run while game time stands. A clip's events call the functions that
// components offered to the player under their names, when the playhead reaches them.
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
  struct Event {
    float time = 0.0f;
    std::string function;
  };
  std::string name;
  std::vector<Track> tracks;
  std::vector<Event> events;  // by time
  float Length() const;
};

class UiAnimation : public Component {
 public:
  void AddClip(UiAnimationClip clip);
  const UiAnimationClip* FindClip(const std::string& name) const;
  // False (and logged) when there is no such clip. From `from` seconds into the clip, its events
  // before that time counted as passed (a clip taken up again where it was).
  bool Play(const std::string& name, float from = 0.0f);
  void Stop() { playing_ = -1; }
  bool IsPlaying() const { return playing_ >= 0; }
  // Seconds into the clip playing.
  float PlayTime() const { return time_; }
  const std::string& CurrentClip() const;
  // Sets every track of the clip to its value at `time`.
  void Sample(const UiAnimationClip& clip, float time);
  void Update() override;
  // What a clip's event naming `function` calls; one receiver a name, a later one replaces it.
  // An event that nothing receives is logged.
  void SetEventReceiver(const std::string& function, std::function<void()> receiver);

 private:
  void FireEvents();

  std::vector<UiAnimationClip> clips_;
  std::vector<std::pair<std::string, std::function<void()>>> receivers_;
  int playing_ = -1;
  float time_ = 0.0f;
  size_t nextEvent_ = 0;
  uint64_t plays_ = 0;  // counts Play calls, so a receiver's Play is noticed
};
