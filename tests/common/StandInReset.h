/*
 * Clears process-wide settings and records, so that a fixture calling this before and after a test
 * neither inherits nor leaves any.
 */
#pragma once
#include "platform/device/Haptics.h"
#include "platform/net/Reachability.h"
#include "platform/sdk/AdNetwork.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/OptionalSdks.h"
#include "platform/sdk/SocialSdk.h"
#include "platform/storage/SaveHealth.h"
#include "services/Pulsegate.h"
#include "services/TidewellAdUnitID.h"

// Every process-wide stand-in and service registry back to a new process's state.
inline void ResetStandIns() {
  // Shut down before its client pointer is cleared; a client such as MatchTest's is a fixture
  // member and dies with the fixture.
  Pulsegate::Shutdown();
  Pulsegate::SetHttpClient(nullptr);
  AdNetwork::Instance().Reset();
  AnalyticsSdk::Instance().Reset();
  SocialSdk::Instance().Reset();
  OptionalSdks::Reset();
  TidewellAdUnitID::UnregisterAll();
  Haptics::ResetCounts();
  SaveHealth::Reset();
  Reachability::SetForcedOffline(false);
}
