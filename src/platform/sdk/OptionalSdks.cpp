/*
 * Holds one process-wide set of three callbacks: the register calls fill it and the find calls
 * hand out copies. A slot with nothing registered gives an empty std::function, which throws if
 * called, so callers must test it first.
 */
#include "platform/sdk/OptionalSdks.h"

#include <utility>

namespace OptionalSdks {
namespace {
struct Registry {
  UserIdSetter attribution;
  RevenueForwarder forwarder;
  Initializer gameAnalytics;
};
Registry& Get() {
  static Registry r;
  return r;
}
}  // namespace

UserIdSetter FindAttributionUserIdSetter() { return Get().attribution; }
RevenueForwarder FindRevenueForwarder() { return Get().forwarder; }
Initializer FindGameAnalyticsInitializer() { return Get().gameAnalytics; }

void RegisterAttributionUserIdSetter(UserIdSetter setter) { Get().attribution = std::move(setter); }
void RegisterRevenueForwarder(RevenueForwarder forwarder) { Get().forwarder = std::move(forwarder); }
void RegisterGameAnalyticsInitializer(Initializer initializer) { Get().gameAnalytics = std::move(initializer); }
void Reset() { Get() = Registry{}; }
}  // namespace OptionalSdks
