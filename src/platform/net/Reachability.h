#pragma once

// Whether the internet can be reached, as the game's network gate asks it.
namespace Reachability {
// Forced offline: false. A pinned answer (AppInfo::SetReachabilityOverride): that. Otherwise a
// headless run counts as online, and a window asks the system (a non-loopback interface up with
// a default route, AppInfo::IsInternetReachable).
bool InternetReachable();
// Makes the game believe it is offline, headless or not (for trying the offline screen).
void SetForcedOffline(bool offline);
bool ForcedOffline();
}  // namespace Reachability
