#include "core/number_format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace core::numfmt {

namespace tx = core::text;

std::optional<std::string> builtin_code(int id) {
  static const char* const kEra = "[$-411]ge.m.d";
  static const char* const kEraLong = "[$-411]ggge\"年\"m\"月\"d\"日\"";
  static const char* const kYearMonth = "yyyy\"年\"m\"月\"";
  static const char* const kMonthDay = "m\"月\"d\"日\"";
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 5: return "\"¥\"#,##0;\"¥\"\\-#,##0";
    case 6: return "\"¥\"#,##0;[Red]\"¥\"\\-#,##0";
    case 7: return "\"¥\"#,##0.00;\"¥\"\\-#,##0.00";
    case 8: return "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?\?/?\?";
    case 14: return "yyyy/m/d";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "yyyy/m/d h:mm";
    case 27:
    case 36:
    case 50:
    case 57: return kEra;
    case 28:
    case 29:
    case 51:
    case 54:
    case 58: return kEraLong;
    case 30: return "m/d/yy";
    case 31: return "yyyy\"年\"m\"月\"d\"日\"";
    case 32: return "h\"時\"mm\"分\"";
    case 33: return "h\"時\"mm\"分\"ss\"秒\"";
    case 34:
    case 52:
    case 55: return kYearMonth;
    case 35:
    case 53:
    case 56: return kMonthDay;
    case 37: return "#,##0;-#,##0";
    case 38: return "#,##0;[Red]-#,##0";
    case 39: return "#,##0.00;-#,##0.00";
    case 40: return "#,##0.00;[Red]-#,##0.00";
    case 41: return "_ * #,##0_ ;_ * \\-#,##0_ ;_ * \"-\"_ ;_ @_ ";
    case 42: return "_ \"¥\"* #,##0_ ;_ \"¥\"* \\-#,##0_ ;_ \"¥\"* \"-\"_ ;_ @_ ";
    case 43: return "_ * #,##0.00_ ;_ * \\-#,##0.00_ ;_ * \"-\"??_ ;_ @_ ";
    case 44: return "_ \"¥\"* #,##0.00_ ;_ \"¥\"* \\-#,##0.00_ ;_ \"¥\"* \"-\"??_ ;_ @_ ";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return std::nullopt;
  }
}

// ---------------------------------------------------------------- tokens

struct Token {
  enum Kind { Literal, Digit, Point, Comma, Percent, Exp, Date, AmPm, Elapsed, SubSecond, General, Text } kind;
  std::string text;  // Literal: what it shows; AmPm: "AM/PM", "am/pm", "A/P"...
  char letter = 0;   // Digit: '0' '#' '?'; Date: y m d h s e g a (M for a minute); Elapsed: h m s; Exp: '+' '-'
  int count = 0;     // Date, Elapsed, SubSecond, Exp: how many letters or digits
  Token(Kind k, std::string t = {}, char l = 0, int c = 0) : kind(k), text(std::move(t)), letter(l), count(c) {}
};

struct Section {
  std::vector<Token> tokens;
  bool dated = false;
  int subsecond = 0;  // a dated section: the most digits of a second it shows
};

