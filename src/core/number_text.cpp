/*
 * Turns doubles into text the way Python's repr and fixed-precision formatting write them, and
 * parses text into a double following Python's float() grammar, with CPython's floor division and
 * modulo for floats in between. Each function stands alone and shares no state. repr rebuilds the
 * shortest round-trip digits that to_chars gives into Python's fixed or exponent layout.
 * parse_float first maps the text to ASCII, then checks the grammar while building a clean text
 * that from_chars or strtod converts.
 */
#include "core/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/text.hpp"

namespace core::num {

// to_chars with no precision gives the shortest digits that read back to v. For 123.0 that is
// "1.23e+02", so digits is "123" and exp10 is 2; intlen 3 equals the digit count, and the result
// is "123.0".
std::string repr(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci is like "-1.2345e+05": split sign, digits and exponent.
  bool neg = sci[0] == '-';
  size_t p = neg ? 1 : 0;
  size_t e = sci.find('e');
  std::string digits;
  for (size_t k = p; k < e; ++k)
    if (sci[k] != '.') digits.push_back(sci[k]);
  int exp10 = std::stoi(sci.substr(e + 1));
  std::string out = neg ? "-" : "";
  if (exp10 >= -4 && exp10 < 16) {
    // Fixed notation: Python uses it for decimal exponents from -4 to 15.
    if (exp10 < 0) {
      // 0.0015 gives digits "15" and exp10 -3, so two zeros follow "0." and the result is
      // "0.0015".
      out += "0.";
      out.append(static_cast<size_t>(-exp10 - 1), '0');
      out += digits;
    } else {
      size_t intlen = static_cast<size_t>(exp10) + 1;
      if (digits.size() <= intlen) {
        out += digits;
        out.append(intlen - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, intlen);
        out += ".";
        out += digits.substr(intlen);
      }
    }
  } else {
    // Outside that range the exponent keeps at least two digits, so 1e-05 reads "1e-05" and 1e16
    // reads "1e+16".
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
      out += ".";
      out += digits.substr(1);
    }
    out += "e";
    out += exp10 < 0 ? "-" : "+";
    int a = exp10 < 0 ? -exp10 : exp10;
    if (a < 10) out += "0";
    out += std::to_string(a);
  }
  return out;
}

std::string format_fixed(double v, int precision) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The first call only measures the length. The second writes n characters plus the terminator,
  // which std::string's storage has room for.
  int n = std::snprintf(nullptr, 0, "%.*f", precision, v);
  std::string s(static_cast<size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, "%.*f", precision, v);
  return s;
}

std::string zero_pad(std::string s, size_t width) {
  if (s.size() >= width) return s;
  // A leading sign stays in front of the padding, so zero_pad("-5", 3) gives "-05".
  size_t sign = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  s.insert(sign, width - s.size(), '0');
  return s;
}

std::string format_int(long long v, size_t width) { return zero_pad(std::to_string(v), width); }

// Gives the floored quotient and a remainder that takes the divisor's sign. For divmod(-7, 2),
// fmod gives -1 and div is -3; the signs differ, so m becomes 1 and div becomes -4, giving (-4,
// 1).
std::pair<double, double> divmod(double vx, double wx) {
  // The algorithm of CPython's float_divmod.
  double m = std::fmod(vx, wx);
  double div = (vx - m) / wx;
  if (m != 0.0) {
    if ((wx < 0) != (m < 0)) {
      m += wx;
      div -= 1.0;
    }
  } else {
    m = std::copysign(0.0, wx);
  }
  double floordiv;
  if (div != 0.0) {
    floordiv = std::floor(div);
    // div can land just below a whole number when the division is inexact, so a fractional part
    // above one half rounds it up.
    if (div - floordiv > 0.5) floordiv += 1.0;
  } else {
    floordiv = std::copysign(0.0, vx / wx);
  }
  return {floordiv, m};
}

