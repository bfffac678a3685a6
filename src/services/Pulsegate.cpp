/*
 * Wires three workers together and starts the beacon when two of them are ready. Initialize
 * creates all the workers before it initialises any, since both readiness callbacks look at the
 * whole set. They share one check, which calls Access only when the identifier and the referrer
 * are both ready.
 */
#include "services/Pulsegate.h"

#include <memory>

#include "platform/base/Log.h"
#include "platform/net/HttpClient.h"
#include "services/Accessor.h"
#include "services/Identifier.h"
#include "services/Referrer.h"

namespace {
struct Workers {
  std::unique_ptr<Identifier> identifier;
  std::unique_ptr<Referrer> referrer;
  std::unique_ptr<Accessor> accessor;
  HttpClient* http = nullptr;
};
// Built on first use, so it does not depend on the order in which static objects are initialised.
Workers& G() {
  static Workers w;
  return w;
}
}  // namespace

void Pulsegate::Initialize() {
  Workers& g = G();
  if (g.accessor) {
    Log::Info("[PULSEGATE] Already initialized");
    return;
  }
  Log::Info("[PULSEGATE] INIT");
  g.identifier = std::make_unique<Identifier>(&Pulsegate::OnIdentifierReady);
  g.referrer = std::make_unique<Referrer>(&Pulsegate::OnReferrerReady);
  g.accessor = std::make_unique<Accessor>(*g.identifier, g.http ? *g.http : HttpClient::Shared());
  // If the identifier answers at once, the shared check finds the referrer not ready and does
  // nothing; the referrer's own callback on the next line then starts the access.
  g.identifier->Initialize();
  g.referrer->Initialize();
}

std::string Pulsegate::CustomUserID() {
  if (!G().identifier) Initialize();
  return G().identifier->CustomUser();
}

bool Pulsegate::IsInitialized() { return G().accessor != nullptr; }
Identifier* Pulsegate::GetIdentifier() { return G().identifier.get(); }
Referrer* Pulsegate::GetReferrer() { return G().referrer.get(); }
Accessor* Pulsegate::GetAccessor() { return G().accessor.get(); }
bool Pulsegate::IsIdle() { return G().accessor && G().accessor->IsFinished(); }
bool Pulsegate::IsPosting() { return G().accessor && G().accessor->IsPosting(); }

void Pulsegate::Shutdown() {
  Workers& g = G();
  // The accessor was built with a reference to the identifier, so it is dropped before it.
  g.accessor.reset();
  g.referrer.reset();
  g.identifier.reset();
}

void Pulsegate::SetHttpClient(HttpClient* client) { G().http = client; }

// Whichever of the two becomes ready second starts the access.
void Pulsegate::OnIdentifierReady() { OnReferrerReady(); }

void Pulsegate::OnReferrerReady() {
  Workers& g = G();
  if (g.identifier && g.referrer && g.accessor && g.identifier->IsIdentifierReady() && g.referrer->IsReferrerReady())
    g.accessor->Access();
}