namespace {

bool lower_is(char c, char want) { return (c | 0x20) == want; }

bool starts_nocase(std::string_view s, size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if ((s[at + k] | 0x20) != (word[k] | 0x20)) return false;
  return true;
}

// What a bracket holds: a colour shows nothing, a currency and locale its
// symbol, elapsed time a token; false for one this reading does not render.
bool bracket(std::string_view inside, std::vector<Token>& out) {
  const std::string low = tx::lower(inside);
  if (low.empty()) return false;
  if (low[0] == '$') {
    const size_t dash = inside.find('-');
    const std::string_view symbol =
        inside.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1);
    const std::string locale = dash == std::string_view::npos ? "" : tx::lower(inside.substr(dash + 1));
    // F800 and F400: the system's long date and time, which depend on the machine.
    if (locale.find("f800") != std::string::npos || locale.find("f400") != std::string::npos) return false;
    if (!symbol.empty()) out.push_back({Token::Literal, std::string(symbol)});
    return true;
  }
  static const char* const kColours[] = {"black", "blue", "cyan", "green", "magenta", "red", "white", "yellow"};
  for (const char* colour : kColours)
    if (low == colour) return true;
  if (low.rfind("color", 0) == 0 && low.size() > 5 && low.find_first_not_of("0123456789", 5) == std::string::npos)
    return true;
  const char unit = low[0];
  if ((unit == 'h' || unit == 'm' || unit == 's') && low.find_first_not_of(unit) == std::string::npos) {
    out.push_back({Token::Elapsed, "", unit, static_cast<int>(low.size())});
    return true;
  }
  return false;  // a condition ([>100]), other numerals ([DBNum1]), anything else
}

// One section of a format code as tokens; false for what is not rendered.
bool tokenize(std::string_view s, Section& section) {
  std::vector<Token>& out = section.tokens;
  auto literal = [&out](std::string_view text) {
    if (!out.empty() && out.back().kind == Token::Literal)
      out.back().text += text;
    else
      out.push_back({Token::Literal, std::string(text)});
  };
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '"') {
      const size_t close = s.find('"', i + 1);
      const size_t end = close == std::string_view::npos ? s.size() : close;
      literal(s.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      size_t next = i + 1;
      if (next < s.size()) tx::next_cp(s, next);
      if (c == '\\') literal(s.substr(i + 1, next - i - 1));
      if (c == '_') literal(" ");  // room as wide as the character: a blank
      i = next;                    // '*' repeats its character to fill the cell: nothing
    } else if (c == '[') {
      const size_t close = s.find(']', i);
      if (close == std::string_view::npos || !bracket(s.substr(i + 1, close - i - 1), out)) return false;
      i = close + 1;
    } else if (starts_nocase(s, i, "general")) {
      out.push_back({Token::General});
      i += 7;
    } else if (starts_nocase(s, i, "am/pm") || starts_nocase(s, i, "a/p")) {
      const size_t n = starts_nocase(s, i, "am/pm") ? 5 : 3;
      out.push_back({Token::AmPm, std::string(s.substr(i, n))});
      i += n;
    } else if (c == '0' || c == '#' || c == '?') {
      out.push_back({Token::Digit, "", c});
      ++i;
    } else if (c == '.') {
      out.push_back({Token::Point});
      ++i;
    } else if (c == ',') {
      out.push_back({Token::Comma});
      ++i;
    } else if (c == '%') {
      out.push_back({Token::Percent});
      ++i;
    } else if (lower_is(c, 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      Token t{Token::Exp, "", s[i + 1]};
      i += 2;
      for (; i < s.size() && (s[i] == '0' || s[i] == '#' || s[i] == '?'); ++i) ++t.count;
      out.push_back(t);
    } else if (c == '@') {
      out.push_back({Token::Text});
      ++i;
    } else if (lower_is(c, 'b')) {
      return false;  // the Buddhist calendar's year
    } else if (lower_is(c, 'y') || lower_is(c, 'm') || lower_is(c, 'd') || lower_is(c, 'h') || lower_is(c, 's') ||
               lower_is(c, 'e') || lower_is(c, 'g') || (lower_is(c, 'a') && starts_nocase(s, i, "aaa"))) {
      const char letter = static_cast<char>(c | 0x20);
      size_t n = 0;
      while (i < s.size() && lower_is(s[i], letter)) ++i, ++n;
      out.push_back({Token::Date, "", letter, static_cast<int>(n)});
      section.dated = true;
    } else {
      size_t next = i;
      tx::next_cp(s, next);
      literal(s.substr(i, next - i));
      i = next;
    }
  }
  for (const Token& t : out) section.dated = section.dated || t.kind == Token::AmPm || t.kind == Token::Elapsed;
  return true;
}

