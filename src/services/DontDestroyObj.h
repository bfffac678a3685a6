#pragma once
#include "platform/scene/Component.h"

// Keeps its object through scene loads.
class DontDestroyObj : public Component {
 public:
  void Awake() override;
};
