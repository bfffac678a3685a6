/*
 * One function-local static; Reset assigns over it, so held references stay valid.
 */
#include "platform/render/RenderSettings.h"

RenderSettings& RenderSettings::Current() {
  static RenderSettings settings;
  return settings;
}

void RenderSettings::Reset() { Current() = RenderSettings(); }