// The sections of a code, split at ";" outside quotes, escapes and brackets.
std::vector<std::string_view> split_sections(std::string_view code) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const size_t close = code.find('"', i + 1);
      i = close == std::string_view::npos ? code.size() : close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      const size_t close = code.find(']', i);
      i = close == std::string_view::npos ? code.size() : close;
    } else if (c == ';') {
      sections.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(code.substr(std::min(start, code.size())));
  return sections;
}

// ---------------------------------------------------------------- numbers

// The decimal digits of a non-negative value rounded, half away from zero, to
// `decimals` places, as the spreadsheet rounds what it shows: its 15
// significant digits first. The integer digits have no leading zeros ("" for
// none); the fraction has `decimals` digits.
void decimal_digits(double value, int decimals, std::string& whole, std::string& fraction) {
  whole.clear();
  fraction.assign(static_cast<size_t>(decimals), '0');
  if (!(value > 0) || !std::isfinite(value)) return;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  std::string digits;
  const char* p = buffer;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  // The digits before the decimal point: none or more than the 15.
  int point = std::atoi(p + 1) + 1;
  if (point < 0) {
    digits.insert(0, static_cast<size_t>(-point), '0');
    point = 0;
  }
  if (static_cast<size_t>(point) > digits.size()) digits.resize(static_cast<size_t>(point), '0');
  const size_t kept = static_cast<size_t>(point + decimals);
  bool up = false;
  if (kept < digits.size()) {
    up = digits[kept] >= '5';
    digits.resize(kept);
  } else {
    digits.resize(kept, '0');
  }
  if (up) {
    size_t at = kept;
    while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
    if (at == 0) {
      digits.insert(digits.begin(), '1');
      ++point;
    } else {
      ++digits[at - 1];
    }
  }
  whole = digits.substr(0, static_cast<size_t>(point));
  fraction = digits.substr(static_cast<size_t>(point));
  const size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "" : whole.substr(first);
}

std::string padded(long long n, int width) {
  std::string digits = std::to_string(n);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return digits;
}

// A non-negative number in the General format: at most eleven characters,
// scientific from 1E+11 up and below 1E-09.
std::string general(double value) {
  if (value == 0) return "0";
  std::string whole, fraction;
  if (value >= 1e11 || value < 1e-9) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.5e", value);  // "1.23457e+11"
    const std::string text = buffer;
    const size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
    const int exponent = std::atoi(text.c_str() + e + 1);
    return mantissa + (exponent < 0 ? "E-" : "E+") + padded(std::abs(exponent), 2);
  }
  decimal_digits(value, 0, whole, fraction);
  const int decimals = whole.empty() ? 9 : std::max(0, 10 - static_cast<int>(whole.size()));
  decimal_digits(value, decimals, whole, fraction);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
}

const char* empty_place(char letter) { return letter == '0' ? "0" : letter == '?' ? " " : ""; }

// The integer digits put into the placeholders of `part` (and the literals
// between them), right to left: the leftmost placeholder takes all the
// digits left; a placeholder without a digit shows "0" for 0, a blank for ?,
// nothing for #.
std::string fill_whole(const std::vector<const Token*>& part, std::string digits) {
  size_t placeholders = 0;
  for (const Token* t : part) placeholders += t->kind == Token::Digit;
  if (placeholders == 0) {
    std::string out;
    for (const Token* t : part) out += t->text;
    return out;
  }
  std::string out;
  for (size_t k = part.size(); k-- > 0;) {
    const Token& t = *part[k];
    if (t.kind != Token::Digit) {
      out.insert(0, t.text);
    } else if (--placeholders == 0) {
      out.insert(0, digits.empty() ? std::string(empty_place(t.letter)) : digits);
      digits.clear();
    } else if (!digits.empty()) {
      out.insert(out.begin(), digits.back());
      digits.pop_back();
    } else {
      out.insert(0, empty_place(t.letter));
    }
  }
  return out;
}

