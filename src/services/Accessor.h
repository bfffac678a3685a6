#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/time/Cancellation.h"
#include "platform/time/Task.h"

class HttpClient;
class Identifier;

// The daily access POST of the beacon: one successful POST per UTC day, retried after 3, 6
// and 9 seconds of real time (the machine's clock, also headless), at most four POSTs per start.
// Off the phone platforms the stored date is replaced by "TEST" at start, so every start posts.
class Accessor {
 public:
  static constexpr int RETRY_THRESHOLD = 3;
  static constexpr const char* PREF_LAST_ACCESS_DATE = "PREF_LAST_ACCESS_DATE";
  static constexpr const char* ACCESS_PATH = "/client/access";
  static constexpr const char* TEST_URL = "http://127.0.0.1:8888/client/access";
  // Setting: the endpoint URL (https anywhere, plain http only to the loopback interface).
  static constexpr const char* URL_ENV = "WOBBLE_BEACON_URL";
  // Setting: "1" keeps the once-a-day rule of the phones on other platforms too.
  static constexpr const char* ONCE_A_DAY_ENV = "WOBBLE_BEACON_ONCE_A_DAY";
  static constexpr const char* TEST_DATE = "TEST";

  enum class State { Idle, Posting, WaitingToRetry, Done };

  Accessor(Identifier& identifier, HttpClient& http);
  ~Accessor();
  Accessor(const Accessor&) = delete;
  Accessor& operator=(const Accessor&) = delete;

  // Posts unless this device has posted successfully today (UTC).
  void Access();
  bool DidAccessToday();
  void CreateFormAndPostV2();
  void PostAccessV2();

  // The request body: a JSON object with the keys cc, platform, packageName, cuid, idfv, idfa, accessType.
  std::string BuildBody();
  std::string CountryCode() const;
  std::string Platform() const;
  const std::string& URL() const { return url; }
  bool IsInstall() const { return isInstall; }
  int RetryCount() const { return retryCount; }
  const std::vector<uint8_t>& BodyBuffer() const { return bodyBuffer; }
  State GetState() const { return state; }
  // Nothing more will be sent in this run: posted, not needed, or retries spent.
  bool IsFinished() const { return state == State::Done; }
  // A POST has been sent and its answer has not come yet.
  bool IsPosting() const { return state == State::Posting; }
  int PostCount() const { return postCount; }

  // The endpoint for a platform: phones use https on the production host; other platforms
  // the loopback test endpoint. A valid override wins; empty when there is none to use.
  static std::string ResolveUrl(const std::string& platform, const std::string& productionHost,
                                const char* overrideUrl);
  // Whether a URL may carry the beacon: https, or http to a loopback host only.
  static bool IsAcceptableUrl(const std::string& url);
  // The URL without user information, query or fragment, for the log.
  static std::string RedactUrl(const std::string& url);

 private:
  Task RetryAfter(double ms, CancellationToken token);
  void OnPostComplete(bool networkError, bool httpError, long responseCode, const std::string& error);

  Identifier& identifier;
  HttpClient& http;
  std::string url;
  bool isInstall = false;
  int retryCount = 0;
  std::vector<uint8_t> bodyBuffer;
  State state = State::Idle;
  int postCount = 0;
  CancellationTokenSource retry;
  std::shared_ptr<char> alive = std::make_shared<char>();
};
