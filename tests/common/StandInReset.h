#pragma once
#include "platform/AdNetwork.h"
#include "platform/AnalyticsSdk.h"
#include "platform/Haptics.h"
#include "platform/OptionalSdks.h"
#include "platform/SocialSdk.h"
#include "services/Pulsegate.h"
#include "services/TidewellAdUnitID.h"

// Every process-wide stand-in and service registry back to a new process's state.
inline void ResetStandIns() {
  Pulsegate::Shutdown();
  Pulsegate::SetHttpClient(nullptr);
  AdNetwork::Instance().Reset();
  AnalyticsSdk::Instance().Reset();
  SocialSdk::Instance().Reset();
  OptionalSdks::Reset();
  TidewellAdUnitID::UnregisterAll();
  Haptics::ResetCounts();
}
