#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/GameTypes.h"
#include "platform/base/Math.h"
#include "platform/scene/Component.h"
#include "platform/scene/Object.h"
#include "platform/time/Cancellation.h"
#include "platform/time/Task.h"
#include "platform/time/Tween.h"

class CanvasGroup;
class GameCube;
class Image;
class JellySkin;
class LayoutBinder;
class Text;
class RectTransform;

// The match screen: the ready screen (tutorial pages on the first match, else the countdown),
// the game screen (clock, alerts, banners, break popups, team gauge, ranking; the edge arrows
// of its layout are steered by MatchArrows) and the ending. Its widgets come from the layout "UI/GameCanvas", each
// named after its field; the floating texts go on the layout "UI/DynamicCanvas". Built without a layout (as some tests
// do), it keeps only the popups' open state.
class GameCanvas : public Component {
 public:
  static constexpr float SCORE_RATIO = 10.0f;
  static constexpr int READY_COUNTDOWN = 3;
  static constexpr int SKIN_OPENCOUNT = 4;
  static constexpr const char* LAYOUT_KEY = "UI/GameCanvas";
  static constexpr const char* DYNAMIC_LAYOUT_KEY = "UI/DynamicCanvas";
  static constexpr const char* KNOCKBACK_TEXT_KEY = "Knockback Text";
  static constexpr const char* CONTRIBUTION_TEXT_KEY = "Contribution Text";
  static constexpr const char* BUILT_TEXT_KEY = "Built Text";

  // Loads the two layouts under a new object holding the canvas; the layouts' problems are logged.
  static GameCanvas* Create();

  void ShowHalfTimePopup();
  void CloseHalfTimePopup();
  void ShowMoreTimePopup();
  void CloseMoreTimePopup();
  void ShowMoreCubeAlert();
  void ShowEnding(GameResult result);
  void BuiltText(const Vector3& worldPos);
  void KnockbackText(int count, const Vector3& worldPos);
  void ContributionText(int value, const Vector3& worldPos);
  void RankingUpdate(bool immediate);

  float GetScreenWidth() const;
  float GetTeamWidth() const { return GetScreenWidth() + 50.0f; }

  // Bound to the tutorial's page control and start control.
  void ButtonTutorialEndPage(bool value);
  void ButtonTutorialStart();

  // The ending: everything hidden on entering END, then the routine ShowEnding starts.
  void InitEndingScreen();
  // Bound to the continue control under the scores: the skin panel while some skin is still to
  // open, else the way back.
  void ButtonResultSkinCheck();
  // Bound to "RV": the rewarded advert unlocks and dresses the skin just opened.
  void ButtonSkinUnlock();
  // Bound to "No" and "Next": back to the lobby behind the loading screen, the match torn down
  // while it covers the view, with an interstitial. Once per ending.
  void ToLobby();
  void ShowSkin();

  bool IsHalfTimePopupOpen() const { return halfTimeOpen; }
  bool IsMoreTimePopupOpen() const { return moreTimeOpen; }
  bool IsEndingShown() const { return endingShown; }
  GameResult LastResult() const { return lastResult; }
  int LastBlueScore() const { return lastBlueScore; }
  int LastRedScore() const { return lastRedScore; }
  bool RemainTimeAlertShown() const { return remainTimeAlert; }
  // The widget of a field by its name (nullptr when the layout has none).
  GameObject* Widget(const std::string& field) const;

  // Told of every popup opened or closed: (name, open).
  std::function<void(const std::string&, bool)> popupObserver;

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;

  // Widgets, bound from the layout by name.
  Ref<GameObject> readyScreen, gameScreen, endingScreen;
  Ref<CanvasGroup> readyCountDownGroup, readyTutorialGroup;
  Ref<Text> readyCountText;
  Ref<GameObject> readyTutorialCloseObj;
  Ref<Text> gamePlayTimeText, gamePlayTimeAlertText;
  Ref<GameObject> gamePlayHalfTimeAlert, gameMoreCubeAlertObj, gameRemainTimeAlertObj;
  Ref<GameObject> gameHalfTimePopup, gameMoreTimePopup;
  Ref<Image> gameTeamBlueBar, gameTeamRedBar;
  Ref<Text> gameTeamBlueText, gameTeamRedText;
  std::vector<Ref<GameObject>> gameRankingList;
  Ref<GameObject> dynamicCanvas;
  Ref<GameObject> endingResultWinObj, endingResultLoseObj, endingResultDrawObj;
  Ref<GameObject> endingSkinObj;
  Ref<Image> endingSkinBack, endingSkinIcon, endingSkinLightImg;
  Ref<Text> endingSkinProgressText;
  Ref<GameObject> endingSkinGetButtonObj, endingSkinNextButtonObj, endingSkinClearTitle, endingSkinOpenTitle;
  std::shared_ptr<JellySkin> currentEndingSkin;
  Ref<GameObject> endingScoreObj;
  Ref<Text> endingScoreEatText, endingScoreContributionText, endingScoreKnockbackText, endingTotalScoreText;
  Ref<Text> endingBestScoreText;
  Ref<GameObject> endingNextButton;
  // The ending's fireworks, one shell per burst (made on the first ending).
  std::vector<Ref<GameObject>> endingFireworks;

 private:
  bool Bind();
  void BindEnding(LayoutBinder& b);
  static void OnClick(GameObject* root, const std::string& path, std::function<void()> fn);
  void StartEndingLight();
  void ShowScores(GameObject* banner);
  void Firework(int index);
  void ShowSkinButtons(bool offerRV);
  static Task EndingRoutine(Ref<GameCanvas> self, GameResult result, CancellationToken token);
  void OnChangeState();
  void OnChangeTeamScore();
  void OnChangePlayTime();
  void InitReadyScreen();
  void InitGameScreen();
  void ShowTutorialPage(int page);
  void ButtonTutorialNext();
  void SlideBanner(GameObject* banner);
  void ShowPopup(GameObject* popup, const char* name, bool& flag);
  void SetPopup(const char* name, bool& flag, bool open);
  void SetClockColor(const char* html);
  void FloatingText(const char* key, const std::string* text, const Vector3& worldPos);
  static Task CountDown(Ref<GameCanvas> self, CancellationToken token);

  bool halfTimeOpen = false;
  bool moreTimeOpen = false;
  bool endingShown = false;
  bool setUp = false;
  bool bound = false;
  GameResult lastResult = GameResult::DRAW;
  CancellationSourcePtr countdownToken;
  CancellationSourcePtr endingToken;
  bool leaving = false;
  Sequence teamGaugeSeq;
  int lastBlueScore = 0;
  int lastRedScore = 0;
  bool remainTimeAlert = false;
  int tutorialPage = 0;
  Ref<GameObject> layoutRoot;
  int reloadHandle = 0;
};
