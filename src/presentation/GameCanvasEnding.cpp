// The ending screen of the match screen: the result banner and the fireworks, the counted
// scores with the best line, the skin panel with its meter, and the way back to the lobby.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/GameLayers.h"
#include "core/GameManager.h"
#include "core/GameSceneManager.h"
#include "core/SaveManager.h"
#include "platform/base/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/ParticleJson.h"
#include "platform/render/ParticleSystem.h"
#include "platform/scene/GameObject.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"
#include "presentation/CameraManager.h"
#include "presentation/GameCanvas.h"
#include "presentation/JellySkin.h"
#include "presentation/SkinAssets.h"
#include "presentation/SoundManager.h"
#include "services/AdsManager.h"
#include "services/EventsManager.h"
#include "units/JellyUnit.h"

namespace {
constexpr const char* LOBBY_SCENE = "Lobby";
constexpr const char* FIREWORKS_PARTICLES = "Particles/Fireworks";
constexpr int FIREWORK_SHELLS = 5;
// Where the shells burst, in the view from its centre (-1..1 across and up), and how far away.
constexpr float FIREWORK_PLACES[FIREWORK_SHELLS][2] = {
    {-0.45f, 0.55f}, {0.45f, 0.7f}, {-0.05f, 0.82f}, {0.5f, 0.3f}, {-0.5f, 0.22f}};
constexpr float FIREWORK_DISTANCE = 45.0f;

void Show(GameObject* go, bool on) {
  if (go) go->SetActive(on);
}
// Switches the whole object the component sits on, not just the component; an empty ref is passed
// over.
template <class T>
void Show(const Ref<T>& c, bool on) {
  if (c) c->GetGameObject()->SetActive(on);
}
void SetScale(GameObject* go, float s) {
  if (go) go->GetTransform()->SetLocalScale(Vector3(s));
}
// From nothing to full size.
Tween Grow(GameObject* go, float seconds) {
  // The scale drops to zero here and now, not when the tween starts, so a delayed or
  // later-sequenced widget stays unseen until its turn. SetScale accepts null but the next line
  // does not, so callers must pass a real object.
  SetScale(go, 0.0f);
  return Tweens::Scale(go->GetTransform(), 1.0f, seconds).SetEase(Ease::OutBack);
}

void PlaySfx(const char* key) {
  if (SoundManager* sound = SoundManager::Instance()) sound->PlaySFX(key, 0.5f, 1.0f);
}

std::string Percent(float value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.0f%%", value);
  return buf;
}

// The first skin not yet opened, by id: the one after the highest opened in a save that opened
// them in order, and still a skin to open when the list has gaps.
JellySkinPtr NextSkinToOpen(const std::vector<JellySkinPtr>& skins, const std::vector<int>& opened) {
  // Picks by comparing ids, so the order of the list does not matter: with skins 3, 1, 2 and 1
  // opened, it returns 2. The result is null once every skin is opened, which callers take as
  // nothing left to offer.
  JellySkinPtr best;
  for (const JellySkinPtr& skin : skins) {
    if (!skin || std::find(opened.begin(), opened.end(), skin->GetID()) != opened.end()) continue;
    if (!best || skin->GetID() < best->GetID()) best = skin;
  }
  return best;
}

const std::vector<int>& OpenedSkins(SaveManager& save) {
  // Read through the const view: the mutable list marks the record for writing.
  return std::as_const(save.GetUnlockData()).OpenedSkinIDList();
}
}  // namespace

