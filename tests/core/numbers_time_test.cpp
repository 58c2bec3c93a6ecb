// Float text and arithmetic with Python's semantics, and the clock texts and
// time spans of the subtitle modules.
#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/clock_text.hpp"
#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "core/subtitle_write.hpp"
#include "kuten/kuten_core.hpp"
#include "scribe/scribe_core.hpp"

namespace num = core::num;
using core::clock::Clock;

// num::repr gives Python's repr of a float: the shortest digits that read back, with an exponent
// below 1e-4 and from 1e16 up, a two-digit exponent at least, and ".0" on whole numbers written
// without one.
TEST_CASE("repr of a float is the shortest text that reads back") {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {0.1 + 0.2, "0.30000000000000004"},
      {1e16, "1e+16"},
      {1e-5, "1e-05"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {1e22, "1e+22"},
      {0.0001, "0.0001"},
      {9999999999999998.0, "9999999999999998.0"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(num::repr(c.v) == c.text);
  }
}

// format_fixed rounds the exact binary value: 2.675 is stored slightly below, giving 2.67, and
// 0.125 is an exact tie, rounded to the even 0.12.
TEST_CASE("format with a precision rounds the binary value, ties to even") {
  CHECK(num::format_fixed(2.675, 2) == "2.67");
  CHECK(num::format_fixed(0.5, 0) == "0");
  CHECK(num::format_fixed(1.5, 0) == "2");
  // The sign stays even when the rounded digits are all zero.
  CHECK(num::format_fixed(-0.0001, 2) == "-0.00");
  CHECK(num::format_fixed(1e20, 1) == "100000000000000000000.0");
  CHECK(num::format_fixed(0.125, 2) == "0.12");
  // The width of 3 includes the minus sign, so -5 gets one padding zero.
  CHECK(num::format_int(-5, 3) == "-05");
}

// As Python's divmod: -7.5 by 2 floors to -4, leaving -7.5 - (-8) = 0.5; and 1e-300 by -1 floors
// to -1, the remainder rounding to -1.0.
TEST_CASE("divmod floors and takes the divisor's sign") {
  struct Case {
    double a, b, q, r;
  };
  const Case cases[] = {{-7.5, 2, -4.0, 0.5}, {7.5, -2, -4.0, -0.5}, {5.0, 0.5, 10.0, 0.0}, {1e-300, -1, -1.0, -1.0}};
  for (const Case& c : cases) {
    CAPTURE(c.a);
    CAPTURE(c.b);
    CHECK(num::divmod(c.a, c.b) == std::pair<double, double>(c.q, c.r));
  }
  // The quotient is -0.0 and the remainder +0.0; signbit is needed because -0.0 == 0.0 is true.
  auto [q, r] = num::divmod(-0.0, 1);
  CHECK((q == 0.0 && std::signbit(q) && r == 0.0 && !std::signbit(r)));
}

// parse_float reads as Python's float(): surrounding Unicode spaces and full-width digits allowed,
// an underscore only between digits, no hex, and nullopt where float() would fail.
TEST_CASE("float() of a text") {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {" 1_000.5 ", 1000.5},
      {"\uff11\uff12.\uff15", 12.5},
      {"1e", std::nullopt},
      {"_1", std::nullopt},
      {"0x10", std::nullopt},
      {"1__0", std::nullopt},
      {".5", 0.5},
      {"5.", 5.0},
      {"+.e1", std::nullopt},
      {"1e-2", 0.01},
      {"\u00a01\u3000", 1.0},
      {"  -Infinity ", -std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(num::parse_float(c.text) == c.value);
  }
  // NaN never equals itself, so it is checked with isnan instead of the table.
  CHECK(std::isnan(*num::parse_float("nan")));
}

// time_to_seconds reads h:m:s or m:s with a comma or a period, parsing each part as a float;
// "1e1:0:0" is thus 10 hours, 36000 seconds.
TEST_CASE("clock texts read into seconds") {
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {
      {"0:00:01,500", 1.5},
      {"1:02:03.250", 3723.25},
      {"02:03.5", 123.5},
      {" 1 : 2 : 3 ", 3723.0},
      {"\uff11:\uff10\uff10:\uff10\uff15,\uff15", 3605.5},
      {"1e1:0:0", 36000.0},
      {"-1:00:00", -3600.0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(core::clock::time_to_seconds(c.text) == c.seconds);
  }
  struct Bad {
    const char *text, *message;
  };
  // One part or four parts are an unexpected format; a part that is not a number is named, in
  // quotes, in the message.
  const Bad bad[] = {
      {"1:2:3:4", "Error converting time: 1:2:3:4, Unexpected time format: 1:2:3:4"},
      {"5", "Error converting time: 5, Unexpected time format: 5"},
      {"a:00:01", "Error converting time: a:00:01, could not convert string to float: 'a'"},
      {"1:00:x", "Error converting time: 1:00:x, could not convert string to float: 'x'"},
  };
  for (const Bad& b : bad) {
    CAPTURE(b.text);
    CHECK_THROWS_WITH_AS(core::clock::time_to_seconds(b.text), b.message, core::Error);
    // The non-throwing form rejects the same texts with nullopt.
    CHECK_FALSE(core::clock::try_time_to_seconds(b.text).has_value());
  }
}

// seconds_to_clock rounds to whole milliseconds, ties to even, before splitting into fields;
// 59.9996 s becomes 60000 ms, which carries into the minutes; WebVTT hours are unpadded and SRT
// hours take two digits.
TEST_CASE("seconds written as clock texts round to whole milliseconds first") {
  struct Case {
    double seconds;
    const char *vtt, *srt;
  };
  const Case cases[] = {
      {1.0625, "0:00:01.062", "00:00:01,062"},  // an exact tie goes to the even millisecond
      {1.1875, "0:00:01.188", "00:00:01,188"},      {59.9996, "0:01:00.000", "00:01:00,000"},  // never 60 seconds
      {3599.9995, "0:59:59.999", "00:59:59,999"},  // just below the tie in binary
      {1.0005, "0:00:01.000", "00:00:01,000"},      {-0.5, "-1:59:59.500", "-1:59:59,500"},
      {360000.0, "100:00:00.000", "100:00:00,000"}, {0.0, "0:00:00.000", "00:00:00,000"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.seconds);
    CHECK(core::clock::seconds_to_clock(c.seconds, Clock::Vtt) == c.vtt);
    CHECK(core::clock::seconds_to_clock(c.seconds, Clock::Srt) == c.srt);
  }
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL})  // inf // 3600 is NaN in Python too
    CHECK_THROWS_WITH_AS(core::clock::seconds_to_clock(v, Clock::Srt), "cannot convert float NaN to integer",
                         core::Error);
}

