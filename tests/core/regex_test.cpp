// The regular expressions' categories come from the interpreter's tables:
// characters that later Unicode versions or other engines count as word
// characters stay outside \w and \b, as in Python 3.11.
#include <doctest/doctest.h>

#include <string>

#include "core/errors.hpp"
#include "core/regex.hpp"

namespace re = core::regex;

TEST_CASE("\\w, \\d and \\b follow Python 3.11's tables") {
  struct Case {
    const char* ch;
    bool word, digit;
  };
  const Case cases[] = {
      {"a", true, false},           {"_", true, false},       {"\u0661", true, true},  // ARABIC-INDIC DIGIT ONE
      {"\u00b2", true, false},                                 // SUPERSCRIPT TWO: numeric, no decimal
      {"\u4e00", true, false},      {"\u0301", false, false},  // COMBINING ACUTE ACCENT (Mn)
      {"\u203f", false, false},                                // UNDERTIE (Pc)
      {"\u200c", false, false},                                // ZERO WIDTH NON-JOINER
      {"\U0001e4d0", false, false},                            // NAG MUNDARI LETTER O: Unicode 15
      {"\U00011f50", false, false},                            // KAWI DIGIT ZERO: Unicode 15
      {"\u0345", false, false},                                // COMBINING YPOGEGRAMMENI, whose capital is a letter
  };
  for (const Case& c : cases) {
    CAPTURE(c.ch);
    std::string s = c.ch;
    CHECK(re::Regex("\\w").search(s).has_value() == c.word);
    CHECK(re::Regex("\\w", re::IGNORECASE).search(s).has_value() == c.word);
    CHECK(re::Regex("[^\\W]").search(s).has_value() == c.word);
    CHECK(re::Regex("\\d").search(s).has_value() == c.digit);
    CHECK(re::Regex("\\b").search(s).has_value() == c.word);
    CHECK(re::Regex("x\\b").search("x" + s).has_value() == !c.word);
    CHECK(re::Regex("\\w", re::ASCII).search(s).has_value() == (c.word && s.size() == 1));
  }
}

TEST_CASE("patterns with many classes compile and match") {
  std::string twenty;
  for (int k = 0; k < 20; ++k) twenty += "\\w";
  CHECK(re::Regex(twenty).search(std::string(19, 'x') + " " + std::string(20, 'y'))->start() == 20);
  CHECK(re::Regex("(?:\\w){13}").search("abc").has_value() == false);
  auto m = re::Regex("\\bw0\\b|\\bw1\\b|\\bw2\\b").search("xw1 w1");
  REQUIRE(m);
  CHECK(m->start() == 4);
}

TEST_CASE("a repeat stops after an iteration that matched nothing, as in Python") {
  // Python: the first iteration takes "a", the second matches nothing at 1.
  auto m = re::Regex("(a?\?){1,3}").fullmatch("a");  // (a??){1,3}: "\?" keeps "??)" from being a trigraph
  REQUIRE(m);
  CHECK(m->start(1) == 1);
  CHECK(m->end(1) == 1);
}

TEST_CASE("the backtracking budget stops runaway backtracking, not long linear scans") {
  // Ten million characters and more, a few steps at each start position.
  const std::string no_digit = [] {
    std::string s;
    for (int k = 0; k < 1000000; ++k) s += "\u5b57\u5e55\u306e\u672c\u6587 text\u3001";  // 11 characters
    return s;
  }();
  CHECK_FALSE(re::Regex("\\d").search(no_digit));
  CHECK(re::Regex("(\\d)\u3001(\\d)").sub("\\1,\\2", no_digit) == no_digit);
  const std::string a(10000000, 'a');
  auto m = re::Regex("(.)\\1*").search(a);
  REQUIRE(m);
  CHECK(m->end() == a.size());

  // Exponential backtracking at one start position still gives up, as a runtime error.
  try {
    (void)re::Regex("(a*)*b").search(std::string(30, 'a') + "cb");
    FAIL("no error");
  } catch (const core::Error& e) {
    CHECK(e.kind() == core::ErrKind::Runtime);
    CHECK(std::string(e.what()) == "regular expression matching failed: match limit exceeded");
  }
}
