/*
 * Runs the lobby: the menu and skin screens, the progress strip toward the next model, the skin
 * list and the settings. Create loads the layout and binds its widgets before the controller is
 * switched on, and Start then fills them from the save. A layout reload goes through the same
 * binding and filling again. What is shown is read from SaveManager: the option buttons and the
 * select button only write there, and OnChangeOption and OnChangeSkin, registered on the callback
 * bus, redraw from it.
 */
#include "presentation/LobbyCanvas.h"

#include <algorithm>
#include <functional>

#include "arena/ArenaAssets.h"
#include "core/Callback.h"
#include "core/GameSceneManager.h"
#include "core/SaveManager.h"
#include "platform/assets/Assets.h"
#include "platform/base/Log.h"
#include "platform/render/QualitySettings.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Prefab.h"
#include "platform/ui/Ui.h"
#include "presentation/SkinAssets.h"
#include "presentation/SkinElement.h"
#include "services/AdsManager.h"
#include "services/AirplaneManager.h"
#include "services/CPButton.h"
#include "services/EventsManager.h"

namespace {
constexpr const char* GAME_SCENE = "Game";
constexpr float SHADOW_DISTANCE = 150.0f;
constexpr float SHADOW_NEAR_PLANE_OFFSET = 10.0f;

bool Contains(const std::vector<int>& list, int id) { return std::find(list.begin(), list.end(), id) != list.end(); }

template <class T>
void Show(const Ref<T>& c, bool on) {
  if (c) c->GetGameObject()->SetActive(on);
}
// Ref<GameObject> takes this overload and not the template above, since a plain function wins over
// an equally good template.
void Show(const Ref<GameObject>& go, bool on) {
  if (go) go->SetActive(on);
}
}  // namespace

LobbyCanvas* LobbyCanvas::Create(std::vector<std::string> pointSprites) {
  GameObject* holder = GameObject::Create("LobbyCanvas Controller");
  // Kept inactive until the layout and sprites are in place and bound, so the canvas is not
  // switched on with empty fields.
  holder->SetActive(false);
  auto* canvas = holder->AddComponent<LobbyCanvas>();
  canvas->layoutRoot = Layouts::Load(LAYOUT_KEY);
  canvas->progressPointSpr = std::move(pointSprites);
  canvas->Bind();
  holder->SetActive(true);
  return canvas;
}

