// How a search finds where to try the pattern (a literal prefix, the set of
// first characters, anchors, a text every match must contain, runs of one
// character matched in a loop) must never change what it finds: each case
// gives Python's answer, in bytes of the UTF-8 subject.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "core/regex.hpp"

namespace re = core::regex;

TEST_CASE("search strategies find what Python's re finds") {
  struct Case {
    const char* pattern;
    int flags;
    const char* subject;
    size_t pos;
    long start, end;  // -1: no match
  };
  const Case cases[] = {
      {"\u0081", 0, "\u3042\u3044\u0081", 0, 6, 8},  // prefix bytes inside a longer character
      {"\u3044\u0081\u3046", 0, "\u3042\u3044\u3046\u3044\u0081\u3046", 0, 9, 17},  // prefix of several characters
      {"abc", re::IGNORECASE, "xxaBC", 0, 2, 5},                                    // case-insensitive prefix
      {"k", re::IGNORECASE, "aa\u212a", 0, 2, 5},               // case-insensitive first character beyond ASCII
      {"k", re::IGNORECASE | re::ASCII, "\u212ak", 0, 3, 4},    // case-insensitive ASCII-only folding
      {"\\d", 0, "\u3042\u0661", 0, 3, 5},                      // \d first: an Arabic-Indic digit
      {"\\d+", 0, "\u3042\u3044\uff12\uff13", 0, 6, 12},        // \d first: a fullwidth digit
      {"\\s+", 0, "\u3042\u3044\u3046\u3000\u3048", 0, 9, 12},  // \s first: an ideographic space among kana
      {"\\w", re::ASCII, "\u3042\u00e9_", 0, 5, 6},             // \w first in ASCII mode
      {"[\u3041-\u3043]", 0, "\u30a2\u30a4\u3042", 0, 6, 9},    // a class with a range of three-byte characters
      {"[^\u3042]", 0, "\u3042\u3042\u3044", 0, 6, 9},          // a negated class
      {"foo|bar|\\d", 0, "xx bar", 0, 3, 6},                    // alternatives of literals and a category
      {"(?:\\d+\\s*)?x", 0, "ab 12 x", 0, 3, 7},                // an optional first item adds what follows it
      {"(?:\\d+\\s*)?x", 0, "ab x", 0, 3, 4},                   // an optional first item, absent
      {"(?:ab)??c", 0, "zzabc", 0, 2, 5},                       // a lazy optional first item
      {"^b", 0, "ab\nb", 0, -1, -1},                            // ^ without MULTILINE: one attempt
      {"^b", re::MULTILINE, "ab\nb", 0, 3, 4},                  // ^ under MULTILINE: after each line feed
      {"^$", re::MULTILINE, "a\n", 1, 2, 2},                    // ^ under MULTILINE at the end
      {"\\Ab", 0, "b", 0, 0, 1},                                // \A
      {"\\Ab", 0, "bb", 1, -1, -1},                             // \A from a later position
      {"(?<=a)b", 0, "ab", 1, 1, 2},                            // lookbehind before the search position
      {"(?<=\u3042)\u3044", 0, "\u3044\u3042\u3044", 0, 6, 9},  // lookbehind over a three-byte character
      {"\\d+-->", 0, "12 -->", 0, -1, -1},                      // a required literal that is missing
      {"\\d+-->", 0, "12 -- 3-->", 0, 6, 10},                   // a required literal that is there
      {"a(?=xyz)", 0, "ayz axyz", 0, 4, 5},                     // a literal in a lookahead is not required of the match
      {"(?:a|bc)d", 0, "ad", 0, 0, 2},                          // a literal in one alternative only is not required
      {".*x", 0, "axbxc", 0, 0, 4},                             // a greedy run backs off to a literal
      {".*\u3044", 0, "\u3042\u3044\u3046\u3044\u3048", 0, 0, 12},  // a greedy run backs off to a three-byte literal
      {"\\w+\u3046", 0, "\u3042\u3044\u3046\u3048", 0, 0,
       9},                                           // a greedy run of a class backs off over three-byte characters
      {"a.*", re::DOTALL, "a\nb\u00e9", 0, 0, 5},    // (?s).* jumps to the end
      {"a.*", 0, "a\u00e9\nb", 0, 0, 3},             // and .* to the line's end
      {"a.*?\u00e9", 0, "aa\u00e9\u00e9", 0, 0, 4},  // a lazy run
      {"\u00e9{2}", 0, "\u00e9\u00e9\u00e9\u00e9", 0, 0, 4},     // a bounded run
      {"(..)\\1", 0, "x\u3042\u3044\u3042\u3044", 0, 1, 13},     // a back reference to multibyte text
      {"(\u00e9)\\1", re::IGNORECASE, "\u00e9\u00c9", 0, 0, 4},  // a case-insensitive back reference
      {"\\b\u3044", 0, "\u3042\u3044 \u3044", 0, 7, 10},         // \b between two multibyte characters
      {"", 0, "\u3042\u3044", 1, 3, 3},                          // an empty pattern from inside a character
  };
  for (const Case& c : cases) {
    std::string pattern = c.pattern, subject = c.subject;
    CAPTURE(pattern);
    CAPTURE(subject);
    auto m = re::Regex(c.pattern, c.flags).search(c.subject, c.pos);
    CHECK(m.has_value() == (c.start >= 0));
    if (m && c.start >= 0) {
      CHECK(m->spans[0] == c.start);
      CHECK(m->spans[1] == c.end);
    }
  }
}

TEST_CASE("scans keep Python's empty-match rules with the search strategies") {
  CHECK(re::Regex("x*").sub("-", "abxd") == "-a-b--d-");
  CHECK(re::Regex("\\d*").sub("-", "a\u00e912b") == "-a-\u00e9--b-");
  std::vector<long> starts;
  for (const re::Match& m : re::Regex("^", re::MULTILINE).finditer("a\n\nb\n")) starts.push_back(m.spans[0]);
  CHECK(starts == std::vector<long>{0, 2, 3, 5});
  auto parts = re::Regex("\\s+").split("a \u3000b");
  REQUIRE(parts.size() == 2);
  CHECK(*parts[1] == "b");
}

TEST_CASE("bytes that begin no well-formed character are characters of their own") {
  auto m = re::Regex(".").search(
      "\xff"
      "a");
  REQUIRE(m);
  CHECK(m->spans[1] == 1);
  m = re::Regex("a").search(
      "\xe3\x81"
      "a");
  REQUIRE(m);
  CHECK(m->spans[0] == 2);
  m = re::Regex("[^a]+").search("\xe3\x81");
  REQUIRE(m);
  CHECK(m->spans[1] == 2);
}
