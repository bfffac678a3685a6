/*
 * Reports the device id, region and network state, along with a few fixed platform answers. The
 * device id comes from an open save store, or else from one id held for the process. Region and
 * reachability use an override when one is set and otherwise ask the system, passing what they
 * read to separate parsing functions. The file-wide settings are shared between threads, so
 * g_mutex is held whenever they are read or written.
 */
#include "platform/device/AppInfo.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/base/Log.h"
#include "platform/storage/SaveStore.h"

namespace AppInfo {
namespace {
std::mutex g_mutex;
std::string g_applicationId = "com.wobblearena.game";
std::optional<std::string> g_regionOverride;
std::optional<bool> g_reachableOverride;
std::string g_processDeviceId;  // used only when no store can keep one

// Accepts exactly the form NewDeviceId writes: 16 bytes as two digits each, lowercase only.
bool IsDeviceId(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string NewDeviceId() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked for, so each call continues at `got`.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      // A signal cut the call short before any bytes came; trying again is enough.
      if (errno == EINTR) continue;
      Log::Error("Device id: the OS random source failed");
      break;
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 0xf]);
  }
  return id;
}

std::string ProcessDeviceId() {
  // The lock covers both the test and the making, so two threads calling first cannot get
  // different ids.
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_processDeviceId.empty()) g_processDeviceId = NewDeviceId();
  return g_processDeviceId;
}

// Names of interfaces that are up, not loopback, and have an address.
std::set<std::string> UsableInterfaces() {
  std::set<std::string> names;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return names;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // getifaddrs may list an interface with a null address, so this test must come before
    // sa_family is read.
    if (!i->ifa_name || !i->ifa_addr) continue;
    const bool up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
    if (!up || (i->ifa_flags & IFF_LOOPBACK)) continue;
    const int family = i->ifa_addr->sa_family;
    // The list has one entry per address, and the set folds an interface with both IPv4 and IPv6
    // into one name. The names are copied, so they outlive the list freed below.
    if (family == AF_INET || family == AF_INET6) names.insert(i->ifa_name);
  }
  ::freeifaddrs(list);
  return names;
}
}  // namespace

std::string PlatformKind() { return "unknown"; }

std::string ApplicationIdentifier() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_applicationId;
}

void SetApplicationIdentifier(const std::string& id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_applicationId = id;
}

std::string DeviceUniqueIdentifier(SaveStore& store) {
  if (!store.IsOpen()) return ProcessDeviceId();
  const std::string stored = store.GetString(kDeviceIdKey);
  if (IsDeviceId(stored)) return stored;
  // An empty value just means no id was stored, so only a non-empty one is worth a warning.
  if (!stored.empty()) Log::Warning("Device id: stored value is malformed; making a new one");
  const std::string id = NewDeviceId();
  if (!store.SetString(kDeviceIdKey, id)) {
    Log::Error("Device id: cannot be saved; it will change on the next start");
    // Returns the process id instead of the unsaved `id`, so that repeated calls with a failing
    // store still agree with each other.
    return ProcessDeviceId();
  }
  return id;
}

std::string DeviceUniqueIdentifier() {
  if (auto store = SaveStore::Shared(); store && store->IsOpen()) return DeviceUniqueIdentifier(*store);
  static std::once_flag warned;
  // Warns once per process, however often the id is asked for.
  std::call_once(warned, [] { Log::Warning("Device id: no save store; the id will change on the next start"); });
  return ProcessDeviceId();
}

std::string RegionFromLocale(const std::string& locale) {
  // language[_TERRITORY][.codeset][@modifier]
  const size_t end = locale.find_first_of(".@");
  // Without a codeset or modifier `end` is npos, and substr takes the whole text. "pt_br@x"
  // becomes "pt_br", then "br", and ends as "BR"; "C.UTF-8" becomes "C", which has no territory.
  const std::string name = locale.substr(0, end);
  const size_t sep = name.find('_');
  if (sep == std::string::npos) return "US";
  const std::string territory = name.substr(sep + 1);
  // A territory such as "419" in "es_419" is not two letters and falls back to "US". The casts
  // matter because isalpha is undefined for negative char values.
  if (territory.size() != 2 || !std::isalpha(static_cast<unsigned char>(territory[0])) ||
      !std::isalpha(static_cast<unsigned char>(territory[1]))) {
    return "US";
  }
  std::string out;
  for (char c : territory) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return out;
}

std::string RegionFromEnvironment(const char* lcAll, const char* lang) {
  // A non-empty LC_ALL decides even when it names no region: "C" gives "US" although LANG may be
  // "de_DE".
  if (lcAll && *lcAll) return RegionFromLocale(lcAll);
  if (lang && *lang) return RegionFromLocale(lang);
  return "US";
}

std::string RegionCode() {
  {
    // The inner block releases the mutex before the environment is read.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_regionOverride) return *g_regionOverride;
  }
  return RegionFromEnvironment(std::getenv("LC_ALL"), std::getenv("LANG"));
}

void SetRegionOverride(std::optional<std::string> region) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_regionOverride = std::move(region);
}

bool HasDefaultRoute(const std::string& procNetRoute, const std::function<bool(const std::string&)>& isUsable) {
  constexpr unsigned long kRouteUp = 0x1;  // RTF_UP
  std::istringstream in(procNetRoute);
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refCnt, use, metric, mask;
    // A line with fewer than eight fields is skipped, which also covers blank lines.
    if (!(fields >> iface >> destination >> gateway >> flags >> refCnt >> use >> metric >> mask)) continue;
    if (destination != "00000000" || mask != "00000000") continue;
    // Flags are hex text: "0003" has the lowest bit set and counts, "0002" does not.
    if ((std::strtoul(flags.c_str(), nullptr, 16) & kRouteUp) == 0) continue;
    // A default route through an unusable interface does not end the search, as a later line may
    // name a usable one.
    if (isUsable(iface)) return true;
  }
  return false;
}

bool IsInternetReachable() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_reachableOverride) return *g_reachableOverride;
  }
  std::ifstream file("/proc/net/route");
  // A route table that cannot be opened counts as unreachable.
  if (!file) return false;
  std::stringstream text;
  text << file.rdbuf();
  // Collected once before the scan, so each route line costs only a set lookup.
  const std::set<std::string> usable = UsableInterfaces();
  return HasDefaultRoute(text.str(), [&](const std::string& iface) { return usable.count(iface) > 0; });
}

void SetReachabilityOverride(std::optional<bool> reachable) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_reachableOverride = reachable;
}

std::optional<bool> ReachabilityOverride() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_reachableOverride;
}

bool IsAdvertisingIdentifierSupported() { return false; }

bool RequestAdvertisingIdentifier(AdvertisingIdCallback callback) { return false; }
}  // namespace AppInfo