// The fraction's digits put into the placeholders after the point, left to
// right; zeros at its end show nothing for #, a blank for ?.
std::string fill_fraction(const std::vector<const Token*>& part, const std::string& digits) {
  std::string letters;
  for (const Token* t : part)
    if (t->kind == Token::Digit) letters += t->letter;
  size_t significant = letters.size();
  while (significant > 0 && digits[significant - 1] == '0' && letters[significant - 1] != '0') --significant;
  std::string out;
  size_t d = 0;
  for (const Token* t : part) {
    if (t->kind != Token::Digit) {
      out += t->text;
    } else {
      if (d < significant)
        out += digits[d];
      else if (t->letter == '?')
        out += ' ';
      ++d;
    }
  }
  return out;
}

// 1234567 as "1,234,567".
std::string grouped(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The parts of a number section: the tokens of the integer part, of the
// fraction and after the exponent; thousands grouping, scaling and percent.
struct NumberShape {
  std::vector<const Token*> whole, fraction, after_exponent;
  const Token* exponent = nullptr;
  bool point = false, grouping = false;
  int scale = 0, percent = 0, decimals = 0;
};

std::optional<NumberShape> number_shape(const std::vector<Token>& tokens) {
  static const Token kPercent{Token::Literal, "%"};
  static const Token kComma{Token::Literal, ","};
  NumberShape n;
  auto digit_at = [&tokens](size_t at) { return at < tokens.size() && tokens[at].kind == Token::Digit; };
  auto part = [&n]() -> std::vector<const Token*>& {
    return n.exponent ? n.after_exponent : n.point ? n.fraction : n.whole;
  };
  for (size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    switch (t.kind) {
      case Token::Point:
        if (n.point || n.exponent) return std::nullopt;
        n.point = true;
        break;
      case Token::Comma:
        // Between two placeholders: thousands; after the last one: each divides by 1,000.
        if (k > 0 && digit_at(k - 1) && digit_at(k + 1) && !n.point && !n.exponent)
          n.grouping = true;
        else if (k > 0 && (digit_at(k - 1) || tokens[k - 1].kind == Token::Comma) && !digit_at(k + 1))
          ++n.scale;
        else
          part().push_back(&kComma);
        break;
      case Token::Percent:
        ++n.percent;
        part().push_back(&kPercent);
        break;
      case Token::Literal:
        // A "/" beside a placeholder makes a fraction, which is not rendered.
        if (t.text.find('/') != std::string::npos && ((k > 0 && digit_at(k - 1)) || digit_at(k + 1)))
          return std::nullopt;
        part().push_back(&t);
        break;
      case Token::Digit:
        if (n.exponent) return std::nullopt;
        part().push_back(&t);
        n.decimals += n.point;
        break;
      case Token::Exp:
        if (n.exponent) return std::nullopt;
        n.exponent = &t;
        break;
      case Token::Text: break;
      default: return std::nullopt;
    }
  }
  return n;
}

// The exponent of scientific notation for a value, and the value divided by
// its power of ten: as many integer digits as the placeholders before the
// point, or, when they begin with #, an exponent that is a multiple of
// their number (##0.0E+0 is engineering notation).
int scientific(double& value, const NumberShape& n) {
  if (!(value > 0)) return 0;
  int width = 0;
  for (const Token* t : n.whole) width += t->kind == Token::Digit;
  width = std::max(width, 1);
  const bool engineering = width > 1 && n.whole.front()->kind == Token::Digit && n.whole.front()->letter == '#';
  auto align = [&](int e) {
    return engineering ? static_cast<int>(std::floor(static_cast<double>(e) / width)) * width : e - (width - 1);
  };
  // Divided by 10^e in two steps: 10^e alone is out of a double's range for
  // the smallest and largest values.
  auto scaled = [value](int e) { return value / std::pow(10.0, e / 2) / std::pow(10.0, e - e / 2); };
  int exponent = align(static_cast<int>(std::floor(std::log10(value))));
  std::string w, f;
  decimal_digits(scaled(exponent), n.decimals, w, f);
  if (static_cast<int>(w.size()) > width) exponent = align(exponent + width);
  value = scaled(exponent);
  return exponent;
}

// A number section (no date in it) for a value from 0 on.
std::optional<std::string> number_section(double value, const Section& section) {
  for (const Token& t : section.tokens)
    if (t.kind == Token::General) {  // General stands for the whole number where it stands
      std::string out;
      for (const Token& u : section.tokens)
        out += u.kind == Token::General ? general(value) : u.kind == Token::Literal ? u.text : "";
      return out;
    }
  const std::optional<NumberShape> shape = number_shape(section.tokens);
  if (!shape) return std::nullopt;
  const NumberShape& n = *shape;
  for (int k = 0; k < n.percent; ++k) value *= 100;
  for (int k = 0; k < n.scale; ++k) value /= 1000;
  const int exponent = n.exponent ? scientific(value, n) : 0;
  std::string whole, fraction;
  decimal_digits(value, n.decimals, whole, fraction);
  std::string out;
  if (n.grouping) {
    // Zeros the placeholders call for are grouped with the digits; literals
    // may stand before and after the placeholders, not among them.
    size_t first = n.whole.size(), last = 0, forced = 0, placeholders = 0;
    for (size_t k = 0; k < n.whole.size(); ++k)
      if (n.whole[k]->kind == Token::Digit) first = std::min(first, k), last = k;
    bool zero_seen = false;
    for (size_t k = first; k <= last; ++k) {
      const Token* t = n.whole[k];
      if (t->kind != Token::Digit) return std::nullopt;
      zero_seen = zero_seen || t->letter == '0';
      forced += zero_seen;
      ++placeholders;
    }
    for (size_t k = 0; k < first; ++k) out += n.whole[k]->text;
    if (whole.size() < forced) whole.insert(0, forced - whole.size(), '0');
    for (size_t k = whole.size(); k < placeholders; ++k)
      if (n.whole[last - k]->letter == '?') out += ' ';
    out += grouped(whole);
    for (size_t k = last + 1; k < n.whole.size(); ++k) out += n.whole[k]->text;
  } else {
    out = fill_whole(n.whole, whole);
  }
  if (n.point) out += "." + fill_fraction(n.fraction, fraction);
  if (n.exponent) {
    out += exponent < 0 ? "E-" : n.exponent->letter == '+' ? "E+" : "E";
    out += padded(std::abs(exponent), std::max(n.exponent->count, 1));
    for (const Token* t : n.after_exponent) out += t->text;
  }
  return out;
}

// ---------------------------------------------------------------- dates and times

// Days from 1970-01-01 of a date of the Gregorian calendar, and back.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct Civil {
  long long year;
  unsigned month, day;
};

