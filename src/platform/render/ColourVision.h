#pragma once
#include "platform/base/Math.h"

// How a colour looks to someone without working green cones, and how far apart two colours
// look: for checking that what the game tells by colour still reads under colour blindness.
namespace ColourVision {
// The sRGB colour (0..1, alpha kept) as a deuteranope sees it: the published physiologically
// based simulation (2009) at full severity, applied in linear RGB.
Color SimulateDeuteranopia(const Color& srgb);
// CIE L*a*b* (D65 white) of an sRGB colour (0..1).
Vector3 ToLab(const Color& srgb);
// The CIE76 colour difference: the distance between the two colours in L*a*b*.
float DeltaE76(const Color& a, const Color& b);
}  // namespace ColourVision
