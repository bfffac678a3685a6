// UI scripts: the text of a --script file.
#include <set>

#include "platform/ui/UiScript.h"
#include "support/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz::QuietLog();
    return true;
  }();
  (void)ready;
  UiScript script;
  std::string error;
  const std::string text(fuzz::Text(data, size));
  if (!UiScript::Parse(text, "fuzz.json", script, error)) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (error.rfind("fuzz.json:", 0) != 0) fuzz::Fail("an error without the file and line: " + error);
    return 0;
  }
  // Must list the kinds the parser accepts: a kind added there and not here stops the run.
  static const std::set<std::string> kinds = {"at", "tap", "drag", "wait_for", "shot", "dump"};
  for (const auto& s : script.steps) {
    if (!kinds.count(s.kind)) fuzz::Fail("a step of no known kind: " + s.kind);
    if (s.line < 1) fuzz::Fail("a step without a line");
    // Written as a negation so that NaN fails too, which a plain "below 0" test would let through.
    // A step without a time is skipped.
    if (s.at && !(*s.at >= 0.0)) fuzz::Fail("a time before start-up was kept");
    if ((s.kind == "tap" || s.kind == "wait_for") && s.widget.empty()) fuzz::Fail("a step without its widget");
  }
  return 0;
}
