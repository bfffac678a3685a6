#pragma once

// The team colours as HTML colour texts: the interface, the trails and the team-coloured effects
// use these; the jellies' bodies wear lighter tints of them.
namespace TeamColors {
inline constexpr const char* BLUE = "#4F8BFF";
inline constexpr const char* BLUE_TRAIL = "#7394FF";
inline constexpr const char* RED = "#FF4040";
// The computer jellies' body tints, worn at alpha 0.7. RED's is a warm coral rather than a pink:
// seen through a body over the light ground, a pink tint and BLUE's come too close together for a
// deuteranope (a test reads them from a picture of the match).
inline constexpr const char* BLUE_BODY = "#92B2FF";
inline constexpr const char* RED_BODY = "#FF7060";
}  // namespace TeamColors
