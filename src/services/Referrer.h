#pragma once
#include <functional>
#include <string>

// Install-referrer readiness of the access beacon. No platform here reports a referrer, so
// it is ready as soon as it is initialised.
class Referrer {
 public:
  static constexpr const char* PREF_REFERRER = "PREF_REFERRER";

  explicit Referrer(std::function<void()> onReferrerReady);
  // Marks the referrer ready and calls back at once.
  void Initialize();
  bool IsReferrerReady() const { return isReferrerReady; }
  const std::string& GetReferrer() const { return referrer; }

 private:
  bool isReferrerReady = false;
  std::function<void()> onReferrerReady;
  std::string referrer = PREF_REFERRER;
};
