#pragma once
#include <functional>
#include <optional>
#include <string>

class SaveStore;

// Facts about the device and installation that the publisher services report.
namespace AppInfo {
// "unknown" on the desktop; phone builds answer their platform.
std::string PlatformKind();

// Application identifier, "com.wobblearena.game" unless set.
std::string ApplicationIdentifier();
void SetApplicationIdentifier(const std::string& id);

// 32 lowercase hex chars, made once per installation and kept in the preference store under this key.
constexpr const char* kDeviceIdKey = "DEVICE_UNIQUE_ID";
// Uses SaveStore::Shared(); without an open shared store the id lasts only for this process (logged).
std::string DeviceUniqueIdentifier();
std::string DeviceUniqueIdentifier(SaveStore& store);

// Two-letter region from the locale ("de_AT.UTF-8" -> "AT"); "US" when the locale names none.
std::string RegionCode();
// Tests and settings pin the region; nullopt returns to the locale.
void SetRegionOverride(std::optional<std::string> region);
// LC_ALL wins when non-empty, else LANG. Either may be null.
std::string RegionFromEnvironment(const char* lcAll, const char* lang);
std::string RegionFromLocale(const std::string& locale);

// True when a non-loopback interface is up and a default route goes through one.
bool IsInternetReachable();
// Tests and settings pin the answer; nullopt returns to asking the OS.
void SetReachabilityOverride(std::optional<bool> reachable);
std::optional<bool> ReachabilityOverride();
// Whether /proc/net/route text has an active default route; isUsable says whether an interface counts.
bool HasDefaultRoute(const std::string& procNetRoute, const std::function<bool(const std::string&)>& isUsable);

// Advertising identifier. The desktop has none: IsAdvertisingIdentifierSupported() is false and
// RequestAdvertisingIdentifier returns false WITHOUT calling back, so the caller answers at once with an
// empty id and tracking disabled. Where supported it returns true and calls back later on the main thread.
using AdvertisingIdCallback =
    std::function<void(const std::string& id, bool trackingEnabled, const std::string& error)>;
bool IsAdvertisingIdentifierSupported();
bool RequestAdvertisingIdentifier(AdvertisingIdCallback callback);
}  // namespace AppInfo
