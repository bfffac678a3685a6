/*
 * Imitates an advert-mediation SDK in one process-wide object that owns the settings, the per-unit
 * load state and the event lists. InitializeSdk has to complete before a Load can fill; a filled
 * unit is then ready for Show, which spends the fill, pauses the app and times the advert until
 * ReachEnd or CloseFullScreen leads to FinishShow. Banners follow their own path: CreateBanner
 * loads, and ShowBanner and HideBanner switch visibility without using up the fill. Delays go
 * through After, whose tokens come from pending_, so Reset can cancel whatever is outstanding.
 */
#include "platform/sdk/AdNetwork.h"

#include <algorithm>
#include <cctype>

#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/scene/Engine.h"
#include "platform/time/Task.h"
#include "platform/time/Time.h"

namespace {
// The error text in InitializeSdk spells out the same number, so the two have to change together.
constexpr size_t SDK_KEY_LENGTH = 86;

// Error codes in the style of mediation SDKs.
constexpr int ERROR_NO_FILL = 204;
constexpr int ERROR_NOT_INITIALIZED = -5601;
// Show also reports this before initialisation, because IsReady is false then;
// ERROR_NOT_INITIALIZED comes from Load alone.
constexpr int ERROR_NOT_READY = -24;
constexpr int ERROR_FULLSCREEN_SHOWING = -23;
constexpr int ERROR_DISPLAY = -4205;

// The parameters are taken by value so that the coroutine keeps its own action and token after the
// caller has returned.
Task RunAfterRealtime(double ms, std::function<void()> action, CancellationToken token) {
  co_await WaitRealtimeMs(ms, token);
  action();
}

// A full-screen advert sends a phone app to the background for as long as it shows.
void HoldApp(bool hold) {
  // With no current engine the advert still runs, just without a pause. The hold taken in Show is
  // released by FinishShow or Reset.
  if (Engine* engine = Engine::Current()) engine->SetApplicationPaused(hold, Engine::PauseReason::FullScreenAdvert);
}
}  // namespace

const char* ToString(AdFormat format) {
  switch (format) {
    case AdFormat::Interstitial:
      return "INTER";
    case AdFormat::Rewarded:
      return "REWARDED";
    case AdFormat::Banner:
      return "BANNER";
  }
  // Reached only by a value outside the enum.
  return "INTER";
}

// Reset relies on this to drop subscribers, so an event added to the struct must be cleared here
// too.
void AdFormatEvents::Clear() {
  onAdLoaded.Clear();
  onAdLoadFailed.Clear();
  onAdDisplayed.Clear();
  onAdDisplayFailed.Clear();
  onAdClicked.Clear();
  onAdHidden.Clear();
  onAdRevenuePaid.Clear();
  onAdReceivedReward.Clear();
}

AdNetwork& AdNetwork::Instance() {
  static AdNetwork network;
  return network;
}

void AdNetwork::Reset() {
  // Must come before showing_ is cleared below; otherwise the app would stay paused for an advert
  // that no longer exists.
  if (showing_) HoldApp(false);
  pending_.Cancel();
  // Later After calls take their tokens from this new source, not from the cancelled one.
  pending_ = CancellationTokenSource();
  settings_ = AdNetworkSettings();
  seedFixed_ = false;
  sdkKey_.clear();
  userId_.clear();
  initializing_ = initialized_ = false;
  hasUserConsent_ = doNotSell_ = false;
  dataProcessing_.clear();
  units_.clear();
  for (auto& s : scripted_) s.clear();
  showing_.reset();
  showEnded_ = false;
  std::fill(std::begin(loadRequests_), std::end(loadRequests_), 0);
  std::fill(std::begin(shows_), std::end(shows_), 0);
  onSdkInitialized_.Clear();
  for (auto& e : events_) e.Clear();
}

void AdNetwork::SetSeed(uint64_t seed) {
  generator_.seed(seed);
  seedFixed_ = true;
}