void GameCanvas::BindEnding(LayoutBinder& b) {
  endingScreen = b.Object("endingScreen");
  endingResultWinObj = b.Object("endingScreen/endingResultWinObj");
  endingResultLoseObj = b.Object("endingScreen/endingResultLoseObj");
  endingResultDrawObj = b.Object("endingScreen/endingResultDrawObj");
  // These children have no field of their own; EndingRoutine finds the image again by name under
  // the banner.
  for (const char* banner : {"endingResultWinObj", "endingResultLoseObj", "endingResultDrawObj"})
    b.Object(std::string("endingScreen/") + banner + "/Image");
  endingScoreObj = b.Object("endingScreen/endingScoreObj");
  const std::string score = "endingScreen/endingScoreObj/";
  endingScoreEatText = b.Get<Text>(score + "EatRow/endingScoreEatText");
  endingScoreContributionText = b.Get<Text>(score + "DeliveredRow/endingScoreContributionText");
  endingScoreKnockbackText = b.Get<Text>(score + "SmashedRow/endingScoreKnockbackText");
  endingTotalScoreText = b.Get<Text>(score + "TotalRow/endingTotalScoreText");
  endingBestScoreText = b.Get<Text>(score + "endingBestScoreText");
  endingNextButton = b.Object(score + "endingNextButton");
  endingSkinObj = b.Object("endingScreen/endingSkinObj");
  const std::string skin = "endingScreen/endingSkinObj/";
  endingSkinLightImg = b.Get<Image>(skin + "endingSkinLightImg");
  endingSkinBack = b.Get<Image>(skin + "endingSkinBack");
  endingSkinIcon = b.Get<Image>(skin + "endingSkinBack/endingSkinIcon");
  endingSkinProgressText = b.Get<Text>(skin + "endingSkinProgressText");
  endingSkinClearTitle = b.Object(skin + "endingSkinClearTitle");
  endingSkinOpenTitle = b.Object(skin + "endingSkinOpenTitle");
  endingSkinGetButtonObj = b.Object(skin + "endingSkinGetButtonObj");
  // "RV", "No" and "Next" are likewise looked up again by ShowSkinButtons, so their names must
  // match in both places.
  b.Object(skin + "endingSkinGetButtonObj/RV");
  b.Object(skin + "endingSkinGetButtonObj/No");
  endingSkinNextButtonObj = b.Object(skin + "endingSkinNextButtonObj");
  b.Object(skin + "endingSkinNextButtonObj/Next");

  GameObject* root = layoutRoot.Get();
  // The handlers hold a Ref rather than this, because the widgets may outlive the canvas; each
  // tests it before calling.
  Ref<GameCanvas> self(this);
  OnClick(root, score + "endingNextButton", [self] {
    if (self) self->ButtonResultSkinCheck();
  });
  OnClick(root, skin + "endingSkinGetButtonObj/RV", [self] {
    if (self) self->ButtonSkinUnlock();
  });
  for (const char* back : {"endingSkinGetButtonObj/No", "endingSkinNextButtonObj/Next"})
    OnClick(root, skin + back, [self] {
      if (self) self->ToLobby();
    });
}

// A full turn about z every 4 s, for the life of the canvas.
void GameCanvas::StartEndingLight() {
  Image* light = endingSkinLightImg.Get();
  auto* rect = light ? light->GetComponent<RectTransform>() : nullptr;
  if (!rect) return;
  // Ends a turn started earlier on the same rect, or a second call would leave two endless tweens
  // driving one rotation.
  Tweens::Kill(Ref<Component>(rect));
  rect->SetRotationDegrees(0.0f);
  // The jump from 360 back to 0 degrees cannot be seen, and linear easing keeps the speed even
  // across it.
  Tweens::Rotation(rect, 360.0f, 4.0f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Restart);
}

void GameCanvas::InitEndingScreen() {
  for (GameObject* go : {endingResultWinObj.Get(), endingResultLoseObj.Get(), endingResultDrawObj.Get(),
                         endingScoreObj.Get(), endingNextButton.Get(), endingSkinObj.Get()})
    Show(go, false);
  // Arms the way out again: ToLobby sets this flag and ignores further calls until it is cleared
  // here.
  leaving = false;
}

void GameCanvas::ShowEnding(GameResult result) {
  endingShown = true;
  lastResult = result;
  // A repeated call replaces the routine under way; left running, the old one would fire its own
  // shells and open the scores a second time.
  if (endingToken) endingToken->Cancel();
  endingToken = NewCancellationSource();
  EndingRoutine(Ref<GameCanvas>(this), result, endingToken->Token());
}

