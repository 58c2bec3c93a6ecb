// The sentence polisher's walk over an SRT file's lines, with a stand-in for
// the language model that polishes some lines and fails on others (the first
// input byte chooses which; the rest is the file).
//
// Checks: every text line reaches the polisher once, stripped, in file order,
// and cue numbers and timing lines never do; the output is each line as read,
// except a polished line, which becomes its polished text and "\n"; progress
// comes only after polished lines whose index is a multiple of 5, in order,
// with fractions rising within (0.8, 1]; a timing line holds an arrow and a
// cue number starts with a digit.
#include <optional>

#include "core/errors.hpp"
#include "fuzz_common.hpp"
#include "polish/polish_core.hpp"

namespace {

namespace tx = core::text;

bool starts_with_digit(std::string_view s) {
  size_t i = 0;
  return !s.empty() && tx::decimal_value(tx::next_cp(s, i)) >= 0;
}

void check(uint8_t mode, std::string_view raw) {
  const std::vector<std::string> lines = fuzz::lines_as_read(raw);
  const std::string ctx = fuzz::show(raw) + " mode " + std::to_string(mode) + ": ";

  // Line i fails when bit (i % 8) of mode is set; a polished line is marked
  // so that it cannot be mistaken for the line as read.
  auto fails = [mode](size_t i) { return (mode >> (i % 8)) & 1; };
  auto polished_text = [](std::string_view s) { return "<" + std::string(s) + ">"; };

  std::vector<size_t> asked;
  std::vector<std::pair<size_t, double>> posted;
  std::string out = polish::polish_srt_lines(
      lines,
      [&](size_t i, std::string_view text) -> std::optional<std::string> {
        FUZZ_CHECK(i < lines.size() && (asked.empty() || i > asked.back()), ctx + "line " + std::to_string(i));
        FUZZ_CHECK(text == tx::strip(lines[i]), ctx + "line " + std::to_string(i) + " handed as " + fuzz::show(text));
        asked.push_back(i);
        if (fails(i)) return std::nullopt;
        return polished_text(text);
      },
      [&](size_t i, double fraction) { posted.emplace_back(i, fraction); });

  std::string want;
  size_t next_asked = 0;
  std::vector<size_t> want_posted;
  for (size_t i = 0; i < lines.size(); ++i) {
    polish::LineKind kind = polish::classify_srt_line(lines[i]);
    const std::string at = ctx + "line " + std::to_string(i) + " " + fuzz::show(lines[i]);
    FUZZ_CHECK(kind != polish::LineKind::Timing || tx::contains(lines[i], " --> "), at);
    FUZZ_CHECK(kind != polish::LineKind::Number || starts_with_digit(lines[i]), at);
    const bool text = kind == polish::LineKind::Text;
    FUZZ_CHECK(text == (next_asked < asked.size() && asked[next_asked] == i), at + " asked or not");
    if (!text) {
      want += lines[i];
      continue;
    }
    ++next_asked;
    if (fails(i)) {
      want += lines[i];
      continue;
    }
    want += polished_text(tx::strip(lines[i])) + "\n";
    if (i % 5 == 0) want_posted.push_back(i);
  }
  FUZZ_CHECK(next_asked == asked.size(), ctx + "asked for lines that are not text");
  FUZZ_CHECK(out == want, ctx + "wrote " + fuzz::show(out) + "\nnot " + fuzz::show(want));

  FUZZ_CHECK(posted.size() == want_posted.size(), ctx + "progress posts");
  for (size_t k = 0; k < posted.size(); ++k) {
    const auto& [i, fraction] = posted[k];
    const std::string at = ctx + "progress " + std::to_string(i) + " " + std::to_string(fraction);
    FUZZ_CHECK(i == want_posted[k], at);
    FUZZ_CHECK(fraction > 0.8 && fraction <= 1.0, at);
    FUZZ_CHECK(k == 0 || fraction > posted[k - 1].second, at);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text = fuzz::bytes(data + 1, size - 1);
  if (!fuzz::valid_utf8(text)) return 0;  // the module reads the file as UTF-8 text
  try {
    check(data[0], text);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the line walk takes any text", e.what());
  }
  return 0;
}