// Finds every field's widget by name, the missing ones reported at once, and binds the controls.
bool LobbyCanvas::Bind() {
  GameObject* root = layoutRoot.Get();
  if (!root) return false;
  LayoutBinder b(root, LAYOUT_KEY);
  menuScreen = b.Object("menuScreen");
  skinScreen = b.Object("skinScreen");
  skinObj = b.Object("menuScreen/skinObj");
  settingAnim = b.Get<UiAnimation>("menuScreen/settingAnim");
  settingSoundToggle = b.Object("menuScreen/settingAnim/ButtonSettingSound/settingSoundToggle");
  settingHapticToggle = b.Object("menuScreen/settingAnim/ButtonSettingHaptic/settingHapticToggle");
  progressObj = b.Object("menuScreen/progressObj");
  progressCurrentIcon = b.Get<Image>("menuScreen/progressObj/progressCurrentIcon");
  progressNextIcon = b.Get<Image>("menuScreen/progressObj/progressNextIcon");
  progressArrow = b.Get<Image>("menuScreen/progressObj/progressArrow");
  // Bind runs again after a reload; without this the list would keep the old steps in front of the
  // new ones.
  progressPoints.clear();
  for (int i = 0; i < PROGRESS_STEPS; ++i)
    progressPoints.push_back(b.Get<Image>("menuScreen/progressObj/progressPoints/Point" + std::to_string(i)));
  skinScrollSnap = b.Get<ScrollSnap>("skinScreen/skinScrollSnap");
  skinContent = b.Get<RectTransform>("skinScreen/skinScrollSnap/skinContent");
  skinSelectButton = b.Get<Button>("skinScreen/skinSelectButton");
  skinUnlockButton = b.Get<Button>("skinScreen/skinUnlockButton");
  skinLockButton = b.Get<Button>("skinScreen/skinLockButton");
  b.Object("menuScreen/CPButton/Button");
  // The outcome is kept for the end and not acted on here, so the controls that do exist are bound
  // even if others are missing.
  const bool bound = b.Report();
  // Sprite 0 marks a step still to come and sprite 1 a finished one. With any other count
  // InitModelProgress leaves the steps' sprites alone.
  if (progressPointSpr.size() != 2) Log::Error("UI: the lobby's progress steps need two sprites");

  Ref<LobbyCanvas> self(this);
  auto onClick = [&](GameObject* go, void (LobbyCanvas::*handler)()) {
    if (Button* button = go ? go->GetComponent<Button>() : nullptr) {
      // Cleared first, so that binding the same button again does not make one press run its
      // handler twice.
      button->RemoveAllListeners();
      button->AddListener([self, handler] {
        if (LobbyCanvas* c = self.Get()) (c->*handler)();
      });
    }
  };
  onClick(Ui::FindChild(root, "menuScreen/StartGame"), &LobbyCanvas::StartGame);
  onClick(skinObj.Get(), &LobbyCanvas::ShowSkin);
  onClick(Ui::FindChild(root, "skinScreen/ShowMenu"), &LobbyCanvas::ShowMenu);
  onClick(Ui::FindChild(root, "menuScreen/ButtonSettingToggle"), &LobbyCanvas::ButtonSettingToggle);
  onClick(Ui::FindChild(root, "menuScreen/settingAnim/ButtonSettingSound"), &LobbyCanvas::ButtonSettingSound);
  onClick(Ui::FindChild(root, "menuScreen/settingAnim/ButtonSettingHaptic"), &LobbyCanvas::ButtonSettingHaptic);
  // The button refs are followed to reach their objects, so they are tested here; onClick itself
  // copes with a null object.
  if (skinSelectButton) onClick(skinSelectButton->GetGameObject(), &LobbyCanvas::ButtonSelectSkin);
  if (skinUnlockButton) onClick(skinUnlockButton->GetGameObject(), &LobbyCanvas::ButtonUnlockSkin);
  if (ScrollSnap* list = skinScrollSnap.Get())
    list->onCentered = [self](int centered) {
      if (LobbyCanvas* c = self.Get()) c->OnCenteredSkin(centered, centered);
    };
  // The cross-promotion tile plays its clips and opens their store links; a reloaded layout's
  // tile is made one again.
  if (GameObject* tile = Ui::FindChild(root, "menuScreen/CPButton")) CPButton::AttachTo(tile);
  return bound;
}

void LobbyCanvas::Awake() {
  // F5 builds the layout anew: the fields follow the new widgets and the screens are set up again.
  Ref<LobbyCanvas> self(this);
  reloadHandle = Layouts::AddReloadListener([self](GameObject* root, const std::string& key) {
    LobbyCanvas* c = self.Get();
    // The listener hears of every reloaded layout, so those with another key are passed over.
    if (!c || key != LAYOUT_KEY) return;
    c->layoutRoot = root;
    // The flag has to match the new widgets, which have not played the opening clip.
    c->isSettingOpen = false;
    // Has to follow the new layoutRoot and come before the calls below, which write to the fields
    // it binds.
    c->Bind();
    c->ShowMenu();
    c->InitModelProgress();
    c->InitSkinList();
    c->OnChangeOption();
  });
}

void LobbyCanvas::OnDestroy() { Layouts::RemoveReloadListener(reloadHandle); }

void LobbyCanvas::Start() {
  if (AirplaneManager* gate = AirplaneManager::Instance()) gate->CheckNetworkReachability();
  QualitySettings::SetShadowDistance(SHADOW_DISTANCE);
  QualitySettings::SetShadowNearPlaneOffset(SHADOW_NEAR_PLANE_OFFSET);
  ShowMenu();
  InitModelProgress();
  InitSkinList();
  if (Callback* bus = Callback::Instance()) {
    bus->SetListener(CallbackType::ON_CHANGE_OPTION, this, &LobbyCanvas::OnChangeOption);
  }
  // Called directly because nothing has changed yet to trigger the listener; it draws the toggles'
  // first state.
  OnChangeOption();
}

