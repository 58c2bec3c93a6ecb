// The csv reader against csv.reader's rows, and the dictionary matcher.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "core/csv_reader.hpp"
#include "core/dictsub.hpp"
#include "core/errors.hpp"

using core::csv::Rows;
using core::dict::Boundary;
using core::dict::Dictionary;

TEST_CASE("csv reader gives csv.reader's rows") {
  struct Case {
    const char* text;
    Rows rows;
  };
  const Case cases[] = {
      {"a,b\r\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"\"x,y\",\"he said \"\"hi\"\"\"\n", {{"x,y", "he said \"hi\""}}},
      {"\"multi\nline\",z\n", {{"multi\nline", "z"}}},
      {"a\n\nb", {{"a"}, {}, {"b"}}},
      {"\ufeffkey,val", {{"\ufeffkey", "val"}}},  // the byte-order mark stays in the field
      {"a,\"b\"c,d", {{"a", "bc", "d"}}},
      {"\"open", {{"open"}}},
      {"a,b,\n", {{"a", "b", ""}}},
      {",\n", {{"", ""}}},
      {"a\rb\r\nc", {{"a"}, {"b"}, {"c"}}},
      {"\"a\"\"", {{"a\""}}},
      {" \"q\" ,x", {{" \"q\" ", "x"}}},
      {"\"x\"\r\n\r\n", {{"x"}, {}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(core::csv::read(c.text) == c.rows);
  }
}

TEST_CASE("csv reader refuses a field over the field size limit, counted in characters") {
  std::string at_limit(131072, 'x');
  CHECK(core::csv::read(at_limit) == Rows{{at_limit}});
  CHECK_THROWS_WITH_AS(core::csv::read(at_limit + "x"), "field larger than field limit (131072)", core::Error);
  std::string wide;
  for (int i = 0; i < 131072; ++i) wide += "\u3042";
  CHECK(core::csv::read(wide).size() == 1);
}

namespace {

std::string entry(const char* find, const char* repl, Boundary b, const char* text) {
  return core::dict::Entry(find, repl, b).apply(text);
}

std::string apply_rows(const Rows& rows, const std::string& text, Boundary b = Boundary::Both) {
  return Dictionary::from_rows(rows, b).apply(text);
}

}  // namespace

TEST_CASE("a dictionary entry is re.sub with word boundaries at its edges") {
  struct Case {
    const char *find, *repl, *text, *both, *front;
  };
  const Case cases[] = {
      {"cat", "dog", "cat concat cat.", "dog concat dog.", "dog concat dog."},
      {"cat", "dog", "cats cat_ cat1", "cats cat_ cat1", "dogs dog_ dog1"},
      {"\u65e5\u672c", "X", "\u65e5\u672c\u8a9e \u65e5\u672c", "\u65e5\u672c\u8a9e X", "X\u8a9e X"},
      // A combining mark is no word character: the edge after it is a boundary.
      {"e\u0301", "E", "e\u0301t\u00e9", "Et\u00e9", "Et\u00e9"},
      // The edge after "." is a boundary only before a word character.
      {"a.", "b", "a. a.a", "a. ba", "b ba"},
      {"cat", "[\\g<0>]\\n", "cat", "[cat]\n", "[cat]\n"},
      {"x", "y", "xxx x", "xxx y", "yxx y"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.find);
    CAPTURE(c.text);
    CHECK(entry(c.find, c.repl, Boundary::Both, c.text) == c.both);
    CHECK(entry(c.find, c.repl, Boundary::FrontOnly, c.text) == c.front);
  }
  // An empty text to find matches, empty, at every boundary.
  CHECK(entry("", "|", Boundary::Both, "ab cd") == "|ab| |cd|");
}

TEST_CASE("dictionary rows apply in order, each on the result of the ones before") {
  struct Case {
    Rows rows;
    const char *text, *out;
  };
  const Case cases[] = {
      // Each row brings in what the next one looks for.
      {{{"cat", "dog"}, {"dog", "emu"}, {"emu", "fox"}}, "cat", "fox"},
      {{{"cat", "dog"}, {"dog", "emu\\n"}, {"emu", "fox"}}, "a cat", "a fox\n"},
      {{{"x", "y"}, {"cat", "dog"}, {"dog", "emu"}, {"emu", "fox"}, {"fox", "gnu"}}, "x cat", "y gnu"},
      // A later row does not see what an earlier one replaced away.
      {{{"emu", "fox"}, {"cat", "emu"}}, "cat", "emu"},
      {{{"ab", "x"}, {"b", "y"}}, "ab b", "x y"},
      {{{"no", "yes"}}, "nothing here", "nothing here"},
      // What a row finds may stand across the place of a replacement, or
      // only after it, where the byte before it changed.
      {{{"-", ""}, {"cat", "dog"}}, "ca-t ca-t", "dog dog"},
      {{{"-", ""}, {"cat", "dog"}}, "c-at", "dog"},
      {{{"x", "y"}, {"dog", "emu"}}, "cat x", "cat y"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(apply_rows(c.rows, c.text) == c.out);
  }
  // Front boundary only: a replacement that makes the byte before a word no
  // word character lets a later row find it.
  CHECK(apply_rows({{"x", "."}, {"cat", "dog"}}, " xcat", Boundary::FrontOnly) == " .dog");
  CHECK(apply_rows({{"x", "y"}, {"cat", "dog"}}, " xcat", Boundary::FrontOnly) == " ycat");
  // Rows that all hold ".", on texts with it and without.
  const Rows dots = {{"Mr.", "Mr[dot]"}, {"Dr.", "Dr[dot]"}};
  CHECK(apply_rows(dots, "Mr Dr", Boundary::FrontOnly) == "Mr Dr");
  CHECK(apply_rows(dots, "Mr. Dr.", Boundary::FrontOnly) == "Mr[dot] Dr[dot]");
}

TEST_CASE("dictionary rows that cannot be read") {
  CHECK_THROWS_WITH_AS(Dictionary::from_rows({{"only"}}, Boundary::Both), "list index out of range", core::Error);
  CHECK_THROWS_WITH_AS(Dictionary::from_rows({}, Boundary::Both, 1),
                       "the dictionary file is empty: it has no header row", core::Error);
  CHECK_THROWS_WITH_AS(Dictionary::from_rows({{"a", "b", "c"}}, Boundary::Both, 0, 5),
                       "row 1: not enough values to unpack (expected 5, got 3)", core::Error);
  CHECK_THROWS_WITH_AS(Dictionary::from_rows({{"1", "2", "3", "4", "5", "6"}}, Boundary::Both, 0, 5),
                       "row 1: too many values to unpack (expected 5)", core::Error);
  // Blank rows are skipped, the header row is dropped.
  CHECK(Dictionary::from_rows({{"find", "replace"}, {}, {"a", "b"}}, Boundary::Both, 1).apply("a") == "b");
  // A bad template is reported when the dictionary is applied, as re.sub reports it.
  Dictionary bad = Dictionary::from_rows({{"a", "\\9"}}, Boundary::Both);
  CHECK_THROWS_WITH_AS(bad.apply("zzz"), "invalid group reference 9 at position 1", core::Error);
}