// The banner at 0 s, five shells from 1.0 s 0.2 s apart, the scores at 3.5 s.
Task GameCanvas::EndingRoutine(Ref<GameCanvas> self, GameResult result, CancellationToken token) {
  // This raw pointer is good only up to the first wait. After that the canvas may be gone, so the
  // code goes through self and tests it each time.
  GameCanvas* c = self.Get();
  if (!c) co_return;
  GameObject* banner = result == GameResult::WIN    ? c->endingResultWinObj.Get()
                       : result == GameResult::LOSE ? c->endingResultLoseObj.Get()
                                                    : c->endingResultDrawObj.Get();
  if (result == GameResult::WIN) PlaySfx("CLAP");
  // The banner is needed again 3.5 s later, when the object may have been destroyed, so a Ref
  // carries it across the waits.
  Ref<GameObject> bannerRef(banner);
  if (banner) {
    banner->SetActive(true);
    Sequence seq = Tweens::NewSequence();
    seq.Append(Grow(banner, 0.3f));
    // Both Grow calls run while the sequence is being built, so banner and image start at zero
    // scale together; the image then grows from 0.3 s to 0.6 s, once the banner is at full size.
    if (GameObject* image = Ui::FindChild(banner, "Image")) seq.Append(Grow(image, 0.3f));
    seq.SetTarget(bannerRef);
  }
  co_await WaitMs(1000, token);
  for (int i = 0; i < FIREWORK_SHELLS; ++i) {
    if (!self) co_return;
    PlaySfx("FIREWORKS");
    self->Firework(i);
    // There is no wait after the last shell, so the scores come at 1000 + 4 * 200 + 1700 = 3500
    // ms.
    if (i + 1 < FIREWORK_SHELLS) co_await WaitMs(200, token);
  }
  co_await WaitMs(1700, token);
  if (self) self->ShowScores(bannerRef.Get());
}

// One shell bursting in front of the camera, wherever the end camera has gone.
void GameCanvas::Firework(int index) {
  // The shells are built on the first burst and used again by later endings. They hang under their
  // own holder object, not under the canvas.
  if (endingFireworks.empty()) {
    GameObject* holder = GameObject::Create("Ending Fireworks");
    for (int i = 0; i < FIREWORK_SHELLS; ++i) {
      GameObject* shell = GameObject::Create("Shell", holder->GetTransform());
      shell->SetLayer(GameLayers::EFFECT);
      auto* ps = shell->AddComponent<ParticleSystem>();
      // All the shells are made in one go, but each is meant to burst on its own turn, through the
      // Play at the end.
      ps->SetPlayOnEnable(false);
      ParticleJson::ApplyAsset(FIREWORKS_PARTICLES, *ps);
      endingFireworks.emplace_back(shell);
    }
  }
  GameObject* shell = endingFireworks[index % endingFireworks.size()].Get();
  auto* ps = shell ? shell->GetComponent<ParticleSystem>() : nullptr;
  if (!ps) return;
  CameraManager* cams = CameraManager::Instance();
  // Without a camera the shell still bursts, at the place it last had.
  if (Camera* cam = cams ? cams->GetMainCamera() : nullptr) {
    const Transform* t = cam->GetTransform();
    // Half the height of the view at that distance; times the aspect it is half the width. With a
    // 60 degree field of view it is 45 * tan(30) = about 26, so the first shell, at (-0.45, 0.55),
    // goes about 14.3 up and 11.7 * aspect to the left. The places therefore keep their share of
    // the screen at any field of view or aspect.
    const float half = FIREWORK_DISTANCE * std::tan(glm::radians(cam->FieldOfView() * 0.5f));
    const float* at = FIREWORK_PLACES[index % FIREWORK_SHELLS];
    shell->GetTransform()->SetPosition(t->Position() + t->Forward() * FIREWORK_DISTANCE +
                                       t->Right() * (at[0] * half * cam->Aspect()) + t->Up() * (at[1] * half));
  }
  // Stopped first, so that a shell still playing from an earlier burst starts over.
  ps->Stop();
  ps->Play();
}