void AdNetwork::QueueLoadResults(AdFormat format, std::vector<bool> fills) {
  auto& q = scripted_[static_cast<int>(format)];
  q.insert(q.end(), fills.begin(), fills.end());
}

void AdNetwork::SetSdkKey(const std::string& key) { sdkKey_ = key; }
void AdNetwork::SetUserId(const std::string& userId) { userId_ = userId; }

// The lambda takes unsigned char because std::isalnum is undefined for negative values other than
// EOF, which a plain char may hold.
bool AdNetwork::IsWellFormedSdkKey(const std::string& key) {
  return key.size() == SDK_KEY_LENGTH &&
         std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

void AdNetwork::InitializeSdk() {
  if (initializing_ || initialized_) return;
  if (sdkKey_.empty()) {
    Log::Warning("[AdNetwork] No SDK key is set; running as a local test network");
  } else if (!IsWellFormedSdkKey(sdkKey_)) {
    // Like a real SDK, a bad key never initialises. The key itself is not logged.
    Log::Error("[AdNetwork] The SDK key is malformed (expected 86 letters, digits, '-' or '_'); not initialising");
    // Both flags are still false here, so a corrected key can be set and initialisation tried
    // again.
    return;
  }
  // Two 32-bit draws make up the 64-bit seed; a seed given through SetSeed is left alone.
  if (!seedFixed_) generator_.seed((static_cast<uint64_t>(Random::NextU32()) << 32) | Random::NextU32());
  initializing_ = true;
  After(settings_.initLatencySeconds, [this] {
    // The flags change before the event, so a handler can start loading straight away.
    initializing_ = false;
    initialized_ = true;
    onSdkInitialized_.Invoke();
  });
}

void AdNetwork::SetDataProcessingOptions(const std::string& network, std::vector<std::string> options) {
  dataProcessing_[network] = std::move(options);
}

std::optional<std::vector<std::string>> AdNetwork::DataProcessingOptions(const std::string& network) const {
  auto it = dataProcessing_.find(network);
  if (it == dataProcessing_.end()) return std::nullopt;
  return it->second;
}

// Creates the unit on first use. The key includes the format, so one identifier can serve two
// formats separately. Adding other units does not invalidate the reference, as std::map nodes stay
// put.
AdNetwork::Unit& AdNetwork::UnitOf(AdFormat format, const std::string& adUnitId) {
  Unit& u = units_[{static_cast<int>(format), adUnitId}];
  u.format = format;
  return u;
}

AdInfo AdNetwork::InfoFor(AdFormat format, const std::string& adUnitId) const {
  AdInfo info;
  info.adUnitIdentifier = adUnitId;
  info.format = ToString(format);
  info.networkName = settings_.networkName;
  switch (format) {
    case AdFormat::Interstitial:
      info.revenue = settings_.interstitialRevenue;
      break;
    case AdFormat::Rewarded:
      info.revenue = settings_.rewardedRevenue;
      break;
    case AdFormat::Banner:
      info.revenue = settings_.bannerRevenue;
      break;
  }
  return info;
}

// Certain outcomes return without touching the generator, so with a fill rate of 1.0 and a display
// failure rate of 0.0 a seeded sequence does not advance.
bool AdNetwork::Draw(double chance) {
  if (chance >= 1.0) return true;
  if (chance <= 0.0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator_) < chance;
}

// Negative delays count as zero; 0.5 seconds becomes 500 ms.
void AdNetwork::After(double seconds, std::function<void()> action) {
  RunAfterRealtime(std::max(0.0, seconds) * 1000.0, std::move(action), pending_.Token());
}

void AdNetwork::Load(AdFormat format, const std::string& adUnitId) {
  // Counts requests, including those turned away below.
  ++loadRequests_[static_cast<int>(format)];
  if (!initialized_) {
    // The unit is left untouched, so the same request can be repeated once initialisation is done.
    After(0.0, [this, format, adUnitId] {
      EventsOf(format).onAdLoadFailed.Invoke(adUnitId, AdError{ERROR_NOT_INITIALIZED, "SDK not initialised"});
    });
    return;
  }
  Unit& u = UnitOf(format, adUnitId);
  // One load at a time per unit, and a loaded advert stays until it is shown.
  if (u.loading || u.loaded) return;
  u.loading = true;
  After(settings_.loadLatencySeconds, [this, format, adUnitId] { FinishLoad(format, adUnitId); });
}

void AdNetwork::FinishLoad(AdFormat format, const std::string& adUnitId) {
  Unit& u = UnitOf(format, adUnitId);
  u.loading = false;
  auto& script = scripted_[static_cast<int>(format)];
  bool filled;
  // Scripted outcomes go first. After QueueLoadResults with {false, true}, the first load fails
  // with 204, the second fills, and the third falls back to the fill rate.
  if (!script.empty()) {
    filled = script.front();
    script.erase(script.begin());
  } else {
    filled = Draw(settings_.fillRate);
  }
  if (!filled) {
    EventsOf(format).onAdLoadFailed.Invoke(adUnitId, AdError{ERROR_NO_FILL, "No fill"});
    if (format == AdFormat::Banner && u.created) {
      // Marked as loading for the whole wait, so a Load in between is ignored. The retry enters
      // FinishLoad directly: it adds no load request and no load latency, but does use up a
      // scripted outcome if one is queued.
      u.loading = true;
      After(settings_.bannerRetrySeconds, [this, adUnitId] { FinishLoad(AdFormat::Banner, adUnitId); });
    }
    return;
  }
  u.loaded = true;
  const AdInfo info = InfoFor(format, adUnitId);
  EventsOf(format).onAdLoaded.Invoke(adUnitId, info);
  if (format == AdFormat::Banner && u.visible) {
    ++shows_[static_cast<int>(format)];
    EventsOf(format).onAdRevenuePaid.Invoke(adUnitId, info);
  }
}

// Looks up with find so that asking about an unknown unit does not create it.
bool AdNetwork::IsReady(AdFormat format, const std::string& adUnitId) const {
  if (!initialized_) return false;
  auto it = units_.find({static_cast<int>(format), adUnitId});
  return it != units_.end() && it->second.loaded;
}

void AdNetwork::Show(AdFormat format, const std::string& adUnitId) {
  const AdInfo info = InfoFor(format, adUnitId);
  auto fail = [this, format, adUnitId, info](int code, const char* message) {
    After(0.0, [this, format, adUnitId, info, code, message] {
      EventsOf(format).onAdDisplayFailed.Invoke(adUnitId, AdError{code, message}, info);
    });
  };
  if (!IsReady(format, adUnitId)) return fail(ERROR_NOT_READY, "Ad not ready");
  if (showing_) return fail(ERROR_FULLSCREEN_SHOWING, "Another full-screen ad is showing");
  Unit& u = UnitOf(format, adUnitId);
  // The fill is spent from here on. The refusals above leave the advert loaded, while a failed
  // display needs a new Load.
  u.loaded = false;
  if (Draw(settings_.displayFailRate)) return fail(ERROR_DISPLAY, "Display failed");
  showing_ = format;
  HoldApp(true);
  ++shows_[static_cast<int>(format)];
  After(0.0, [this, format, adUnitId, info] {
    EventsOf(format).onAdDisplayed.Invoke(adUnitId, info);
    EventsOf(format).onAdRevenuePaid.Invoke(adUnitId, info);
  });
  showingUnit_ = adUnitId;
  showStartedAt_ = Time::UnscaledTime();
  showEnded_ = false;
  // Identifies this showing to its timer. If a 5 s advert is closed at 3 s and another opens at 4
  // s, the first timer arrives with 1 while showNumber_ is 2, and ReachEnd ignores it.
  const int show = ++showNumber_;
  // ShowingLength reads showing_, so it has to be set before this call.
  After(ShowingLength(), [this, show] { ReachEnd(show); });
}

double AdNetwork::ShowingLength() const {
  if (!showing_) return 0.0;
  return *showing_ == AdFormat::Rewarded ? settings_.rewardedSeconds : settings_.interstitialSeconds;
}

double AdNetwork::ShowingSeconds() const { return showing_ ? Time::UnscaledTime() - showStartedAt_ : 0.0; }

void AdNetwork::ReachEnd(int show) {
  // The advert it was timed for may have been closed already.
  if (!showing_ || show != showNumber_) return;
  showEnded_ = true;
  // With waitForClose the advert stays up after its end, and CloseFullScreen finishes it later
  // with the reward earned.
  if (!settings_.waitForClose) FinishShow(*showing_, showingUnit_, InfoFor(*showing_, showingUnit_), true);
}

// Raises the closing events inside this call instead of through After.
void AdNetwork::CloseFullScreen() {
  if (!showing_) return;
  const AdFormat format = *showing_;
  const bool earned = showEnded_;
  FinishShow(format, showingUnit_, InfoFor(format, showingUnit_), earned);
}

bool AdNetwork::AnyBannerShowing() const {
  for (auto& [key, u] : units_)
    if (u.format == AdFormat::Banner && u.created && u.visible) return true;
  return false;
}

void AdNetwork::FinishShow(AdFormat format, const std::string& adUnitId, AdInfo info, bool rewarded) {
  // Cleared ahead of the events, so handlers see no advert on screen.
  showing_.reset();
  showEnded_ = false;
  // The app is back before the advert's closing events reach it.
  HoldApp(false);
  // A rewarded advert watched to its end earns its reward before it closes.
  if (format == AdFormat::Rewarded && rewarded)
    EventsOf(format).onAdReceivedReward.Invoke(adUnitId, AdReward{"reward", 1}, info);
  EventsOf(format).onAdHidden.Invoke(adUnitId, info);
}

void AdNetwork::CreateBanner(const std::string& adUnitId, BannerPosition position) {
  Unit& u = UnitOf(AdFormat::Banner, adUnitId);
  // A repeated call changes nothing: the first position stays and no second load starts.
  if (u.created) return;
  u.created = true;
  u.position = position;
  Load(AdFormat::Banner, adUnitId);
}

// If the load is still running only the visibility is set, and FinishLoad counts the impression
// when the fill arrives. Hiding and showing a loaded banner counts another impression on the same
// fill.
void AdNetwork::ShowBanner(const std::string& adUnitId) {
  Unit& u = UnitOf(AdFormat::Banner, adUnitId);
  if (!u.created || u.visible) return;
  u.visible = true;
  if (u.loaded) {
    ++shows_[static_cast<int>(AdFormat::Banner)];
    const AdInfo info = InfoFor(AdFormat::Banner, adUnitId);
    After(0.0, [this, adUnitId, info] { Banner().onAdRevenuePaid.Invoke(adUnitId, info); });
  }
}

void AdNetwork::HideBanner(const std::string& adUnitId) {
  auto it = units_.find({static_cast<int>(AdFormat::Banner), adUnitId});
  if (it != units_.end()) it->second.visible = false;
}

bool AdNetwork::IsBannerCreated(const std::string& adUnitId) const {
  auto it = units_.find({static_cast<int>(AdFormat::Banner), adUnitId});
  return it != units_.end() && it->second.created;
}

// True as soon as a created banner is switched on, even if nothing has loaded for it yet.
bool AdNetwork::IsBannerShowing(const std::string& adUnitId) const {
  auto it = units_.find({static_cast<int>(AdFormat::Banner), adUnitId});
  return it != units_.end() && it->second.created && it->second.visible;
}
