// Numbers, dates and times as a spreadsheet shows them through a number
// format (tests/test_office_shown_cells.py reads them from real workbooks).
#include <doctest/doctest.h>

#include <optional>
#include <string>

#include "core/number_format.hpp"

namespace {

using core::numfmt::DateSystem;
using core::numfmt::render;

struct Case {
  double value;
  const char* code;
  const char* shown;  // nullptr: not rendered
};

}  // namespace

TEST_CASE("a number format shows a value as the spreadsheet does") {
  const Case cases[] = {
      // General: eleven characters at most, scientific from 1E+11
      {0.1 + 0.2, "General", "0.3"},
      {3.14159265358979, "General", "3.141592654"},
      {123456789012.0, "General", "1.23457E+11"},
      {-0.5, "General", "-0.5"},
      {0, "General", "0"},
      {100, "General\"個\"", "100個"},
      // rounding half away from zero on the decimal digits shown
      {0.125, "0.00", "0.13"},
      {2.5, "0", "3"},
      {-5, "0", "-5"},
      {-0.4, "0", "0"},
      {1.25, "0.0#", "1.25"},
      {1.2, "0.0#", "1.2"},
      {1, "#.##", "1."},
      {0.5, "?.??", " .5 "},
      {7, "000", "007"},
      {1234567, "000-0000", "123-4567"},
      // thousands, scaling, percent, scientific
      {1234567.891, "#,##0.00", "1,234,567.89"},
      {0, "#,##0", "0"},
      {1234567, "#,##0,", "1,235"},
      {0.05, "0.0%", "5.0%"},
      {12345, "##0.0E+0", "12.3E+3"},
      {0.000123, "0.00E+00", "1.23E-04"},
      {999.96, "0.0E+00", "1.0E+03"},
      // sections: positive; negative; zero
      {-1234, "#,##0;[Red]-#,##0", "-1,234"},
      {-100, "\"¥\"#,##0;\"¥\"\\-#,##0", "¥-100"},
      {0, "0;-0;\"zero\"", "zero"},
      {5, "0;-0;;@", "5"},
      {0, "0;-0;;@", ""},
      {3, "_ * #,##0_ ;_ * \\-#,##0_ ", " 3 "},
      // dates (1900: day 60 is the spreadsheet's 1900-02-29) and times
      {1, "yyyy/m/d", "1900/1/1"},
      {60, "yyyy/m/d", "1900/2/29"},
      {61, "yyyy/m/d ddd", "1900/3/1 Thu"},
      {46086, "yy-mm-dd dddd mmm mmmm", "26-03-05 Thursday Mar March"},
      {46086, "[$-411]ge.m.d", "R8.3.5"},
      {32516, "[$-411]ggge\"年\"m\"月\"d\"日\"", "平成1年1月8日"},
      {32515, "[$-411]ggge\"年\"m\"月\"d\"日\"", "昭和64年1月7日"},
      {46086, "aaaa", "木曜日"},
      {0.4375, "h:mm AM/PM", "10:30 AM"},
      {0.9375, "h:mm a/p", "10:30 p"},
      {0.000011574, "hh:mm:ss.000", "00:00:01.000"},
      {0.0006944444, "mm:ss.0", "01:00.0"},
      {1.5, "[h]:mm:ss", "36:00:00"},
      {0.0034722222, "[mm]:ss", "05:00"},
      {0.4375, "h\"時\"mm\"分\"", "10時30分"},
      {0.99999999, "h:mm:ss", "0:00:00"},
      // not rendered: conditions, fractions, other numerals, the system's date, out of range
      {5, "[>3]0", nullptr},
      {0.5, "# ?/?", nullptr},
      {5, "[DBNum1]0", nullptr},
      {46086, "[$-F800]dddd, mmmm dd, yyyy", nullptr},
      {-1, "yyyy/m/d", nullptr},
      {3000000, "yyyy/m/d", nullptr},
  };
  for (const Case& c : cases) {
    CAPTURE(c.code);
    CAPTURE(c.value);
    const std::optional<std::string> shown = render(c.value, c.code, DateSystem::Y1900);
    if (c.shown) {
      REQUIRE(shown.has_value());
      CHECK(*shown == c.shown);
    } else {
      CHECK_FALSE(shown.has_value());
    }
  }
}

TEST_CASE("the 1904 date system counts from 1904-01-01") {
  CHECK(render(0, "yyyy/m/d", DateSystem::Y1904) == std::optional<std::string>("1904/1/1"));
  CHECK(render(46086 - 1462, "yyyy/m/d aaa", DateSystem::Y1904) == std::optional<std::string>("2026/3/5 木"));
}

TEST_CASE("built-in formats are those of a Japanese spreadsheet") {
  CHECK(core::numfmt::builtin_code(14) == std::optional<std::string>("yyyy/m/d"));
  CHECK(core::numfmt::builtin_code(56) == std::optional<std::string>("m\"月\"d\"日\""));
  CHECK_FALSE(core::numfmt::builtin_code(23).has_value());
  CHECK_FALSE(core::numfmt::builtin_code(164).has_value());
}
