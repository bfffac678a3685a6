#include "app/Services.h"

#include <memory>

#include "core/Callback.h"
#include "core/SaveManager.h"
#include "platform/base/Log.h"
#include "platform/scene/Engine.h"
#include "platform/scene/GameObject.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/storage/DataDir.h"
#include "platform/storage/SaveHealth.h"
#include "platform/storage/SaveStore.h"
#include "presentation/AdOverlay.h"
#include "services/AdsManager.h"
#include "services/AirplaneManager.h"
#include "services/EventsManager.h"
#include "services/Pulsegate.h"
#include "services/TidewellAdUnitID.h"
#include "services/TimeInterstitialShower.h"

namespace {
// The engine's scene before any scene has been loaded.
constexpr const char* INITIAL_SCENE = "Untitled";

// Starts the access beacon once the first scene has loaded, then removes itself.
class BeaconStarter : public Component {
 public:
  void Update() override {
    Engine* engine = Engine::Current();
    if (!engine || engine->Scenes().ActiveScene()->Name() == INITIAL_SCENE) return;
    if (!Pulsegate::IsInitialized()) Pulsegate::Initialize();
    Destroy(this);
  }
};

template <class T>
T* MakePersistent(const char* name) {
  GameObject* go = GameObject::Create(name);
  T* component = go->AddComponent<T>();
  DontDestroyOnLoad(go);
  return component;
}

void OpenSaveStore(const std::string& dataDir) {
  if (dataDir.empty()) {
    Log::Error(
        "[Services] No data directory (XDG_DATA_HOME and HOME are unset; pass --data-dir); "
        "progress is not kept");
    SaveHealth::Report("there is no data directory (XDG_DATA_HOME and HOME are unset)");
    return;
  }
  auto store = std::make_shared<SaveStore>();
  // Open logs its own failures; without a store the game runs on defaults.
  const SaveOpenResult opened = store->Open(dataDir);
  if (opened.Ok())
    SaveStore::SetShared(store);
  else
    SaveHealth::Report(opened.error);
  AnalyticsSdk::Instance().SetDataDirectory(dataDir);
}
}  // namespace

void CreatePublisherServices(const Options& options) {
  if (SaveManager::Instance()) {
    Log::Warning("[Services] The publisher services exist already");
    return;
  }
  OpenSaveStore(options.dataDir.empty() ? DefaultDataDir() : options.dataDir);
  if (TidewellAdUnitID::FindAll().empty()) TidewellAdUnitID::Register(TidewellAdUnitID::FromBuildSettings());

  if (!Callback::Instance()) MakePersistent<Callback>("Callback");
  // Analytics first, so its start-up runs while the rest is made.
  MakePersistent<EventsManager>("EventsManager");
  MakePersistent<SaveManager>("SaveManager");
  MakePersistent<AdsManager>("AdsManager");
  // The adverts are drawn and closed by their controls.
  AdOverlay::Create();
  MakePersistent<TimeInterstitialShower>("TimeInterstitialShower");
  MakePersistent<AirplaneManager>("AirplaneManager");
  MakePersistent<BeaconStarter>("BeaconStarter");
}

bool PublisherServicesIdle() { return !Pulsegate::IsPosting(); }
