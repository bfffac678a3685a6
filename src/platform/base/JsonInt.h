#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string>

// Whole numbers of data files as int. A number an int cannot hold is refused, never cut down:
// 4294967297 would otherwise read as 1.
namespace JsonInt {
// True with `out` set when `v` is an integer within int's range; else false with `why`
// ("expected an integer", or "4294967297 is outside -2147483648..2147483647").
bool Read(const nlohmann::json& v, int& out, std::string& why);
}  // namespace JsonInt
