#pragma once
#include <functional>
#include <memory>
#include <string>

// The device, advertising and custom user identifiers of the access beacon.
class Identifier {
 public:
  static constexpr const char* PREF_IDCU = "PREF_IDCU";
  static constexpr const char* PREF_TRACKING_ENABLED = "PREF_TRACKING_ENABLED";

  explicit Identifier(std::function<void()> onIdentifierReady);

  // Asks for the advertising identifier; where the platform has none, answers at once with
  // an empty identifier and tracking disabled.
  void Initialize();
  void RequestAdvertisingIDCallback(const std::string& advertisingId, bool trackingEnabled,
                                    const std::string& errorMsg);

  bool IsIdentifierReady() const { return isIdentifierReady; }
  // The device's unique identifier.
  std::string ForVendor() const;
  const std::string& ForAdvertising() const { return forAdvertising; }
  // Made once per installation from the device identifier and the time, then kept.
  std::string CustomUser();
  bool TrackingEnabled() const;
  void SetTrackingEnabled(bool enabled);

  // Lowercase hexadecimal MD5 of the UTF-8 bytes: 32 characters.
  static std::string HashMd5(const std::string& text);

 private:
  bool isIdentifierReady = false;
  std::function<void()> onIdentifierReady;
  std::string forAdvertising;
  // Used when no save store is open, so the identifier is stable for the run at least.
  std::string customUserFallback;
  int trackingFallback = 1;
  std::shared_ptr<char> alive = std::make_shared<char>();
};
