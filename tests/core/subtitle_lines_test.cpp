// The line readers and classifiers shared by the subtitle parsers.
#include <doctest/doctest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/subtitle_lines.hpp"

namespace subs = core::subs;

TEST_CASE("time readers take digits of any script and stop after the milliseconds") {
  struct Case {
    const char* text;
    int hour_width;
    char sep;
    bool ok;
    size_t end;  // byte offset after the time when ok
  };
  const Case cases[] = {
      {"00:01:02,345 -->", 2, ',', true, 12}, {"0:01:02.345", 1, '.', true, 11},
      {"00:01:02.345", 2, ',', false, 0},     {"0:01:02,345", 2, ',', false, 0},
      {"123:01:02,345", 3, ',', true, 13},    {"\uff10\uff10:01:02,345", 2, ',', true, 16},
      {"00:1:02,345", 2, ',', false, 0},      {"00:01:02,34", 2, ',', false, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    size_t pos = 0;
    bool ok = subs::take_time(c.text, pos, c.hour_width, c.sep);
    CHECK(ok == c.ok);
    if (c.ok) CHECK(pos == c.end);
  }
}

TEST_CASE("line classifiers") {
  struct Case {
    const char* line;
    bool timing, digits, blank, keyword;
  };
  const Case cases[] = {
      {"00:00:01,000 --> 00:00:02,000", true, false, false, false},
      {"  1.5-->2 align:start", true, false, false, false},
      {"1:2 --> x", false, false, false, false},
      {"a1 --> 2", false, false, false, false},
      {"-->", false, false, false, false},
      {"12", false, true, false, false},
      {"\uff11\uff12", false, true, false, false},
      {"12 ", false, false, false, false},
      {"", false, false, true, false},
      {" \u3000\t", false, false, true, false},
      {"NOTE", false, false, false, true},
      {"NOTE\tsome words", false, false, false, true},
      {"NOTES", false, false, false, false},
      {"STYLE", false, false, false, true},
      {"REGION x", false, false, false, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.line);
    CHECK(subs::looks_like_timing(c.line) == c.timing);
    CHECK(subs::digits_only(c.line) == c.digits);
    CHECK(subs::is_blank(c.line) == c.blank);
    CHECK(subs::is_block_keyword(c.line) == c.keyword);
  }
}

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
  CHECK(subs::split_lf("a\n\nb\n") == std::vector<std::string_view>{"a", "", "b", ""});
  CHECK(subs::split_lf("") == std::vector<std::string_view>{""});
}

TEST_CASE("typed clock marks made ASCII") {
  CHECK(subs::ascii_time("\uff10\uff11\uff1a\uff12\uff13\uff0c\uff14\uff0e\u3000x\u3001") == "01:23,4.x,");
  CHECK(subs::ascii_time(" \uff10\uff10 \uff1a 00\u3000:\t01\u3001500 ") == "00:00:01,500");
  CHECK(subs::ascii_time("00:00:01\u3002\u0665\u0660\u0660") == "00:00:01.500");
  CHECK(subs::ascii_time("soon") == "soon");
}
