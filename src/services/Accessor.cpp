/*
 * Decides once per start whether to post an access record, and carries that post through its
 * retries. The constructor fixes the endpoint; Access then compares the stored date with the
 * current UTC date, builds the JSON body and sends it. Each completion goes through
 * OnPostComplete, which stores the date, schedules another try or gives up. The state moves from
 * Idle to Posting, then to Done or through WaitingToRetry back to Posting. DidAccessToday must run
 * before the body is built, because it also decides between install and access.
 */
#include "services/Accessor.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/base/Log.h"
#include "platform/device/AppInfo.h"
#include "platform/net/HttpClient.h"
#include "platform/storage/SaveStore.h"
#include "platform/time/Clock.h"
#include "services/BuildSettings.h"
#include "services/Identifier.h"

namespace {
std::shared_ptr<SaveStore> OpenStore() {
  // A store that exists but is not open is treated as no store, so callers need only a null check.
  auto store = SaveStore::Shared();
  return store && store->IsOpen() ? store : nullptr;
}

bool IsPhone(const std::string& platform) { return platform == "android" || platform == "ios"; }

std::string Lower(std::string s) {
  // The parameter is an unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

struct UrlParts {
  std::string scheme;     // lowercase
  std::string authority;  // without user information
  std::string host;       // lowercase, brackets kept for IPv6
  std::string path;       // up to the query or fragment
};

// Splits a URL just far enough to judge its scheme and host and to log it. Returns false when the
// scheme or host is empty; out may then be partly filled, so callers must not use it.
bool SplitUrl(const std::string& url, UrlParts& out) {
  // Spaces, control characters and bytes outside ASCII are refused before any splitting.
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) return false;
  const size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return false;
  out.scheme = Lower(url.substr(0, sep));
  const size_t start = sep + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // User information ends at the last at sign. Without this cut, a user name could be taken for
  // the host in the loopback test.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  out.authority = authority;
  // An IPv6 host contains colons itself, so it ends at the closing bracket; other hosts end at the
  // first colon, where a port begins.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    out.host = Lower(authority.substr(0, close + 1));
  } else {
    out.host = Lower(authority.substr(0, authority.find(':')));
  }
  if (end != std::string::npos && url[end] == '/') {
    const size_t stop = url.find_first_of("?#", end);
    out.path = url.substr(end, stop == std::string::npos ? std::string::npos : stop - end);
  }
  return !out.host.empty();
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // The prefix alone is not enough, since a domain name can also begin with 127 and a dot.
  // Requiring digits and dots throughout rules such names out.
  if (host.rfind("127.", 0) != 0) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}
}  // namespace

Accessor::Accessor(Identifier& identifier, HttpClient& http) : identifier(identifier), http(http) {
  Log::Info("[PULSEGATE] ACCESSOR");
  const std::string platform = Platform();
  url = ResolveUrl(platform, BuildSettings::BEACON_HOST, std::getenv(URL_ENV));
  // Off the phones this is a test machine, which posts on every start (as an access, once it
  // has posted before), unless told to keep the once-a-day rule.
  const char* onceADay = std::getenv(ONCE_A_DAY_ENV);
  if (!IsPhone(platform) && !(onceADay && std::string(onceADay) == "1")) {
    auto store = OpenStore();
    // Only an existing date is replaced. A first start has no key, so it still reads as "new" and
    // posts an install; the next start reads TEST and posts an access.
    if (store && store->HasKey(PREF_LAST_ACCESS_DATE)) store->SetString(PREF_LAST_ACCESS_DATE, TEST_DATE);
  }
}

// A waiting retry resumes inside this object, so the wait is cancelled before the members go away.
Accessor::~Accessor() { retry.Cancel(); }

std::string Accessor::ResolveUrl(const std::string& platform, const std::string& productionHost,
                                 const char* overrideUrl) {
  // An unset or empty override is passed over silently. One that is refused is logged, and the
  // choice goes on as if it had not been given.
  if (overrideUrl && *overrideUrl) {
    if (IsAcceptableUrl(overrideUrl)) return overrideUrl;
    Log::Warning(std::string("[PULSEGATE] Ignoring ") + URL_ENV +
                 ": it must be https, or http to the loopback interface");
  }
  if (!IsPhone(platform)) return TEST_URL;
  if (productionHost.empty()) {
    Log::Warning("[PULSEGATE] No production access host is set in this build");
    return "";
  }
  const std::string production = "https://" + productionHost + ACCESS_PATH;
  return IsAcceptableUrl(production) ? production : std::string();
}

bool Accessor::IsAcceptableUrl(const std::string& url) {
  UrlParts parts;
  if (!SplitUrl(url, parts)) return false;
  // The body carries device identifiers: never in the clear beyond this machine.
  if (parts.scheme == "https") return true;
  return parts.scheme == "http" && IsLoopbackHost(parts.host);
}