// micros_from_seconds rounds to whole microseconds with the leftover half to even: 1.5e-6 and
// 2.5e-6 both give 2.
TEST_CASE("time spans in microseconds round like timedelta(seconds=x)") {
  struct Case {
    double seconds;
    long long micros;
  };
  const Case cases[] = {
      {1.5, 1500000},
      {5e-7, 0},
      {1.5e-6, 2},
      {2.5e-6, 2},  // the leftover half goes to even
      {-1.5e-6, -2},
      {-2.5e-6, -2},
      {0.1 + 0.2, 300000},
      {3723.0000005, 3723000001},
      {86399.9999995, 86399999999},
  };
  for (const Case& c : cases) {
    CAPTURE(c.seconds);
    CHECK(kuten::micros_from_seconds(c.seconds) == c.micros);
  }
  // A span this large is out of range and throws.
  CHECK_THROWS_AS(kuten::micros_from_seconds(1e13), core::Error);
}

TEST_CASE("VTT timestamps of the caption splitter") {
  // The argument is microseconds: 3723456789 is 1:02:03.456789, and the digits below the
  // millisecond are dropped rather than rounded.
  CHECK(kuten::format_vtt_time(3723456789LL) == "1:02:03.456");
  CHECK(kuten::format_vtt_time(0) == "0:00:00.000");
  // Reads the leading time of a cue line, up to the arrow, as microseconds; the mm:ss.ttt form has
  // no hours.
  CHECK(kuten::parse_vtt_time("01:02.345 --> 01:03.000") == 62345000LL);
  CHECK(kuten::parse_vtt_time("100:00:00.000") == 360000000000LL);
  // An Arabic-Indic digit is read as its value, 1.
  CHECK(kuten::parse_vtt_time("\u0661:00:00.000") == 3600000000LL);
  // A one-digit minutes field is rejected.
  CHECK_FALSE(kuten::parse_vtt_time("1:2:03.000").has_value());
  CHECK_FALSE(kuten::parse_vtt_time("abc").has_value());
}

TEST_CASE("The transcript's milliseconds are those format_timestamp writes") {
  namespace tr = scribe::transcript;
  // truncated_ms truncates: 2.3 is stored just below 2.3, so 2299; 1.005 likewise gives 1004.
  CHECK(tr::truncated_ms(2.3) == 2299);
  CHECK(tr::truncated_ms(3725.4567) == 3725456);
  CHECK(tr::truncated_ms(1.005) == 1004);
  CHECK(tr::truncated_ms(360000.0) == 360000000);
  CHECK(tr::truncated_ms(-0.5) == -500);
  // The one formatter writes them as format_timestamp writes the seconds.
  for (double s = 0.0; s < 400000.0; s = s * 1.37 + 0.0123) {
    CAPTURE(s);
    CHECK(core::subs::clock_text(tr::truncated_ms(s), core::subs::Format::Srt) == tr::srt_timestamp(s));
  }
  // Values out of range, NaN and infinity all throw.
  for (double bad : {1e20, -4e12, std::nan(""), HUGE_VAL}) CHECK_THROWS_AS(tr::truncated_ms(bad), core::Error);
}
