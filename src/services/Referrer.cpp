/*
 * Reports readiness at once, setting the flag before a callback that may read it.
 */
#include "services/Referrer.h"

#include <utility>

Referrer::Referrer(std::function<void()> onReferrerReady) : onReferrerReady(std::move(onReferrerReady)) {}

void Referrer::Initialize() {
  isReferrerReady = true;
  if (onReferrerReady) onReferrerReady();
}