std::string Accessor::RedactUrl(const std::string& url) {
  UrlParts parts;
  if (!SplitUrl(url, parts)) return "(invalid URL)";
  return parts.scheme + "://" + parts.authority + parts.path;
}

std::string Accessor::CountryCode() const { return AppInfo::RegionCode(); }

std::string Accessor::Platform() const {
  const std::string kind = AppInfo::PlatformKind();
  // Platform kinds other than the two phones are reported as "unknown", which also selects the
  // test endpoint in ResolveUrl.
  return IsPhone(kind) ? kind : "unknown";
}

void Accessor::Access() {
  // One access decision per start.
  if (state != State::Idle) return;
  if (url.empty()) {
    Log::Warning("[PULSEGATE] No access endpoint; nothing is posted");
    state = State::Done;
    return;
  }
  const bool today = DidAccessToday();
  Log::Info(std::string("[PULSEGATE] Did Access Today? ") + (today ? "True" : "False"));
  if (today) {
    state = State::Done;
    return;
  }
  CreateFormAndPostV2();
}

bool Accessor::DidAccessToday() {
  auto store = OpenStore();
  // Without an open store the date reads as "new", so the start counts as an install and posts.
  const std::string last = store ? store->GetString(PREF_LAST_ACCESS_DATE, "new") : "new";
  isInstall = last == "new";
  return last == Clock::UtcShortDate();
}

std::string Accessor::BuildBody() {
  nlohmann::ordered_json body;
  body["cc"] = CountryCode();
  body["platform"] = Platform();
  body["packageName"] = AppInfo::ApplicationIdentifier();
  body["cuid"] = identifier.CustomUser();
  body["idfv"] = identifier.ForVendor();
  // The field is always present; without tracking it holds an empty text.
  body["idfa"] = identifier.TrackingEnabled() ? identifier.ForAdvertising() : std::string();
  body["accessType"] = isInstall ? "install" : "access";
  // Invalid UTF-8 in a value is replaced; the default error handler would throw here.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void Accessor::CreateFormAndPostV2() {
  Log::Info("[PULSEGATE] Posting V2 " + RedactUrl(url));
  const std::string body = BuildBody();
  // The bytes stay in a member because each retry sends the same body again. They are cleared only
  // after a success.
  bodyBuffer.assign(body.begin(), body.end());
  PostAccessV2();
}

void Accessor::PostAccessV2() {
  state = State::Posting;
  ++postCount;
  // The answer may arrive after this object is destroyed. The weak pointer expires with the alive
  // member, and the callback then leaves this untouched.
  std::weak_ptr<char> weak = alive;
  http.Post(url, bodyBuffer, {{"Content-Type", "application/json"}}, [this, weak](const HttpResponse& r) {
    if (weak.lock()) OnPostComplete(r.networkError, r.httpError, r.responseCode, r.error);
  });
}

void Accessor::OnPostComplete(bool networkError, bool httpError, long responseCode, const std::string& error) {
  try {
    if (!networkError && !httpError) {
      Log::Info("[PULSEGATE] SUCCESSFUL: " + std::to_string(responseCode));
      // The date is taken when the answer arrives, so a post begun just before midnight UTC and
      // answered after it counts for the new day.
      if (auto store = OpenStore()) store->SetString(PREF_LAST_ACCESS_DATE, Clock::UtcShortDate());
      bodyBuffer.clear();
      state = State::Done;
      return;
    }
    const std::string detail = error.empty() ? std::string() : " (" + error + ")";
    // The count rises before the wait is worked out: failures one to three give 1, 2 and 3, so
    // 3000, 6000 and 9000 ms. A fourth failure finds the count at 3 and ends the run.
    if (retryCount < RETRY_THRESHOLD) {
      ++retryCount;
      Log::Warning("[PULSEGATE] ERROR: " + std::to_string(responseCode) + detail);
      state = State::WaitingToRetry;
      RetryAfter(retryCount * 3000.0, retry.Token());
      return;
    }
    Log::Warning("[PULSEGATE] ERROR: " + std::to_string(responseCode) + detail +
                 "; no more tries until the next start");
    state = State::Done;
  } catch (const std::exception& e) {
    // An exception here must still end in Done, or the state would stay at Posting and IsFinished
    // would not become true.
    Log::Error(std::string("[PULSEGATE] The access completion failed: ") + e.what());
    state = State::Done;
  }
}

Task Accessor::RetryAfter(double ms, CancellationToken token) {
  // The machine's clock, not the frame clock: a headless run must not make the waits shorter.
  co_await WaitWallClockMs(ms, token);
  PostAccessV2();
}
