#pragma once
#include <string>

class Accessor;
class HttpClient;
class Identifier;
class Referrer;

// The publisher's daily access beacon and the source of the custom user identifier. A static
// entry over three workers made once by Initialize; main thread only.
class Pulsegate {
 public:
  static void Initialize();
  // Initialises first when needed; the same value on every later call.
  static std::string CustomUserID();

  static bool IsInitialized();
  static Identifier* GetIdentifier();
  static Referrer* GetReferrer();
  static Accessor* GetAccessor();
  // True once the beacon has nothing pending in this run.
  static bool IsIdle();
  // True while a POST of the beacon awaits its answer.
  static bool IsPosting();

  // Drops the workers (a pending retry is cancelled); the next Initialize starts over.
  static void Shutdown();
  // The HTTP client of later initialisations; nullptr returns to the engine's shared client.
  static void SetHttpClient(HttpClient* client);

 private:
  static void OnIdentifierReady();
  static void OnReferrerReady();
};
