/*
 * Turns a parsed JSON value into an int by checking its type first and its range second, and
 * writes `out` only when both pass.
 */
#include "platform/base/JsonInt.h"

#include <climits>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace JsonInt {
bool Read(const nlohmann::json& v, int& out, std::string& why) {
  if (!v.is_number_integer()) {
    why = "expected an integer";
    return false;
  }
  // Unsigned values are compared as uint64_t: 18446744073709551615 read as int64_t would become -1
  // and pass.
  const bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= static_cast<uint64_t>(INT_MAX)
                                           : v.get<int64_t>() >= INT_MIN && v.get<int64_t>() <= INT_MAX;
  if (!fits) {
    why = v.dump() + " is outside " + std::to_string(INT_MIN) + ".." + std::to_string(INT_MAX);
    return false;
  }
  out = static_cast<int>(v.get<int64_t>());
  return true;
}
}  // namespace JsonInt
