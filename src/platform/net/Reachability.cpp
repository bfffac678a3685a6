/*
 * Takes the first source that applies as the answer and asks the system last; the forced flag is
 * atomic, so another thread may flip it while the game asks.
 */
#include "platform/net/Reachability.h"

#include <atomic>

#include "platform/device/AppInfo.h"
#include "platform/scene/Engine.h"

namespace Reachability {
namespace {
std::atomic<bool> g_forcedOffline{false};
}  // namespace

bool InternetReachable() {
  if (g_forcedOffline) return false;
  if (auto pinned = AppInfo::ReachabilityOverride()) return *pinned;
  Engine* engine = Engine::Current();
  if (!engine || engine->Headless()) return true;
  return AppInfo::IsInternetReachable();
}

void SetForcedOffline(bool offline) { g_forcedOffline = offline; }
bool ForcedOffline() { return g_forcedOffline; }
}  // namespace Reachability