Civil civil_from_days(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<long long>(yoe) + era * 400 + (m <= 2), m, d};
}

// The date of a day number, and its weekday (0 Sunday).
Civil serial_date(long long day, DateSystem system, int& weekday) {
  if (system == DateSystem::Y1904) {
    weekday = static_cast<int>((day + 5) % 7);
    return civil_from_days(days_from_civil(1904, 1, 1) + day);
  }
  weekday = static_cast<int>((day + 6) % 7);
  if (day == 0) return {1900, 1, 0};
  if (day == 60) return {1900, 2, 29};  // the day the spreadsheet counts in 1900
  return civil_from_days(days_from_civil(1899, 12, day < 60 ? 31 : 30) + day);
}

// The Japanese era of a date (g: its letter, name; e: its year).
struct Era {
  long long first;  // its first day, from 1970-01-01
  int first_year;
  const char *letter, *one, *name;
};

const Era* era_of(const Civil& c) {
  static const Era kEras[] = {
      {days_from_civil(2019, 5, 1), 2019, "R", "令", "令和"},   {days_from_civil(1989, 1, 8), 1989, "H", "平", "平成"},
      {days_from_civil(1926, 12, 25), 1926, "S", "昭", "昭和"}, {days_from_civil(1912, 7, 30), 1912, "T", "大", "大正"},
      {days_from_civil(1868, 1, 1), 1868, "M", "明", "明治"},
  };
  const long long day = days_from_civil(c.year, c.month, std::max(c.day, 1u));
  for (const Era& e : kEras)
    if (day >= e.first) return &e;
  return nullptr;
}

