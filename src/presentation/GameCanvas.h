#pragma once
#include <functional>
#include <string>

#include "core/GameTypes.h"
#include "platform/base/Math.h"
#include "platform/scene/Component.h"

// The match screen. Its screens, popups, gauge and indicators come later; for now the
// operations the match flow and the jellies call keep the popups' open state and tell an
// observer, so a headless run can answer the popups as the controls will.
class GameCanvas : public Component {
 public:
  static constexpr float SCORE_RATIO = 10.0f;

  void ShowHalfTimePopup() { SetPopup("half_time", halfTimeOpen, true); }
  void CloseHalfTimePopup() { SetPopup("half_time", halfTimeOpen, false); }
  void ShowMoreTimePopup() { SetPopup("more_time", moreTimeOpen, true); }
  void CloseMoreTimePopup() { SetPopup("more_time", moreTimeOpen, false); }
  void ShowMoreCubeAlert() {}
  void ShowEnding(GameResult result) {
    endingShown = true;
    lastResult = result;
  }
  void BuiltText(const Vector3&) {}
  void KnockbackText(int, const Vector3&) {}
  void ContributionText(int, const Vector3&) {}
  void RankingUpdate(bool) {}

  bool IsHalfTimePopupOpen() const { return halfTimeOpen; }
  bool IsMoreTimePopupOpen() const { return moreTimeOpen; }
  bool IsEndingShown() const { return endingShown; }
  GameResult LastResult() const { return lastResult; }

  // Told of every popup opened or closed: (name, open).
  std::function<void(const std::string&, bool)> popupObserver;

 private:
  void SetPopup(const char* name, bool& flag, bool open) {
    flag = open;
    if (popupObserver) popupObserver(name, open);
  }
  bool halfTimeOpen = false;
  bool moreTimeOpen = false;
  bool endingShown = false;
  GameResult lastResult = GameResult::DRAW;
};
