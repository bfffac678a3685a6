/*
 * Compares Md5Hex with known digests in lower-case hex, from the empty input up to one that spans
 * many blocks.
 */
#include <gtest/gtest.h>

#include "platform/base/Md5.h"

namespace {

TEST(Md5Test, KnownDigests) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},  // NUL inside, not a C string
      {std::string(1'000'000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& [input, digest] : cases) {
    // Labels a failure with at most 40 characters, so the million-letter case does not flood the
    // output.
    SCOPED_TRACE(input.substr(0, 40));
    EXPECT_EQ(Md5Hex(input), digest);
  }
}

}  // namespace