double floordiv(double a, double b) { return divmod(a, b).first; }

// The same remainder that divmod gives, computed without the quotient.
double mod(double vx, double wx) {
  double m = std::fmod(vx, wx);
  if (m != 0.0) {
    if ((wx < 0) != (m < 0)) m += wx;
  } else {
    m = std::copysign(0.0, wx);
  }
  return m;
}

std::optional<double> parse_float(std::string_view s) {
  std::string_view t = core::text::strip(s);
  // Map Unicode decimal digits to ASCII and refuse any other non-ASCII character.
  std::string a;
  a.reserve(t.size());
  size_t i = 0;
  while (i < t.size()) {
    char32_t c = core::text::next_cp(t, i);
    if (c < 0x80) {
      a.push_back(static_cast<char>(c));
    } else {
      int d = core::text::decimal_value(c);
      if (d < 0) return std::nullopt;
      a.push_back(static_cast<char>('0' + d));
    }
  }
  if (a.empty()) return std::nullopt;
  size_t p = 0;
  bool neg = false;
  if (a[p] == '+' || a[p] == '-') {
    neg = a[p] == '-';
    ++p;
  }
  std::string rest = a.substr(p);
  std::string low;
  for (char c : rest) low.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (low == "inf" || low == "infinity") return neg ? -INFINITY : INFINITY;
  // Signs and case are accepted here, so "-Infinity" and "NaN" both parse.
  if (low == "nan") return neg ? -NAN : NAN;
  // Grammar: digitpart ["." [digitpart]] | "." digitpart, then an optional exponent;
  // underscores only between two digits.
  std::string clean;
  size_t k = 0, n = rest.size();
  // Digits are copied into clean and underscores are dropped. An underscore counts only between
  // two digits, so "1_000" reads 1000, while "1__0" stops at the first underscore and then fails
  // the end check.
  auto digitpart = [&](bool& any) {
    any = false;
    while (k < n) {
      if (std::isdigit(static_cast<unsigned char>(rest[k]))) {
        clean.push_back(rest[k]);
        any = true;
        ++k;
      } else if (rest[k] == '_' && any && k + 1 < n && std::isdigit(static_cast<unsigned char>(rest[k + 1]))) {
        ++k;
      } else {
        break;
      }
    }
  };
  bool int_any = false, frac_any = false;
  digitpart(int_any);
  if (k < n && rest[k] == '.') {
    clean.push_back('.');
    ++k;
    digitpart(frac_any);
  }
  // A lone "." or an empty text after the sign has no digits and is refused.
  if (!int_any && !frac_any) return std::nullopt;
  if (k < n && (rest[k] == 'e' || rest[k] == 'E')) {
    clean.push_back('e');
    ++k;
    if (k < n && (rest[k] == '+' || rest[k] == '-')) clean.push_back(rest[k++]);
    bool exp_any = false;
    digitpart(exp_any);
    if (!exp_any) return std::nullopt;
  }
  if (k != n) return std::nullopt;
  double v = 0.0;
  const char* b = clean.data();
  if (*b == '.') {
    clean.insert(clean.begin(), '0');
    b = clean.data();
  }
#if defined(__cpp_lib_to_chars) || defined(__GLIBCXX__)
  auto res = std::from_chars(b, b + clean.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives inf and underflow gives 0 in Python, as strtod does.
    v = std::strtod(clean.c_str(), nullptr);
  } else if (res.ec != std::errc() || res.ptr != b + clean.size()) {
    return std::nullopt;
  }
#else
  // A C++ library without from_chars for floating point (libc++ before 17):
  // strtod, on a text of ASCII digits, '.', 'e' and signs only, in the C
  // locale the core runs in.
  char* end = nullptr;
  v = std::strtod(b, &end);
  if (end != b + clean.size()) return std::nullopt;
#endif
  // The sign is applied after conversion, so "-0" gives negative zero.
  return neg ? -v : v;
}

}  // namespace core::num
