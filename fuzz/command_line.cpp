// The game binary's command line: the input is its arguments, each ended by a zero byte.
#include "app/CommandLine.h"
#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string_view rest = fuzz::Text(data, size);
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  Options options;
  const ParseResult parsed = ParseCommandLine(args, options);
  if (!parsed.ok && parsed.error.empty()) fuzz::Fail("a refused command line without a reason");
  if (parsed.ok && (options.matches < 1 || options.matches > 100000)) fuzz::Fail("a match count out of range");
  return 0;
}
