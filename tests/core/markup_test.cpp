// Markup in cue texts: what is read as a tag or an override block, and the
// text around it.
#include <doctest/doctest.h>

#include <string>
#include <string_view>

#include "core/markup.hpp"

namespace mk = core::markup;

TEST_CASE("markup is the tags subtitle files carry and override blocks, nothing else") {
  struct Case {
    const char* text;
    mk::Kind kind;
    size_t length;
  };
  const Case cases[] = {
      {"<i>x", mk::Kind::StartTag, 3},
      {"</I>", mk::Kind::EndTag, 4},
      {"<font color=\"red\">", mk::Kind::StartTag, 18},
      {"<v Speaker 2>Yes", mk::Kind::StartTag, 13},
      {"<c.yellow.bg>", mk::Kind::StartTag, 13},
      {"<lang en-GB>", mk::Kind::StartTag, 12},
      {"<00:00:01.500>", mk::Kind::Timestamp, 14},
      {"{\\an8}Hi", mk::Kind::Override, 6},
      {"<DOTCOM>", mk::Kind::None, 0},  // a period placeholder is text
      {"<PERIOD>", mk::Kind::None, 0},
      {"< i>", mk::Kind::None, 0},
      {"</i x>", mk::Kind::None, 0},
      {"<i", mk::Kind::None, 0},
      {"<v a\nb>", mk::Kind::None, 0},  // one line
      {"<i <b>", mk::Kind::None, 0},
      {"{an8}", mk::Kind::None, 0},
      {"{\\an8", mk::Kind::None, 0},
      {"<1 > 0>", mk::Kind::None, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const mk::Found f = mk::at(c.text, 0);
    CHECK(f.kind == c.kind);
    CHECK(f.length == c.length);
  }
}

TEST_CASE("the text around markup: what is left, its length and its last character") {
  CHECK(mk::visible("{\\an8}<v Speaker 2>Yes, we can hear you.</v>") == "Yes, we can hear you.");
  CHECK(mk::visible("x < 10 and {y}") == "x < 10 and {y}");
  CHECK(mk::visible_length("<i>こんにちは。</i>") == 6);
  CHECK(mk::last_visible("there.</i>") == U'.');
  CHECK(mk::last_visible("everyone.</v></c>") == U'.');
  CHECK(mk::last_visible("example<DOTCOM>") == U'>');
  CHECK(mk::last_visible("a<i>>") == U'>');
  CHECK(mk::last_visible("<i></i>") == 0);
}
