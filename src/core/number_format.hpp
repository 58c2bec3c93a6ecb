// Numbers, dates, times and truth values as a spreadsheet shows them through
// a cell's number format: the text a translated workbook's cell reads as
// when the spreadsheet kept what was typed into it as a value ("3月5日" a
// date shown with m"月"d"日", "50%" the number 0.5 shown with 0%).
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core::numfmt {

// A workbook's date system: day 1 is 1900-01-01 (with the spreadsheet's
// 1900-02-29), or day 0 is 1904-01-01.
enum class DateSystem { Y1900, Y1904 };

// The code of a built-in number format id (0 to 58) as a Japanese
// spreadsheet shows it ("yyyy/m/d" for 14, m"月"d"日" for 56); nothing for
// an id without a built-in format.
std::optional<std::string> builtin_code(int id);

struct Section;

// A format code read once, to show many values through it (render below).
class Format {
 public:
  explicit Format(std::string_view code);
  // Whether the code is one this reading renders.
  bool readable() const { return sections_ != nullptr; }
  std::optional<std::string> render(double value, DateSystem system) const;

 private:
  struct Sections;
  std::shared_ptr<const Sections> sections_;
};

// The text a cell holding the number `value` shows through the format
// `code`: the section for the value's sign (positive;negative;zero;text),
// digit placeholders (0 # ?), the decimal point, thousands separators and
// scaling commas, percent, scientific notation, General, dates and times
// (y m d h s, AM/PM, elapsed [h] [m] [s], fractions of a second, the
// Japanese era g and e, weekdays ddd and aaa), literal text ("…", \c, _c,
// [$¥-411]) and colours, which show nothing. Nothing for a code this
// reading does not render (conditions such as [>100], fractions, other
// numeral systems, the system's long date) or a value it cannot show (a
// date before day 0 or after 9999-12-31).
std::optional<std::string> render(double value, std::string_view code, DateSystem system);

// A truth value as the spreadsheet shows it: "TRUE" or "FALSE".
inline const char* truth_text(bool value) { return value ? "TRUE" : "FALSE"; }

}  // namespace core::numfmt