// Marks the minutes ("m" right after an hour or right before a second) and
// turns ".0" after the seconds into fractions of a second; the most digits
// of a second shown.
int resolve_time_tokens(std::vector<Token>& tokens) {
  int subsecond = 0;
  auto is = [&tokens](size_t at, char letter) {
    return at < tokens.size() && (tokens[at].kind == Token::Date || tokens[at].kind == Token::Elapsed) &&
           tokens[at].letter == letter;
  };
  for (size_t k = 0; k < tokens.size(); ++k) {
    Token& t = tokens[k];
    if (t.kind == Token::Point && k + 1 < tokens.size() && tokens[k + 1].kind == Token::Digit &&
        tokens[k + 1].letter == '0') {
      size_t j = k + 1;
      while (j < tokens.size() && tokens[j].kind == Token::Digit && tokens[j].letter == '0') ++j;
      const int n = std::min(static_cast<int>(j - k - 1), 3);
      tokens.erase(tokens.begin() + static_cast<long>(k) + 1, tokens.begin() + static_cast<long>(j));
      tokens[k] = {Token::SubSecond, "", 0, n};
      subsecond = std::max(subsecond, n);
      continue;
    }
    if (t.kind != Token::Date || t.letter != 'm' || t.count > 2) continue;
    size_t before = k, after = k + 1;
    while (before > 0 && tokens[before - 1].kind == Token::Literal) --before;
    while (after < tokens.size() && tokens[after].kind == Token::Literal) ++after;
    if ((before > 0 && is(before - 1, 'h')) || is(after, 's')) t.letter = 'M';
  }
  return subsecond;
}

// The moment a day number stands for, rounded to the fraction of a second shown.
struct Moment {
  long long seconds_total, part;  // seconds from day 0, and the fraction's digits
  Civil date;
  int weekday;
  long long hour, minute, second;
};

// One date or time token of a section as shown.
std::optional<std::string> date_token(const Token& t, const Moment& m, bool twelve) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kDaysJa[] = {"日", "月", "火", "水", "木", "金", "土"};
  const int n = t.count;
  const std::string month = kMonths[m.date.month - 1], weekday = kDays[m.weekday];
  switch (t.letter) {
    case 'y': return n <= 2 ? padded(m.date.year % 100, 2) : std::to_string(m.date.year);
    case 'm':
      if (n <= 2) return padded(m.date.month, n);
      return n == 3 ? month.substr(0, 3) : n == 5 ? month.substr(0, 1) : month;
    case 'M': return padded(m.minute, std::min(n, 2));
    case 'd':
      if (n <= 2) return padded(m.date.day, n);
      return n == 3 ? weekday.substr(0, 3) : weekday;
    case 'a': return std::string(kDaysJa[m.weekday]) + (n >= 4 ? "曜日" : "");
    case 'h': return padded(twelve ? (m.hour % 12 == 0 ? 12 : m.hour % 12) : m.hour, std::min(n, 2));
    case 's': return padded(m.second, std::min(n, 2));
    case 'g':
    case 'e': {
      const Era* era = era_of(m.date);
      if (!era) return std::nullopt;
      if (t.letter == 'e') return padded(m.date.year - era->first_year + 1, std::min(n, 2));
      return n == 1 ? era->letter : n == 2 ? era->one : era->name;
    }
    default: return std::nullopt;
  }
}

