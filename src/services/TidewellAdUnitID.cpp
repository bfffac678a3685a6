/*
 * Holds the registered ad unit assets in one process-wide list and checks packed loading orders;
 * FromBuildSettings only builds an asset, which FindAll returns once it is passed to Register.
 */
#include "services/TidewellAdUnitID.h"

#include <utility>

#include "services/BuildSettings.h"

namespace {
std::vector<std::shared_ptr<TidewellAdUnitID>>& Registry() {
  static std::vector<std::shared_ptr<TidewellAdUnitID>> assets;
  return assets;
}
}  // namespace

bool IsValidAdLoadingOrder(AdLoadingOrder order) {
  // Bits 6 and 7 belong to no step, so 64 is refused here.
  if (static_cast<uint8_t>(order) >> 6) return false;
  int seen = 0;
  for (int step = 0; step < 3; ++step) {
    const int kind = AdLoadingIndex(order, step);
    // Index 3 names no kind, and a bit already in seen means a repeat. For 33, binary 100001, the
    // steps read 1, 0 and 2, and seen ends as 7.
    if (kind > AD_KIND_REWARDED || (seen & (1 << kind))) return false;
    seen |= 1 << kind;
  }
  return true;
}

std::shared_ptr<TidewellAdUnitID> TidewellAdUnitID::FromBuildSettings() {
  auto ids = std::make_shared<TidewellAdUnitID>();
  ids->AOS_IS_AdUnitID = BuildSettings::AD_UNIT_INTERSTITIAL;
  ids->AOS_RV_AdUnitID = BuildSettings::AD_UNIT_REWARDED;
  ids->AOS_BN_AdUnitID = BuildSettings::AD_UNIT_BANNER;
  ids->AOS_has_IS = !ids->AOS_IS_AdUnitID.empty();
  ids->AOS_has_RV = !ids->AOS_RV_AdUnitID.empty();
  ids->AOS_has_BN = !ids->AOS_BN_AdUnitID.empty();
  return ids;
}

std::vector<std::shared_ptr<TidewellAdUnitID>> TidewellAdUnitID::FindAll() { return Registry(); }

void TidewellAdUnitID::Register(std::shared_ptr<TidewellAdUnitID> asset) {
  if (asset) Registry().push_back(std::move(asset));
}

void TidewellAdUnitID::UnregisterAll() { Registry().clear(); }
