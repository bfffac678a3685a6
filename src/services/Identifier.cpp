/*
 * Supplies the identifiers and the tracking choice, using the save store when it is open and
 * fields in memory otherwise. Initialize asks the platform for the advertising identifier, and
 * every answer, including an immediate "unsupported", goes through RequestAdvertisingIDCallback,
 * which stores the result and then signals readiness. CustomUser stands apart from that request
 * and can be called before it is answered.
 */
#include "services/Identifier.h"

#include <random>
#include <utility>

#include "platform/base/Log.h"
#include "platform/base/Md5.h"
#include "platform/device/AppInfo.h"
#include "platform/storage/SaveStore.h"
#include "platform/time/Clock.h"

namespace {
constexpr size_t MAX_ADVERTISING_ID_LENGTH = 128;

// Folds a missing store and a closed one into nullptr, so callers have one case to test.
std::shared_ptr<SaveStore> OpenStore() {
  auto store = SaveStore::Shared();
  return store && store->IsOpen() ? store : nullptr;
}

// The platform's answer is outside input: anything but a short printable text counts as none.
bool IsPlausibleAdvertisingId(const std::string& id) {
  if (id.size() > MAX_ADVERTISING_ID_LENGTH) return false;
  for (unsigned char c : id)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

std::string RandomHex32() {
  std::random_device rd;
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  // The mask keeps the low 4 bits, an index from 0 to 15; 32 digits match the length of an MD5
  // text.
  for (int i = 0; i < 32; ++i) out.push_back(HEX[rd() & 0xf]);
  return out;
}
}  // namespace

Identifier::Identifier(std::function<void()> onIdentifierReady) : onIdentifierReady(std::move(onIdentifierReady)) {}

void Identifier::Initialize() {
  std::weak_ptr<char> weak = alive;
  const bool asked = AppInfo::RequestAdvertisingIdentifier(
      [this, weak](const std::string& id, bool trackingEnabled, const std::string& error) {
        // The token expires with this object, so a late answer is dropped instead of reaching
        // freed memory.
        if (weak.lock()) RequestAdvertisingIDCallback(id, trackingEnabled, error);
      });
  if (!asked) RequestAdvertisingIDCallback("", false, "unsupported");
}

void Identifier::RequestAdvertisingIDCallback(const std::string& advertisingId, bool trackingEnabled,
                                              const std::string& /*errorMsg*/) {
  forAdvertising = IsPlausibleAdvertisingId(advertisingId) ? advertisingId : std::string();
  SetTrackingEnabled(trackingEnabled);
  // Set before the callback runs, because Pulsegate's callback reads this flag to decide whether
  // to start the access.
  isIdentifierReady = true;
  if (onIdentifierReady) onIdentifierReady();
}

std::string Identifier::ForVendor() const { return AppInfo::DeviceUniqueIdentifier(); }

std::string Identifier::CustomUser() {
  auto store = OpenStore();
  if (store) {
    std::string stored = store->GetString(PREF_IDCU);
    if (!stored.empty()) return stored;
  } else if (!customUserFallback.empty()) {
    return customUserFallback;
  }
  std::string made = HashMd5(ForVendor() + std::to_string(Clock::UtcNowUnixSeconds()));
  // Without MD5 (a FIPS-only crypto library) a random identifier serves the same purpose.
  if (made.empty()) made = RandomHex32();
  if (!store || !store->SetString(PREF_IDCU, made)) customUserFallback = made;
  return made;
}

bool Identifier::TrackingEnabled() const {
  auto store = OpenStore();
  // With nothing stored, tracking counts as enabled.
  return (store ? store->GetInt(PREF_TRACKING_ENABLED, 1) : trackingFallback) == 1;
}

void Identifier::SetTrackingEnabled(bool enabled) {
  trackingFallback = enabled ? 1 : 0;
  if (auto store = OpenStore()) store->SetInt(PREF_TRACKING_ENABLED, trackingFallback);
}

std::string Identifier::HashMd5(const std::string& text) { return Md5Hex(text); }
