// Number text and float arithmetic: same results as Python's repr(float),
// format(), float(text) and divmod on floats.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace core::num {

std::string repr(double v);                         // repr(float): shortest round-trip text
std::string format_fixed(double v, int precision);  // format(v, ".Nf"), correctly rounded
std::string zero_pad(std::string s, size_t width);  // sign-aware zero padding of format specs like "06"
std::string format_int(long long v, size_t width);  // format(v, "0Nd")
std::pair<double, double> divmod(double a,
                                 double b);  // divmod on floats (raises ZeroDivisionError semantics: caller checks)
double floordiv(double a, double b);
double mod(double a, double b);
// float(text): None when Python's float() would raise ValueError.
std::optional<double> parse_float(std::string_view s);

}  // namespace core::num
