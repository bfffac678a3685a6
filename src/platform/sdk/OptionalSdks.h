#pragma once
#include <functional>
#include <string>

struct AdInfo;

// Optional SDKs that the publisher services look up by name at run time. This build links none
// of them (the attribution SDK, its ad-revenue forwarder, the game-analytics SDK), so every
// lookup answers empty; tests and future integrations register one under its name.
namespace OptionalSdks {
constexpr const char* ATTRIBUTION_SDK = "AttributionSdk";
constexpr const char* REVENUE_FORWARDER = "AttributionRevenueForwarder";
constexpr const char* GAME_ANALYTICS_SDK = "PlayInsightsSdk";

using UserIdSetter = std::function<void(const std::string& userId)>;
using RevenueForwarder = std::function<void(const AdInfo& info)>;
using Initializer = std::function<void()>;

UserIdSetter FindAttributionUserIdSetter();
RevenueForwarder FindRevenueForwarder();
Initializer FindGameAnalyticsInitializer();

void RegisterAttributionUserIdSetter(UserIdSetter setter);
void RegisterRevenueForwarder(RevenueForwarder forwarder);
void RegisterGameAnalyticsInitializer(Initializer initializer);
// Back to none present.
void Reset();
}  // namespace OptionalSdks