void GameCanvas::ShowScores(GameObject* banner) {
  Show(banner, false);
  Show(endingScoreObj.Get(), true);
  // The best line stays hidden until the four counts have run; its text is set below, ahead of
  // time.
  Show(endingBestScoreText, false);
  Text* texts[4] = {endingScoreEatText.Get(), endingScoreContributionText.Get(), endingScoreKnockbackText.Get(),
                    endingTotalScoreText.Get()};
  for (Text* t : texts)
    if (t) t->SetText("0");
  // Zero scale is the starting point of the button's growth at the end of the sequence.
  SetScale(endingNextButton.Get(), 0.0f);

  // With no game manager or player the score keeps its default values and the panel still runs its
  // course.
  JellyUnit::ScoreData score;
  if (GameManager* gm = GameManager::Instance())
    if (JellyUnit* player = gm->GetPlayerUnit()) score = player->GetScoreData();
  // Each line is rounded before the sum, so the total always equals the three numbers on show.
  // Scores of 1.24, 0.54 and 0.34 show 12, 5 and 3 with a total of 20, where rounding the sum 21.2
  // would give 21.
  const int eat = static_cast<int>(std::lround(score.Eat * SCORE_RATIO));
  const int contribution = static_cast<int>(std::lround(score.Team * SCORE_RATIO));
  const int knockback = static_cast<int>(std::lround(score.Smash * SCORE_RATIO));
  const int values[4] = {eat, contribution, knockback, eat + contribution + knockback};
  const int total = values[3];

  if (SaveManager* save = SaveManager::Instance()) {
    // The old best must be read before the new total is handed to the save, or a record could not
    // be told apart. Equalling it is no record: 20 against 20 shows "Best 20".
    const int best = save->GetBestScore();
    if (endingBestScoreText)
      endingBestScoreText->SetText(best < total ? std::string("New highest score!") : "Best " + std::to_string(best));
    save->SetBestScore(total);
  }

  // The counts run one after another, 0.4 s each with a 0.1 s pause, so they take 2 s. The best
  // line then takes 0.3 s, and after another second the button appears at 3.3 s, full size at 3.8
  // s. A missing text still uses up its count's time, but a missing best line drops its 0.3 s.
  Sequence seq = Tweens::NewSequence();
  for (int i = 0; i < 4; ++i) {
    Ref<Text> text(texts[i]);
    seq.Append(Tweens::To([] { return 0; },
                          [text](int v) {
                            if (text) text->SetText(std::to_string(v));
                          },
                          values[i], 0.4f));
    if (text) seq.Join(Tweens::PunchScale(text->GetTransform(), Vector3(0.2f), 0.4f, 10, 1.0f));
    seq.AppendInterval(0.1f);
  }
  Ref<Text> best(endingBestScoreText.Get());
  seq.AppendCallback([best] {
    if (best) best->GetGameObject()->SetActive(true);
  });
  if (best) seq.Append(Tweens::PunchScale(best->GetTransform(), Vector3(0.2f), 0.3f, 8, 1.0f));
  seq.AppendInterval(1.0f);
  Ref<GameObject> next(endingNextButton.Get());
  // The button is switched on only now, so it cannot be pressed while the scores are still
  // counting.
  seq.AppendCallback([next] {
    if (next) next->SetActive(true);
  });
  if (next) seq.Append(Tweens::Scale(next->GetTransform(), 1.0f, 0.5f).SetEase(Ease::OutBack));
  seq.SetTarget(Ref<Component>(this));
}

// Asks the same question as ShowSkin, by the same picker, so the panel is opened from here only
// when it has a skin to show. Presses after ToLobby has begun are ignored.
void GameCanvas::ButtonResultSkinCheck() {
  SaveManager* save = SaveManager::Instance();
  if (!save || leaving) return;
  const std::vector<JellySkinPtr> skins = LoadSkins();
  if (NextSkinToOpen(skins, OpenedSkins(*save)))
    ShowSkin();
  else
    ToLobby();
}

