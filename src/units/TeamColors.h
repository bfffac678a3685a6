#pragma once

// The team colours as HTML colour texts: the interface, the trails and the team-coloured effects
// use these; the jellies' bodies wear lighter tints of them.
namespace TeamColors {
inline constexpr const char* BLUE = "#4F8BFF";
inline constexpr const char* BLUE_TRAIL = "#7394FF";
inline constexpr const char* RED = "#FF4040";
}  // namespace TeamColors