void LobbyCanvas::InitModelProgress() {
  SaveManager* save = SaveManager::Instance();
  const std::vector<BaseModelPtr> models = LoadBaseModels();
  // current is the highest unlocked id, so the strip leads to the one after it; top is the highest
  // id there is.
  int current = 0, top = 0;
  if (save)
    for (int id : save->GetUnlockedModel()) current = std::max(current, id);
  for (const BaseModelPtr& m : models) top = std::max(top, m->GetID());
  const int plays = save ? save->GetPlayCount() : 0;
  // Hidden when no higher model is left to unlock, and before the first counted play.
  if (current >= top || plays < 1) {
    Show(progressObj, false);
    return;
  }
  Show(progressObj, true);
  auto iconOf = [&](int id) -> std::string {
    for (const BaseModelPtr& m : models)
      if (m->GetID() == id) return m->GetIcon();
    return "";
  };
  if (Image* icon = progressCurrentIcon.Get()) icon->SetSprite(iconOf(current));
  if (Image* icon = progressNextIcon.Get()) icon->SetSprite(iconOf(current + 1));
  // The match flow opens the next model after every fourth finished match: the steps count them.
  const int r = plays % PROGRESS_STEPS;
  if (progressPointSpr.size() == 2)
    for (int k = 0; k < static_cast<int>(progressPoints.size()); ++k)
      if (Image* point = progressPoints[k].Get()) point->SetSprite(progressPointSpr[k < 3 && r > k ? 1 : 0]);
  // The arrow sits ARROW_DROP below the step now being played, and stays put if that step is
  // missing.
  Image* arrow = progressArrow.Get();
  Image* step = r < static_cast<int>(progressPoints.size()) ? progressPoints[r].Get() : nullptr;
  if (arrow && step)
    arrow->GetTransform()->SetLocalPosition(step->GetTransform()->LocalPosition() - Vector3(0.0f, ARROW_DROP, 0.0f));
}

void LobbyCanvas::InitSkinList() {
  SaveManager* save = SaveManager::Instance();
  // Before the first play there is no way into the skin screen, so no cells are built and no skin
  // listener is set.
  if (!save || save->GetPlayCount() == 0) {
    Show(skinObj, false);
    return;
  }
  Show(skinObj, true);
  std::vector<JellySkinPtr> skins = LoadSkins();
  // Sorted by id so that the cells stand in the order in which the ending opens the skins.
  std::stable_sort(skins.begin(), skins.end(),
                   [](const JellySkinPtr& a, const JellySkinPtr& b) { return a->GetID() < b->GetID(); });
  PrefabPtr cellTemplate = Assets::Load<Prefab>(SkinElement::TEMPLATE_KEY);
  RectTransform* content = skinContent.Get();
  // Only the refs are dropped here, not the cells. After a reload skinContent is a new widget, so
  // the old cells are not in it.
  skinElements.clear();
  if (cellTemplate && content)
    for (const JellySkinPtr& skin : skins) {
      GameObject* obj = cellTemplate->Instantiate(content->GetTransform());
      obj->SetName("Skin" + std::to_string(skin->GetID()));
      auto* cell = obj->GetComponent<SkinElement>();
      if (!cell) continue;
      // OnCenteredSkin uses the scroll list's cell number as an index here, so both must keep the
      // same order.
      skinElements.push_back(Ref<SkinElement>(cell));
      cell->Init(skin);
    }
  const int current = save->GetCurrentSkinID();
  // Falls back to the first cell when the skin being worn is not in the list.
  int index = 0;
  for (size_t i = 0; i < skinElements.size(); ++i)
    if (skinElements[i] && skinElements[i]->GetSkinData()->GetID() == current) index = static_cast<int>(i);
  if (ScrollSnap* list = skinScrollSnap.Get()) list->SetStartCell(index);
  // The centred cell is set by hand so the controls are right before the list reports its first
  // move. An empty list leaves an empty ref, which the button handlers ignore.
  selectSkinElement = index < static_cast<int>(skinElements.size()) ? skinElements[index] : Ref<SkinElement>();
  if (Callback* bus = Callback::Instance()) {
    bus->SetListener(CallbackType::ON_CHANGE_SKIN, this, &LobbyCanvas::OnChangeSkin);
  }
  // Draws the check marks and controls once, as no change of skin has been announced yet.
  OnChangeSkin();
}

void LobbyCanvas::OnChangeSkin() {
  SaveManager* save = SaveManager::Instance();
  // Skin ids start at 1, so the 0 used without a save puts a check on no cell.
  const int current = save ? save->GetCurrentSkinID() : 0;
  for (const Ref<SkinElement>& cell : skinElements) {
    SkinElement* c = cell.Get();
    if (!c) continue;
    if (GameObject* check = Ui::FindChild(c->GetGameObject(), "Check"))
      check->SetActive(c->GetSkinData() && c->GetSkinData()->GetID() == current);
  }
  RefreshSkinControls();
}