// Each call with a skin left adds a step to the saved meter, so it should run once per ending.
void GameCanvas::ShowSkin() {
  Show(endingScoreObj.Get(), false);
  Show(endingSkinObj.Get(), true);
  for (GameObject* go : {endingSkinGetButtonObj.Get(), endingSkinNextButtonObj.Get(), endingSkinClearTitle.Get(),
                         endingSkinOpenTitle.Get()})
    Show(go, false);
  SaveManager* save = SaveManager::Instance();
  // The skin is kept in a field because SkinOpen below marks it opened: asking the picker again
  // later would give the following skin, and ButtonSkinUnlock would reward the wrong one.
  currentEndingSkin = save ? NextSkinToOpen(LoadSkins(), OpenedSkins(*save)) : nullptr;
  JellySkin* skin = currentEndingSkin.get();
  if (!skin) {
    // Nothing left to open: the panel only offers the way on.
    ShowSkinButtons(false);
    return;
  }

  // A counter past a full meter (an old save) shows as the last step.
  const int v = std::clamp(save->GetSkinOpenValue(), 0, SKIN_OPENCOUNT - 1);
  const float step = 1.0f / SKIN_OPENCOUNT;
  // The meter moves from a to e, one step: a counter of 2 runs from 0.5 to 0.75, and a counter of
  // 3 from 0.75 to full.
  const float a = v * step, e = (v + 1) * step;
  if (Image* back = endingSkinBack.Get()) {
    // In the pair from GetIcon, first is the icon and second its back. The icon serves twice: as
    // the silhouette under the meter and as the picture that fills up over it.
    back->SetSprite(skin->GetIcon().second);
    Grow(back->GetGameObject(), 0.3f);
    if (GameObject* silhouette = Ui::FindChild(back->GetGameObject(), "Silhouette"))
      if (Image* img = silhouette->GetComponent<Image>()) img->SetSprite(skin->GetIcon().first);
  }
  if (Image* icon = endingSkinIcon.Get()) {
    icon->SetSprite(skin->GetIcon().first);
    icon->SetFillAmount(a);
    Tweens::FillAmount(icon, e, 0.5f).SetDelay(0.5f);
  }
  if (endingSkinProgressText) endingSkinProgressText->SetText(Percent(a * 100.0f));

  // Must come after v is read, since the meter starts from the count before this match, and before
  // open is worked out, which needs the new count.
  save->AddSkinOpenValue();
  const bool open = save->GetSkinOpenValue() >= SKIN_OPENCOUNT;
  const bool offerRV = open && skin->IsRequireRV();
  Ref<GameCanvas> self(this);
  Ref<Text> percent(endingSkinProgressText.Get());
  // Same 0.5 s delay and 0.5 s length as the icon's fill, so number and picture move together. The
  // buttons follow on completion, after about 1 s.
  Tweens::To([a] { return a * 100.0f; },
             [percent](float value) {
               if (percent) percent->SetText(Percent(value));
             },
             e * 100.0f, 0.5f)
      .SetDelay(0.5f)
      .SetTarget(Ref<Component>(this))
      .OnComplete([self, offerRV] {
        if (self) self->ShowSkinButtons(offerRV);
      });

  GameObject* title = open ? endingSkinOpenTitle.Get() : endingSkinClearTitle.Get();
  if (title) {
    title->SetActive(true);
    // The calls chained here replace the easing Grow chose and hold the title back 0.2 s.
    Grow(title, 0.5f).SetEase(Ease::OutQuad).SetDelay(0.2f);
  }
  if (open) {
    // Opened and unlocked are separate states. A skin without the advert requirement gets both at
    // once; one with it stays opened but locked until ButtonSkinUnlock's reward.
    save->SkinOpen(skin->GetID());
    if (!skin->IsRequireRV()) save->SkinUnlock(skin->GetID());
  }
}

void GameCanvas::ShowSkinButtons(bool offerRV) {
  GameObject* get = endingSkinGetButtonObj.Get();
  GameObject* next = endingSkinNextButtonObj.Get();
  Show(get, offerRV);
  Show(next, !offerRV);
  if (offerRV && get) {
    if (GameObject* rv = Ui::FindChild(get, "RV")) Grow(rv, 0.5f);
    // "No" follows 0.3 s after "RV"; Grow has already set it to zero scale, so it is not seen in
    // the meantime.
    if (GameObject* no = Ui::FindChild(get, "No")) Grow(no, 0.5f).SetDelay(0.3f);
  } else if (next) {
    if (GameObject* button = Ui::FindChild(next, "Next")) Grow(button, 0.5f);
  }
}

void GameCanvas::ButtonSkinUnlock() {
  AdsManager* ads = AdsManager::Instance();
  if (!ads || !currentEndingSkin || leaving) return;
  // The id is copied into the callback, which may run when the canvas and its current skin no
  // longer exist.
  const int id = currentEndingSkin->GetID();
  Ref<GameCanvas> self(this);
  // The reward is the player's even if the screen has gone meanwhile.
  ads->ShowRewardedVideo([self, id] {
    if (SaveManager* save = SaveManager::Instance()) {
      // Unlocked before it is worn, so that the save's current skin is one the player may wear.
      save->SkinUnlock(id);
      save->SetCurrentSkinID(id);
    }
    if (self) self->ToLobby();
    if (EventsManager* events = EventsManager::Instance()) events->LogCustomEvent("Skin", {{"Game", "Total"}});
  });
}

void GameCanvas::ToLobby() {
  if (leaving) return;
  GameSceneManager* scenes = GameSceneManager::Instance();
  if (!scenes) {
    Log::Error("GameCanvas: no scene loader, so the ending cannot go back to the lobby");
    return;
  }
  // Set only once a scene loader is found; set earlier, a failed try would leave the ending's
  // buttons dead.
  leaving = true;
  // The match is torn down later, from the loader's callback, by which time the manager may be
  // gone.
  Ref<GameManager> gm(GameManager::Instance());
  scenes->LoadSceneAsync(LOBBY_SCENE, [gm] {
    if (GameManager* g = gm.Get()) g->CleanStage();
  });
  if (AdsManager* ads = AdsManager::Instance()) ads->ShowInterstitial();
}
