/*
 * Turns clock texts into seconds and seconds or milliseconds back into SRT or WebVTT clock texts.
 * Reading tries a fast pass over plain ASCII digits first, then falls back to splitting on ":" and
 * reading each field with parse_float. Writing first rounds seconds to whole milliseconds, then
 * splits them with floored division; hours may have any number of digits. Non-negative
 * milliseconds are written straight into a buffer by append_ms_clock, while negative ones go
 * through clock_from_ms and clock_of.
 */
#include "core/clock_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/errors.hpp"
#include "core/number_text.hpp"
#include "core/text.hpp"

namespace core::clock {

namespace text = core::text;

namespace {

// The reason is written only when the caller passed one, so try_time_to_seconds can hand in
// nullptr.
std::optional<double> read_field(std::string_view field, std::string* reason) {
  std::optional<double> v = core::num::parse_float(field);
  if (!v && reason) *reason = "could not convert string to float: " + text::repr(field);
  return v;
}

// The common form of a clock text: ASCII digits only, "[[H:]M:]S[.,fraction]".
// Whole numbers below 2^53 are exact doubles, and one correctly rounded
// division N / 10^k gives exactly what float() gives for the decimal text.
std::optional<double> read_clock_fast(std::string_view t) {
  // Holds the hour and minute fields that end in ":"; a third ":" makes the loop return nullopt at
  // its top.
  double field[3];
  int nf = 0;
  size_t i = 0, n = t.size();
  while (true) {
    if (nf == 3) return std::nullopt;
    uint64_t v = 0;
    size_t digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') {
      v = v * 10 + static_cast<uint64_t>(t[i] - '0');
      // Fifteen digits stay below 10^15, well under 2^53, so v converts to a double exactly;
      // longer fields go to the general reader.
      if (++digits > 15) return std::nullopt;
      ++i;
    }
    if (digits == 0) return std::nullopt;
    if (i < n && t[i] == ':') {
      field[nf++] = static_cast<double>(v);
      ++i;
      continue;
    }
    // A text with no ":" falls through to the general reader, which reports "Unexpected time
    // format".
    if (nf == 0) return std::nullopt;  // one field: the general reader reports it
    double sec = static_cast<double>(v);
    if (i < n && (t[i] == '.' || t[i] == ',')) {
      ++i;
      uint64_t scale = 1;
      size_t frac = 0;
      while (i < n && t[i] >= '0' && t[i] <= '9') {
        // The seconds digits and the fraction digits share v and the digit count: "5.25" gives v
        // 525 and scale 100, so sec is 5.25.
        v = v * 10 + static_cast<uint64_t>(t[i] - '0');
        scale *= 10;
        if (++digits > 15 || ++frac > 15) return std::nullopt;
        ++i;
      }
      sec = static_cast<double>(v) / static_cast<double>(scale);
    }
    // Trailing characters such as spaces or an exponent are left to the general reader.
    if (i != n) return std::nullopt;
    // nf is 1 or 2 here. "1:02:03.5" gives 3600 + 120 + 3.5 = 3723.5; with one field before the
    // seconds, field[0] is the minutes.
    double hours = nf == 2 ? field[0] : 0.0;
    double minutes = field[nf - 1];
    return hours * 3600 + minutes * 60 + sec;
  }
}

std::optional<double> read_clock(std::string_view time_str, std::string* reason) {
  if (auto v = read_clock_fast(time_str)) return v;
  std::vector<std::string> fields = text::split(time_str, ":");
  std::string_view h, m, s;
  if (fields.size() == 3) {
    h = fields[0], m = fields[1], s = fields[2];
  } else if (fields.size() == 2) {
    m = fields[0], s = fields[1];
  } else {
    if (reason) *reason = "Unexpected time format: " + std::string(time_str);
    return std::nullopt;
  }
  double hours = 0.0;
  if (fields.size() == 3) {
    auto v = read_field(h, reason);
    if (!v) return std::nullopt;
    hours = *v;
  }
  auto minutes = read_field(m, reason);
  if (!minutes) return std::nullopt;
  // Only the seconds field accepts "," in place of ".".
  std::string sec = text::replace(s, ",", ".");
  auto seconds = read_field(sec, reason);
  if (!seconds) return std::nullopt;
  return hours * 3600 + *minutes * 60 + *seconds;
}

using i128 = __int128;

// Each digit is taken from the magnitude of the remainder, so the most negative value is converted
// without ever negating it.
std::string i128_to_string(i128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  std::string digits;
  while (v != 0) {
    int d = static_cast<int>(v % 10);
    digits.push_back(static_cast<char>('0' + (d < 0 ? -d : d)));
    v /= 10;
  }
  if (neg) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Milliseconds of a finite value, correctly rounded (ties to even) from its exact value.
std::optional<i128> exact_ms(double seconds) {
  // The product is off by at most half an ulp: away from a tie its rounding is
  // the rounding of the exact value; near one, decide from the exact decimal.
  double x = seconds * 1000.0;
  // When the fraction lies further than 1e-6 from one half, rounding the product gives the same
  // result as rounding the exact value. Otherwise the exact decimal text decides.
  if (std::fabs(x) < 4294967296.0) {  // 2^32: half an ulp is below 2^-22
    double fl = std::floor(x);
    double frac = x - fl;
    if (std::fabs(frac - 0.5) > 1e-6) return static_cast<i128>(frac < 0.5 ? fl : fl + 1.0);
  }
  // The "." is skipped, so the digits read as milliseconds: "1.234" gives 1234.
  std::string t = core::num::format_fixed(seconds, 3);
  i128 v = 0;
  size_t digits = 0;
  bool neg = false;
  for (char c : t) {
    if (c == '-') {
      neg = true;
    } else if (c >= '0' && c <= '9') {
      // At most 36 digits, since 10^36 is still below the i128 limit of about 1.7e38.
      if (++digits > 36) return std::nullopt;
      v = v * 10 + (c - '0');
    }
  }
  return neg ? -v : v;
}

// Called with long long from the fast path and with i128 from exact_ms.
template <class Int>
std::string clock_from_ms(Int ms, Clock form) {
  // Floored division, as Python's // and %: the remainder is never negative.
  Int hours = ms / 3600000;
  // For -500 ms the quotient is 0 and the remainder -500, which becomes hours -1 and rest 3599500:
  // "-1:59:59.500".
  Int rest = ms % 3600000;
  if (rest < 0) {
    rest += 3600000;
    hours -= 1;
  }
  char digit[1];
  std::string_view h;
  std::string wide;
  // h points into digit or wide, and both stay alive until clock_of has copied them.
  if (hours >= 0 && hours < 10) {
    digit[0] = static_cast<char>('0' + static_cast<int>(hours));
    h = std::string_view(digit, 1);
  } else {
    // Hours within ±10^18 fit in long long; larger ones are written through i128_to_string.
    wide = hours > -1000000000000000000LL && hours < 1000000000000000000LL
               ? std::to_string(static_cast<long long>(hours))
               : i128_to_string(static_cast<i128>(hours));
    h = wide;
  }
  return clock_of(h, static_cast<int>(rest), form);
}

}  // namespace

double time_to_seconds(std::string_view time_str) {
  std::string reason;
  std::optional<double> v = read_clock(time_str, &reason);
  if (!v) throw core::value_error("Error converting time: " + std::string(time_str) + ", " + reason);
  return *v;
}

std::optional<double> try_time_to_seconds(std::string_view time_str) { return read_clock(time_str, nullptr); }

std::optional<long long> round_to_ms(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  auto ms = exact_ms(seconds);
  // Values beyond the long long range give nullopt rather than wrapping.
  if (!ms || *ms > static_cast<i128>(INT64_MAX) || *ms < static_cast<i128>(INT64_MIN)) return std::nullopt;
  return static_cast<long long>(*ms);
}

std::string seconds_to_clock(double seconds, Clock form) {
  // Python: int(seconds // 3600) fails for inf and NaN alike (inf // 3600 is NaN).
  if (!std::isfinite(seconds)) throw core::value_error("cannot convert float NaN to integer");
  double x = seconds * 1000.0;
  // Repeats the fast decision of exact_ms, so the common case never builds a decimal text.
  if (std::fabs(x) < 4294967296.0) {  // the common case, as exact_ms decides it
    double fl = std::floor(x);
    double frac = x - fl;
    if (std::fabs(frac - 0.5) > 1e-6) return clock_from_ms(static_cast<long long>(frac < 0.5 ? fl : fl + 1.0), form);
  }
  auto ms = exact_ms(seconds);
  // exact_ms fails only on a value of more than 36 digits.
  if (!ms) throw core::value_error("time value too large to write as a clock text");
  return clock_from_ms(*ms, form);
}

std::string ms_to_clock(long long ms, Clock form) {
  std::string out;
  append_ms_clock(out, ms, form);
  return out;
}

void append_ms_clock(std::string& out, long long ms, Clock form) {
  // Negative values need the floored split, so they take the general path.
  if (ms < 0) {
    out += clock_from_ms(ms, form);
    return;
  }
  // The common case, written at once: hours (SRT: two digits at least),
  // ":MM:SS" and the milliseconds.
  char buf[32];
  char* const end = buf + sizeof buf;
  char* p = end;
  // For 3723500 ms: rest is 123500, so millis 500, secs 3 and minutes 2, giving "1:02:03.500", or
  // "01:02:03,500" for Srt.
  const long long rest = ms % 3600000;
  const int millis = static_cast<int>(rest % 1000), secs = static_cast<int>(rest / 1000 % 60),
            minutes = static_cast<int>(rest / 60000);
  *--p = static_cast<char>('0' + millis % 10);
  *--p = static_cast<char>('0' + millis / 10 % 10);
  *--p = static_cast<char>('0' + millis / 100);
  *--p = form == Clock::Srt ? ',' : '.';
  *--p = static_cast<char>('0' + secs % 10);
  *--p = static_cast<char>('0' + secs / 10);
  *--p = ':';
  *--p = static_cast<char>('0' + minutes % 10);
  *--p = static_cast<char>('0' + minutes / 10);
  *--p = ':';
  const char* const hours_end = p;
  long long h = ms / 3600000;
  // The do-while writes at least one digit, so zero hours gives "0".
  do {
    *--p = static_cast<char>('0' + h % 10);
    h /= 10;
  } while (h > 0);
  // hours_end - p is the number of hour digits written; Srt pads a single digit to two.
  if (hours_end - p < 2 && form == Clock::Srt) *--p = '0';
  out.append(p, static_cast<size_t>(end - p));
}

std::string clock_of(std::string_view hours, int rest_ms, Clock form) {
  const int minutes = rest_ms / 60000;
  const int secs = (rest_ms % 60000) / 1000;
  const int millis = rest_ms % 1000;
  // rest_ms must lie in 0..3599999, so minutes stay at 59 or below and fit in two digits.
  char tail[10] = {':',
                   static_cast<char>('0' + minutes / 10),
                   static_cast<char>('0' + minutes % 10),
                   ':',
                   static_cast<char>('0' + secs / 10),
                   static_cast<char>('0' + secs % 10),
                   form == Clock::Vtt ? '.' : ',',
                   static_cast<char>('0' + millis / 100),
                   static_cast<char>('0' + millis / 10 % 10),
                   static_cast<char>('0' + millis % 10)};
  const bool pad = form == Clock::Srt && hours.size() < 2;  // "02" pads non-negative one-digit hours
  // The buffer starts filled with '0', so the padding character is already in place; the two
  // copies fill in the rest.
  std::string out(pad + hours.size() + sizeof tail, '0');
  hours.copy(out.data() + pad, hours.size());
  std::copy(tail, tail + sizeof tail, out.data() + pad + hours.size());
  return out;
}

}  // namespace core::clock