void LobbyCanvas::OnCenteredSkin(int centered, int /*i*/) {
  // An index outside the list keeps the former choice, so the controls go on matching a real cell.
  if (centered < 0 || centered >= static_cast<int>(skinElements.size())) return;
  selectSkinElement = skinElements[centered];
  RefreshSkinControls();
}

// Exactly one control for the centred cell: the lock, the unlock or the select control.
void LobbyCanvas::RefreshSkinControls() {
  SkinElement* cell = selectSkinElement.Get();
  SaveManager* save = SaveManager::Instance();
  if (!cell || !cell->GetSkinData() || !save) return;
  const int id = cell->GetSkinData()->GetID();
  const bool opened = Contains(save->GetOpenedSkin(), id);
  const bool unlocked = Contains(save->GetUnlockedSkin(), id);
  // A skin not yet opened in the ending shows the lock. One opened but still waiting for its
  // advert shows the unlock control, and one that is both opened and unlocked can be selected.
  Show(skinLockButton, !opened);
  Show(skinSelectButton, opened && unlocked);
  Show(skinUnlockButton, opened && !unlocked);
}

void LobbyCanvas::ButtonSelectSkin() {
  SkinElement* cell = selectSkinElement.Get();
  SaveManager* save = SaveManager::Instance();
  if (!cell || !cell->GetSkinData() || !save) return;
  const int id = cell->GetSkinData()->GetID();
  // Only a wearable skin may become the current one: the save holds no other.
  if (!Contains(save->GetUnlockedSkin(), id)) return;
  // The check mark is not moved here; OnChangeSkin does that when the change is announced.
  save->SetCurrentSkinID(id);
}

void LobbyCanvas::ButtonUnlockSkin() {
  SkinElement* cell = selectSkinElement.Get();
  AdsManager* ads = AdsManager::Instance();
  if (!cell || !cell->GetSkinData() || !ads) return;
  const int id = cell->GetSkinData()->GetID();
  // Only the id is captured: the reward goes to the skin chosen at the press, even if another cell
  // is centred or the lobby is gone when the video ends.
  ads->ShowRewardedVideo([id] {
    if (SaveManager* save = SaveManager::Instance()) save->SkinUnlock(id);
    // The controls switch from unlock to select; the skin is not worn until selected.
    if (Callback* bus = Callback::Instance()) bus->Call(CallbackType::ON_CHANGE_SKIN);
    if (EventsManager* events = EventsManager::Instance()) events->LogCustomEvent("Skin", {{"Game", "Total"}});
  });
}

void LobbyCanvas::OnChangeOption() {
  SaveManager* save = SaveManager::Instance();
  if (!save) return;
  Show(settingHapticToggle, save->GetHaptics());
  Show(settingSoundToggle, save->GetSounds());
}

void LobbyCanvas::ButtonSettingSound() {
  // Only the save is changed; the toggle's picture follows through OnChangeOption.
  if (SaveManager* save = SaveManager::Instance()) save->SetSounds(!save->GetSounds());
}

void LobbyCanvas::ButtonSettingHaptic() {
  if (SaveManager* save = SaveManager::Instance()) save->SetHaptics(!save->GetHaptics());
}

void LobbyCanvas::ButtonSettingToggle() {
  // The clip is chosen from the state before the flip below, so the two lines must keep this
  // order. The flag flips even when the animation is missing.
  if (UiAnimation* anim = settingAnim.Get()) anim->Play(isSettingOpen ? "Setting Close" : "Setting Open");
  isSettingOpen = !isSettingOpen;
}

void LobbyCanvas::ShowSkin() {
  // ShowSkin and ShowMenu each set both screens, so exactly one is on whichever was showing
  // before.
  Show(menuScreen, false);
  Show(skinScreen, true);
}

void LobbyCanvas::ShowMenu() {
  Show(menuScreen, true);
  Show(skinScreen, false);
}

void LobbyCanvas::StartGame() {
  // No match is torn down on this way, so unlike the ending's ToLobby the load gets no callback.
  if (GameSceneManager* scenes = GameSceneManager::Instance()) scenes->LoadSceneAsync(GAME_SCENE);
}