// A date and time section for a value from 0 on.
std::optional<std::string> date_section(double value, const Section& section, DateSystem system) {
  const std::vector<Token>& tokens = section.tokens;
  const int subsecond = section.subsecond;
  if (value >= 2958466) return std::nullopt;  // after 9999-12-31
  long long per_second = 1;
  for (int k = 0; k < subsecond; ++k) per_second *= 10;
  const long long units = static_cast<long long>(std::floor(value * 86400.0 * static_cast<double>(per_second) + 0.5));
  Moment m{};
  m.seconds_total = units / per_second;
  m.part = units % per_second;
  const long long day = m.seconds_total / 86400, of_day = m.seconds_total % 86400;
  m.date = serial_date(day, system, m.weekday);
  if (m.date.year > 9999) return std::nullopt;
  m.hour = of_day / 3600;
  m.minute = of_day / 60 % 60;
  m.second = of_day % 60;
  bool twelve = false;
  for (const Token& t : tokens) twelve = twelve || t.kind == Token::AmPm;
  std::string out;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Token::Literal: out += t.text; break;
      case Token::Comma: out += ','; break;
      case Token::Point: out += '.'; break;
      case Token::Percent: out += '%'; break;
      case Token::Digit: out += empty_place(t.letter); break;
      case Token::Text: break;
      case Token::AmPm: {
        const bool pm = m.hour >= 12;
        const std::string shown = t.text.size() == 3 ? (pm ? "P" : "A") : (pm ? "PM" : "AM");
        out += t.text[0] == 'a' ? tx::lower(shown) : shown;
        break;
      }
      case Token::SubSecond: out += "." + padded(m.part, subsecond).substr(0, static_cast<size_t>(t.count)); break;
      case Token::Elapsed: {
        const long long s = m.seconds_total;
        out += padded(t.letter == 'h' ? s / 3600 : t.letter == 'm' ? s / 60 : s, t.count);
        break;
      }
      case Token::Date: {
        const auto shown = date_token(t, m, twelve);
        if (!shown) return std::nullopt;
        out += *shown;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace

struct Format::Sections {
  std::vector<Section> sections;
};

Format::Format(std::string_view code) {
  const std::vector<std::string_view> parts = split_sections(code);
  if (parts.size() > 4) return;
  auto read = std::make_shared<Sections>();
  read->sections.resize(parts.size());
  for (size_t k = 0; k < parts.size(); ++k) {
    Section& section = read->sections[k];
    if (!tokenize(parts[k], section)) return;
    if (section.dated) section.subsecond = resolve_time_tokens(section.tokens);
  }
  sections_ = std::move(read);
}

std::optional<std::string> Format::render(double value, DateSystem system) const {
  if (!sections_ || !std::isfinite(value)) return std::nullopt;
  const std::vector<Section>& sections = sections_->sections;
  // The section of the value's sign: a negative value shown through the
  // first section has its "-" in front, unless it shows as zero.
  size_t chosen = 0;
  if (value < 0 && sections.size() >= 2)
    chosen = 1;
  else if (value == 0 && sections.size() >= 3)
    chosen = 2;
  const Section& section = sections[chosen];
  if (section.dated) {
    if (value < 0) return std::nullopt;
    return date_section(value, section, system);
  }
  auto shown = number_section(std::fabs(value), section);
  if (shown && value < 0 && chosen == 0 && shown->find_first_of("123456789") != std::string::npos)
    shown->insert(0, "-");
  return shown;
}

std::optional<std::string> render(double value, std::string_view code, DateSystem system) {
  return Format(code).render(value, system);
}

}  // namespace core::numfmt
