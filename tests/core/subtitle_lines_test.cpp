// The small line and number helpers shared by the subtitle roads.
#include <doctest/doctest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/subtitle_lines.hpp"

namespace subs = core::subs;

// Each row gives a line and whether digits_only and is_blank should accept it. A trailing space
// makes "12 " fail digits_only, and white space other than ASCII still counts as blank.
TEST_CASE("line classifiers") {
  struct Case {
    const char* line;
    bool digits, blank;
  };
  const Case cases[] = {
      {"00:00:01,000 --> 00:00:02,000", false, false},
      {"12", true, false},
      {"\uff11\uff12", true, false},
      {"12 ", false, false},
      {"", false, true},
      {" \u3000\t", false, true},
      {"NOTE", false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.line);
    CHECK(subs::digits_only(c.line) == c.digits);
    CHECK(subs::is_blank(c.line) == c.blank);
  }
}

// ascii_number turns digits of other scripts into ASCII and drops leading zeros, keeping one "0"
// when all digits are zero. increment carries into a new digit, so "99" becomes "100".
TEST_CASE("cue numbers, zero-width characters and lines") {
  CHECK(subs::ascii_number("\uff10\uff10\uff17") == "7");
  CHECK(subs::ascii_number("000") == "0");
  CHECK(subs::ascii_number("\u0661\u0660") == "10");
  CHECK(subs::increment("199") == "200");
  CHECK(subs::increment("99") == "100");
  CHECK(subs::remove_zero_width("\ufeffa\u200bb\u200cc\u200dd\u200ee") == "abcd\u200ee");
  std::string spaces_only = "\ufeffa\u200bb\u200cc\u200dd";
  subs::remove_zero_width_in_place(spaces_only, subs::ZeroWidth::SpacesOnly);
  CHECK(spaces_only == "\ufeffab\u200cc\u200dd");
  // A trailing "\n" yields a final empty piece, and an empty input gives one empty piece rather
  // than none.
  CHECK(subs::split_lf("a\n\nb\n") == std::vector<std::string_view>{"a", "", "b", ""});
  CHECK(subs::split_lf("") == std::vector<std::string_view>{""});
}
