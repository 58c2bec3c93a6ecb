#include "core/subtitle_read.hpp"

#include <algorithm>
#include <cstring>

#include "core/text.hpp"

namespace core::subs {

namespace tx = core::text;

namespace {

bool is_zero_width(char32_t c) { return (c >= 0x200B && c <= 0x200D) || c == 0xFEFF; }
// White space as str.isspace, and the zero-width characters, which stand
// invisibly around numbers and times in files that went through an editor.
bool is_gap(char32_t c) { return tx::is_space(c) || is_zero_width(c); }

bool ascii_gap(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0d) || (b >= 0x1c && b <= 0x1f); }

// The line without gaps at either end (an ASCII fast path first).
std::string_view strip_gaps(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && ascii_gap(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && ascii_gap(static_cast<unsigned char>(s[e - 1]))) --e;
  s = s.substr(b, e - b);
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80))
    return s;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    if (!is_gap(tx::next_cp(s, j))) break;
    i = j;
  }
  s.remove_prefix(i);
  size_t end = s.size();
  while (end > 0) {
    size_t j = tx::prev_cp_start(s, end);
    size_t k = j;
    if (!is_gap(tx::next_cp(s, k))) break;
    end = j;
  }
  return s.substr(0, end);
}

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// A blank inside a line: white space other than line ends (the lines are cut already).
bool is_inline_blank(char32_t c) { return tx::is_space(c) || is_zero_width(c); }

// Characters an arrow is made of.
bool arrow_char(char32_t c) {
  switch (c) {
    case '-':
    case '=':
    case '~':
    case '>':
    case 0x2212:  // minus
    case 0x301C:  // wave dash
    case 0xFF0D:  // full-width hyphen-minus
    case 0xFF1D:  // full-width equals
    case 0xFF1E:  // full-width greater-than
    case 0xFF5E:  // full-width tilde
    case 0x2192:  // rightwards arrow
    case 0x21D2:  // rightwards double arrow
    case 0x27F6:
    case 0x27F9:
    case 0x2794:
    case 0x279C:
    case 0x27A1: return true;
    default: return c >= 0x2010 && c <= 0x2015;  // hyphens and dashes
  }
}

// The digit value of a decimal digit of any script, or -1.
int digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c < 0x80) return -1;
  return tx::decimal_value(c);
}

// Marks a time is made of besides digits.
bool clock_mark(char32_t c) {
  return c == ':' || c == '.' || c == ',' || c == 0xFF1A || c == 0xFF0E || c == 0xFF0C || c == 0x3002 || c == 0x3001;
}
bool colon_mark(char32_t c) { return c == ':' || c == 0xFF1A; }

// A word that stands where a time stands, readable or not: it starts with a
// digit (or a sign and a digit) and ends with one, holds three digits or
// more, and two colons, or a colon and a fraction mark after it; besides
// digits and marks it holds at most two other characters ("00:00:0l,000").
// A clock time in text ("10:00") is none.
bool time_shaped(std::string_view word) {
  if (word.empty() || word.size() > 40) return false;
  size_t digits = 0, colons = 0, other = 0;
  bool fraction = false, first = true;
  char32_t last = 0;
  for (size_t i = 0; i < word.size();) {
    char32_t c = tx::next_cp(word, i);
    const bool sign = c == '-' || c == '+' || c == 0x2212;
    if (!first && is_inline_blank(c)) continue;  // a pasted time's blanks ("00 : 00 : 01")
    if (first && !sign && digit_value(c) < 0) return false;
    if (digit_value(c) >= 0) {
      ++digits;
    } else if (colon_mark(c)) {
      ++colons;
    } else if (clock_mark(c)) {
      fraction = fraction || colons > 0;
    } else if (!(first && sign)) {
      ++other;
    }
    first = false;
    last = c;
  }
  return digit_value(last) >= 0 && digits >= 3 && (colons >= 2 || (colons == 1 && fraction)) && other <= 2;
}

}  // namespace

// ------------------------------------------------------------------ tokens

bool blank_line(std::string_view line) { return strip_gaps(line).empty(); }

namespace {
bool opens_with_word(std::string_view line, std::string_view word) {
  if (line.substr(0, word.size()) != word) return false;
  return line.size() == word.size() || is_blank_or_tab(line[word.size()]);
}
}  // namespace

bool vtt_header_line(std::string_view line) { return opens_with_word(strip_gaps(line), "WEBVTT"); }

bool vtt_block_line(std::string_view line) {
  std::string_view s = strip_gaps(line);
  return opens_with_word(s, "NOTE") || opens_with_word(s, "STYLE") || opens_with_word(s, "REGION");
}

bool arrow_accepted(ArrowKind kind, Tolerance tolerance) {
  switch (tolerance) {
    case Tolerance::Strict: return kind == ArrowKind::Canonical;
    case Tolerance::Upload: return kind != ArrowKind::Translated;
    case Tolerance::Paste: return true;
  }
  return false;
}

namespace {

// The arrow whose first character is at `pos`: the run of arrow characters
// from there (with blanks inside it, as in a broken "- ->"), classified.
std::optional<Arrow> arrow_at(std::string_view line, size_t pos) {
  std::string run;  // the run's characters without the blanks inside it
  bool blanks_inside = false;
  size_t i = pos, end = pos;
  while (i < line.size()) {
    size_t j = i;
    char32_t c = tx::next_cp(line, j);
    if (arrow_char(c)) {
      tx::append_utf8(run, c);
      i = end = j;
      continue;
    }
    if (!run.empty() && is_inline_blank(c)) {
      // Blanks inside the run count only when another arrow character follows.
      size_t k = j;
      while (k < line.size()) {
        size_t m = k;
        char32_t d = tx::next_cp(line, m);
        if (!is_inline_blank(d)) break;
        k = m;
      }
      size_t m = k;
      if (k < line.size() && arrow_char(tx::next_cp(line, m))) {
        blanks_inside = true;
        i = k;
        continue;
      }
    }
    break;
  }
  if (run.empty()) return std::nullopt;
  Arrow a;
  a.pos = pos;
  a.len = end - pos;
  if (run == "-->" && !blanks_inside)
    a.kind = ArrowKind::Canonical;
  else if (!blanks_inside && (run == "\u2013>" || run == "\u2014>" || run == "\u2014"))
    a.kind = ArrowKind::WordProcessor;
  else
    a.kind = ArrowKind::Translated;
  return a;
}

}  // namespace

std::optional<Arrow> find_arrow(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    size_t j = i;
    char32_t c = tx::next_cp(line, j);
    if (arrow_char(c)) return arrow_at(line, i);
    i = j;
  }
  return std::nullopt;
}

namespace {

// Fields of a clock text in ASCII: the digits of each field and the mark
// after it.
struct Fields {
  std::string field[4];
  char mark[4] = {0, 0, 0, 0};  // the mark after each field (0 after the last)
  int count = 0;
  bool sign = false;
  bool other = false;  // a character that belongs in no time
};

// Splits a time into its digit fields. Paste reads full-width marks, "。" and
// "、", and passes over blanks; the other tolerances read ":" "." "," only.
Fields clock_fields(std::string_view text, Tolerance tolerance) {
  Fields f;
  const bool loose = tolerance == Tolerance::Paste;
  size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    char32_t c = tx::next_cp(text, i);
    if (first && (c == '-' || c == '+' || c == 0x2212 || c == 0xFF0D)) {
      f.sign = true;
      first = false;
      continue;
    }
    first = false;
    int d = digit_value(c);
    if (d >= 0) {
      if (d != static_cast<int>(c - '0') && tolerance == Tolerance::Strict) {
        f.other = true;
        return f;
      }
      if (f.count == 0) f.count = 1;
      if (f.count > 4) {
        f.other = true;
        return f;
      }
      f.field[f.count - 1].push_back(static_cast<char>('0' + d));
      continue;
    }
    if (loose && is_inline_blank(c)) continue;
    char m = 0;
    if (c == ':' || (loose && c == 0xFF1A))
      m = ':';
    else if (c == '.' || (loose && (c == 0xFF0E || c == 0x3002)))
      m = '.';
    else if (c == ',' || (loose && (c == 0xFF0C || c == 0x3001)))
      m = ',';
    if (m == 0 || f.count == 0 || f.field[f.count - 1].empty() || f.count == 4) {
      f.other = true;
      return f;
    }
    f.mark[f.count - 1] = m;
    ++f.count;
  }
  if (f.count > 0 && f.field[f.count - 1].empty()) f.other = true;
  return f;
}

}  // namespace

ClockRead read_clock(std::string_view text, Format format, Tolerance tolerance) {
  ClockRead r;
  Fields f = clock_fields(text, tolerance);
  if (f.other || f.count < 2) {
    r.problem = TimeProblem::Form;
    return r;
  }
  if (f.sign) {
    r.problem = TimeProblem::Negative;
    return r;
  }
  // The fields: [hours:]minutes:seconds[<sep>fraction].
  std::string hours, minutes, seconds, fraction;
  char sep = 0;
  int colons = 0;
  for (int k = 0; k + 1 < f.count; ++k) colons += f.mark[k] == ':';
  const char last_mark = f.count >= 2 ? f.mark[f.count - 2] : 0;
  const bool has_fraction = last_mark == '.' || last_mark == ',';
  const int clock_fields_n = has_fraction ? f.count - 1 : f.count;
  if (colons != clock_fields_n - 1 || (clock_fields_n != 2 && clock_fields_n != 3)) {
    r.problem = TimeProblem::Form;
    return r;
  }
  if (clock_fields_n == 3) hours = f.field[0];
  minutes = f.field[clock_fields_n - 2];
  seconds = f.field[clock_fields_n - 1];
  if (has_fraction) {
    fraction = f.field[f.count - 1];
    sep = last_mark;
  }
  if (tolerance == Tolerance::Paste && !has_fraction && clock_fields_n == 3 && seconds.size() == 5) {
    // The mark before the milliseconds was lost: "00:00:01000".
    fraction = seconds.substr(2);
    seconds.resize(2);
    sep = format == Format::Srt ? ',' : '.';
  }
  const bool strict = tolerance == Tolerance::Strict;
  bool ok = minutes.size() >= 1 && minutes.size() <= 2 && seconds.size() >= 1 && seconds.size() <= 2;
  if (strict) {
    const char want = format == Format::Srt ? ',' : '.';
    ok = ok && minutes.size() == 2 && seconds.size() == 2 && fraction.size() == 3 && sep == want &&
         (format == Format::Vtt || hours.size() >= 2);
  } else {
    ok = ok && fraction.size() <= 3 && (!fraction.empty() || !hours.empty());
    if (fraction.empty() && has_fraction) ok = false;
  }
  if (!ok) {
    r.problem = TimeProblem::Form;
    return r;
  }
  // Hours beyond nine digits are no subtitle time (and would not fit).
  size_t lead = hours.find_first_not_of('0');
  if (lead != std::string::npos && hours.size() - lead > 9) {
    r.problem = TimeProblem::TooLarge;
    return r;
  }
  long long h = 0;
  for (char c : hours) h = h * 10 + (c - '0');
  long long mi = 0, se = 0;
  for (char c : minutes) mi = mi * 10 + (c - '0');
  for (char c : seconds) se = se * 10 + (c - '0');
  if (mi > 59 || se > 59) {
    r.problem = TimeProblem::Range;
    return r;
  }
  std::string frac = fraction;
  frac.resize(3, '0');  // a decimal fraction: ",5" is 500 ms
  long long ms = (frac[0] - '0') * 100 + (frac[1] - '0') * 10 + (frac[2] - '0');
  r.ms = ((h * 60 + mi) * 60 + se) * 1000 + ms;
  return r;
}

bool is_cue_settings(std::string_view rest, Format format, Tolerance tolerance) {
  rest = strip_gaps(rest);
  if (rest.empty()) return true;
  if (format == Format::Srt && tolerance != Tolerance::Upload) return false;
  auto number = [](std::string_view v) {
    size_t i = 0;
    if (i < v.size() && v[i] == '-') ++i;
    size_t d = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    if (i == d) return false;
    if (i < v.size() && v[i] == '.') {
      size_t f = ++i;
      while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
      if (i == f) return false;
    }
    return i == v.size();
  };
  auto percent = [&](std::string_view v) { return !v.empty() && v.back() == '%' && number(v.substr(0, v.size() - 1)); };
  auto one_of = [](std::string_view v, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (v == w) return true;
    return false;
  };
  auto with_align = [&](std::string_view v, auto&& head, std::initializer_list<std::string_view> aligns) {
    size_t comma = v.find(',');
    if (comma == std::string_view::npos) return head(v);
    return head(v.substr(0, comma)) && one_of(v.substr(comma + 1), aligns);
  };
  auto setting = [&](std::string_view word) {
    size_t colon = word.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == word.size()) return false;
    std::string_view name = word.substr(0, colon), value = word.substr(colon + 1);
    if (name == "vertical") return one_of(value, {"rl", "lr"});
    if (name == "line")
      return with_align(value, [&](std::string_view v) { return number(v) || percent(v); }, {"start", "center", "end"});
    if (name == "position")
      return with_align(value, percent, {"line-left", "center", "line-right", "auto"}) || value == "auto";
    if (name == "size") return percent(value);
    if (name == "align") return one_of(value, {"start", "center", "middle", "end", "left", "right"});
    if (name == "region") return value.find("-->") == std::string_view::npos;
    if (format == Format::Srt && (name == "X1" || name == "X2" || name == "Y1" || name == "Y2")) {
      for (char c : value)
        if (c < '0' || c > '9') return false;
      return true;
    }
    return false;
  };
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_blank_or_tab(rest[i])) ++i;
    size_t b = i;
    while (i < rest.size() && !is_blank_or_tab(rest[i])) ++i;
    if (b < i && !setting(rest.substr(b, i - b))) return false;
  }
  return true;
}

namespace {

// The extent of a time after `pos`: digits and time marks (Paste: with
// blanks between them), from a digit (or a sign) on. Returns the end.
size_t clock_extent(std::string_view s, size_t pos, bool loose) {
  size_t i = pos, end = pos;
  bool any = false;
  int colons = 0, run = 0;  // colons so far; digits since the last mark
  bool fraction = false;    // a mark after the last colon
  {
    size_t j = i;
    char32_t c = j < s.size() ? tx::next_cp(s, j) : 0;
    if (c == '-' || c == '+' || c == 0x2212) i = j;
  }
  while (i < s.size()) {
    size_t j = i;
    char32_t c = tx::next_cp(s, j);
    if (digit_value(c) >= 0) {
      any = true;
      ++run;
      i = end = j;
      continue;
    }
    if (any && clock_mark(c)) {
      // Nothing of a time follows its fraction, nor a third colon.
      if (fraction || (colon_mark(c) && colons == 2)) break;
      colons += colon_mark(c);
      fraction = !colon_mark(c) && colons > 0;
      run = 0;
      i = j;
      continue;
    }
    if (loose && any && is_inline_blank(c) && !(fraction && run > 0)) {
      // Blanks count only between a digit and a mark, or a mark and a digit.
      size_t k = j;
      while (k < s.size()) {
        size_t m = k;
        if (!is_inline_blank(tx::next_cp(s, m))) break;
        k = m;
      }
      size_t m = k;
      char32_t d = k < s.size() ? tx::next_cp(s, m) : 0;
      size_t back = tx::prev_cp_start(s, i);
      size_t bb = back;
      char32_t before = tx::next_cp(s, bb);
      if ((clock_mark(d) && digit_value(before) >= 0) || (digit_value(d) >= 0 && clock_mark(before))) {
        i = k;
        continue;
      }
      // The mark before the milliseconds lost, a blank in its place
      // ("00:00:02 500"): two colons, two digits of seconds, then three
      // digits and nothing more of a time.
      if (colons == 2 && !fraction && run == 2 && digit_value(d) >= 0) {
        size_t e = k, digits = 0;
        while (e < s.size()) {
          size_t f = e;
          if (digit_value(tx::next_cp(s, f)) < 0) break;
          e = f;
          ++digits;
        }
        size_t f = e;
        if (digits == 3 && (e >= s.size() || !clock_mark(tx::next_cp(s, f)))) {
          i = end = e;
          break;
        }
      }
    }
    break;
  }
  return any ? end : pos;
}

// The word that starts at `pos`: up to a blank, or (for the start time) up
// to an arrow character.
size_t word_extent(std::string_view s, size_t pos, bool stop_at_arrow) {
  size_t i = pos;
  bool first = true;
  while (i < s.size()) {
    size_t j = i;
    char32_t c = tx::next_cp(s, j);
    if (is_inline_blank(c)) break;
    if (stop_at_arrow && !first && arrow_char(c)) break;
    first = false;
    i = j;
  }
  return i;
}

size_t skip_inline_blanks(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t j = i;
    if (!is_inline_blank(tx::next_cp(s, j))) break;
    i = j;
  }
  return i;
}

}  // namespace

TimingRead read_timing(std::string_view line, Format format, Tolerance tolerance) {
  TimingRead r;
  // Every timing holds a colon on each side: most text lines are out at once.
  if (line.find(':') == std::string_view::npos && line.find("\xEF\xBC\x9A") == std::string_view::npos) return r;
  const bool loose = tolerance == Tolerance::Paste;
  size_t b = skip_inline_blanks(line, 0);
  // The start time: a word (Paste: a time with blanks inside it, or else a
  // word, as a garbled time stands), then the arrow.
  size_t start_end = loose ? clock_extent(line, b, true) : word_extent(line, b, true);
  if (loose) {
    size_t after = skip_inline_blanks(line, start_end);
    size_t j = after;
    if (start_end == b || after >= line.size() || !arrow_char(tx::next_cp(line, j)))
      start_end = word_extent(line, b, true);
  }
  if (start_end == b) return r;
  std::string_view start = line.substr(b, start_end - b);
  size_t a = skip_inline_blanks(line, start_end);
  if (a >= line.size()) return r;
  std::optional<Arrow> arrow;
  {
    size_t j = a;
    if (!arrow_char(tx::next_cp(line, j))) return r;
    arrow = arrow_at(line, a);
  }
  if (!arrow || !time_shaped(start)) return r;
  size_t e = skip_inline_blanks(line, arrow->pos + arrow->len);
  size_t end_end = loose ? clock_extent(line, e, true) : word_extent(line, e, false);
  if (loose && (end_end == e || !time_shaped(line.substr(e, end_end - e)))) end_end = word_extent(line, e, false);
  if (end_end == e) return r;
  std::string_view end = line.substr(e, end_end - e);
  if (!time_shaped(end)) return r;
  r.shaped = true;
  r.start_text = start;
  r.end_text = end;
  std::string_view rest = line.substr(end_end);
  std::string_view rest_stripped = strip_gaps(rest);
  if (!rest_stripped.empty()) {
    // A setting needs a blank before it; text may follow at once (Paste).
    const bool blank_before = !rest.empty() && rest.data() != rest_stripped.data();
    if (blank_before && is_cue_settings(rest_stripped, format, tolerance))
      r.settings = rest_stripped;
    else
      r.text = rest_stripped;
  }
  if (!arrow_accepted(arrow->kind, tolerance)) {
    r.problem = TimeProblem::Arrow;
    return r;
  }
  // Strict: the one blank on each side of the arrow that the writers put.
  if (tolerance == Tolerance::Strict &&
      (line.substr(start_end, arrow->pos - start_end) != " " ||
       line.substr(arrow->pos + arrow->len, e - arrow->pos - arrow->len) != " " || b != 0)) {
    r.problem = TimeProblem::Form;
    return r;
  }
  ClockRead s = read_clock(start, format, tolerance);
  ClockRead t = read_clock(end, format, tolerance);
  if (!s.ms || !t.ms) {
    r.problem = s.ms ? t.problem : s.problem;
    return r;
  }
  r.start_ms = s.ms;
  r.end_ms = t.ms;
  return r;
}

std::optional<std::string> cue_number(std::string_view line, Tolerance tolerance) {
  std::string_view s = tolerance == Tolerance::Strict ? line : strip_gaps(line);
  if (s.empty()) return std::nullopt;
  std::string digits;
  auto take_digits = [&](std::string_view t) {
    digits.clear();
    for (size_t i = 0; i < t.size();) {
      char32_t c = tx::next_cp(t, i);
      int d = digit_value(c);
      if (d < 0 || (tolerance == Tolerance::Strict && c >= 0x80)) return false;
      digits.push_back(static_cast<char>('0' + d));
    }
    return !digits.empty();
  };
  bool ok = take_digits(s);
  if (!ok && tolerance == Tolerance::Paste) {
    // "3.", "２．", "(3)", "（３）", "第3", "#3", "No. 3", "3:" as translations write them.
    std::string_view t = s;
    auto drop_prefix = [&](std::string_view p) {
      if (t.substr(0, p.size()) == p) {
        t.remove_prefix(p.size());
        t = strip_gaps(t);
        return true;
      }
      return false;
    };
    auto drop_suffix = [&](std::string_view p) {
      if (t.size() >= p.size() && t.substr(t.size() - p.size()) == p) {
        t.remove_suffix(p.size());
        t = strip_gaps(t);
        return true;
      }
      return false;
    };
    for (std::string_view p : {"\u7B2C", "#", "\uFF03", "\u2116", "No.", "no.", "NO.", "No", "No\uFF0E"})
      if (drop_prefix(p)) break;
    for (std::string_view p : {".", "\uFF0E", "\u3002", ":", "\uFF1A"})
      if (drop_suffix(p)) break;
    bool open = false;
    for (std::string_view p : {"(", "\uFF08", "[", "\uFF3B"})
      if (drop_prefix(p)) {
        open = true;
        break;
      }
    if (open) {
      bool closed = false;
      for (std::string_view p : {")", "\uFF09", "]", "\uFF3D"})
        if (drop_suffix(p)) {
          closed = true;
          break;
        }
      if (!closed) return std::nullopt;
    }
    ok = t.size() < s.size() && take_digits(t);
  }
  if (!ok) return std::nullopt;
  size_t lead = digits.find_first_not_of('0');
  return lead == std::string::npos ? std::string("0") : digits.substr(lead);
}

std::vector<std::pair<size_t, size_t>> line_spans(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> spans;
  size_t start = 0, i = 0;
  const size_t n = text.size();
  // The next "\r" at or after i (n when none): looked for again only once
  // passed, so a text without any costs one scan, not one per line.
  auto next_cr = [&](size_t from) {
    const void* cr = std::memchr(text.data() + from, '\r', n - from);
    return cr ? static_cast<size_t>(static_cast<const char*>(cr) - text.data()) : n;
  };
  size_t cr = next_cr(0);
  while (i < n) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      spans.emplace_back(start, i);
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      start = i;
      continue;
    }
    // Most of a subtitle line holds no line end: jump to the next one.
    if (cr < i) cr = next_cr(i);
    const void* nl = std::memchr(text.data() + i, '\n', cr - i);
    i = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) : cr;
  }
  if (start < n) spans.emplace_back(start, n);
  return spans;
}

// ------------------------------------------------------------------ reading

Reading read_cues(std::string_view text, Format format, Tolerance tolerance) {
  return read_cues(std::string(text), format, tolerance);
}

Reading read_cues(std::string&& text, Format format, Tolerance tolerance) {
  Reading r;
  r.format = format;
  r.source = std::move(text);
  r.spans = line_spans(r.source);
  if (!r.spans.empty() && tx::startswith(r.source, "\xEF\xBB\xBF") && tolerance != Tolerance::Strict) {
    r.bom = true;
    r.spans[0].first = 3;
  }
  const size_t n = r.spans.size();
  r.trace.assign(n, LineRole{});
  const bool vtt = format == Format::Vtt;

  // Whether each line is a timing line (looked at twice: a number line is
  // one above a timing line); a timing line is read again where its cue
  // begins, which keeps a large file's reading small.
  std::vector<char> timing(n);
  size_t timings = 0;
  for (size_t i = 0; i < n; ++i) {
    timing[i] = read_timing(r.line(i), format, tolerance).shaped;
    timings += timing[i];
  }
  r.cues.reserve(timings);

  enum class State { Start, Header, Between, Cue, Block };
  State state = State::Start;
  bool block_start = true;   // the line opens a block: first line, or after a blank line
  bool after_blank = false;  // a blank line since the current cue's last text
  uint32_t cue = kNoCue;
  auto close_cue = [&](size_t at) {
    if (cue != kNoCue) r.cues[cue].text_end = at;
    cue = kNoCue;
  };

  for (size_t i = 0; i < n; ++i) {
    const std::string_view line = r.line(i);
    LineRole& role = r.trace[i];
    if (i == 0 && vtt_header_line(line) && (vtt || tolerance != Tolerance::Strict)) {
      role.role = Role::Header;
      r.header = true;
      state = State::Header;
      block_start = false;
      continue;
    }
    const bool blank = blank_line(line);
    if (timing[i]) {
      close_cue(i);
      CueRead c;
      c.timing_line = i;
      c.first_line = i;
      if (i > 0 && (r.trace[i - 1].role == Role::Number || r.trace[i - 1].role == Role::Identifier)) {
        c.first_line = i - 1;
        r.trace[i - 1].cue = static_cast<uint32_t>(r.cues.size());
        if (r.trace[i - 1].role == Role::Number)
          c.number = *cue_number(r.line(i - 1), tolerance);
        else
          c.identifier = std::string(strip_gaps(r.line(i - 1)));
      }
      const TimingRead t = read_timing(line, format, tolerance);
      c.start_ms = t.start_ms;
      c.end_ms = t.end_ms;
      c.problem = t.problem;
      c.start_text = std::string(t.start_text);
      c.end_text = std::string(t.end_text);
      c.settings = std::string(t.settings);
      c.text = std::string(t.text);
      cue = static_cast<uint32_t>(r.cues.size());
      role.role = Role::Timing;
      role.cue = cue;
      role.mark = !t.start_ms ? Mark::Unreadable : !t.text.empty() ? Mark::TextOnTiming : Mark::None;
      r.cues.push_back(std::move(c));
      state = State::Cue;
      block_start = false;
      after_blank = false;
      continue;
    }
    if (blank) {
      role.role = Role::Blank;
      role.cue = cue;
      if (state == State::Header || state == State::Block) state = cue != kNoCue ? State::Cue : State::Between;
      block_start = true;
      after_blank = true;
      continue;
    }
    // A line right above a timing line: the next cue's number or identifier
    // (also right below the header, or in a block without a blank line after it).
    if (i + 1 < n && timing[i + 1]) {
      if (cue_number(line, tolerance)) {
        close_cue(i);
        role.role = Role::Number;
        state = State::Between;
        continue;
      }
      if (vtt && block_start && state != State::Block && !vtt_block_line(line) &&
          line.find("-->") == std::string_view::npos) {
        close_cue(i);
        role.role = Role::Identifier;
        state = State::Between;
        continue;
      }
    }
    if (state == State::Header) {
      role.role = Role::Header;
      continue;
    }
    if (state == State::Block) {
      role.role = Role::Block;
      continue;
    }
    if (vtt && block_start && vtt_block_line(line)) {
      close_cue(i);
      role.role = Role::Block;
      state = State::Block;
      block_start = false;
      continue;
    }
    block_start = false;
    if (cue != kNoCue) {
      role.role = Role::Text;
      role.cue = cue;
      role.mark = after_blank ? Mark::AfterBlank : Mark::None;
      std::string& t = r.cues[cue].text;
      if (!t.empty()) t.push_back('\n');
      t.append(line);
      continue;
    }
    role.role = Role::Stray;
  }
  close_cue(n);
  return r;
}

std::vector<size_t> part_starts(std::string_view text, Format format, Tolerance tolerance, size_t part_bytes) {
  std::vector<size_t> starts{0};
  constexpr size_t kWindow = 64 * 1024;  // the lines looked at for a cut at a time
  const bool vtt = format == Format::Vtt;
  size_t pos = std::max<size_t>(part_bytes, 1);
  while (pos < text.size()) {
    // From the start of the next line: a blank line, then a cue's first line.
    const size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) break;
    const size_t from = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    const std::string_view window = text.substr(from, kWindow);
    const std::vector<std::pair<size_t, size_t>> spans = line_spans(window);
    // The window's last line may go on past it.
    const size_t lines = from + window.size() >= text.size() || spans.empty() ? spans.size() : spans.size() - 1;
    auto line = [&](size_t j) { return window.substr(spans[j].first, spans[j].second - spans[j].first); };
    std::optional<size_t> cut;
    for (size_t j = 0; j + 1 < lines && !cut; ++j) {
      if (!blank_line(line(j))) continue;
      const std::string_view first = line(j + 1);
      if (read_timing(first, format, tolerance).shaped) {
        cut = from + spans[j + 1].first;
      } else if (j + 2 < lines && !blank_line(first) && read_timing(line(j + 2), format, tolerance).shaped) {
        // A number line, or a WebVTT identifier (a line the reader would not
        // take for the header at the start of a part).
        const bool opens = cue_number(first, tolerance) || (vtt && !vtt_block_line(first) && !vtt_header_line(first) &&
                                                            first.find("-->") == std::string_view::npos);
        if (opens) cut = from + spans[j + 1].first;
      }
    }
    if (cut) {
      starts.push_back(*cut);
      pos = *cut + std::max<size_t>(part_bytes, 1);
    } else {
      pos = from + window.size();
    }
  }
  return starts;
}

std::vector<std::string_view> cue_lines(const Reading& reading, size_t k) {
  const CueRead& c = reading.cues[k];
  std::vector<std::string_view> out;
  if (reading.trace[c.timing_line].mark == Mark::TextOnTiming) {
    size_t nl = c.text.find('\n');
    out.push_back(std::string_view(c.text).substr(0, nl));
  }
  for (size_t i = c.timing_line + 1; i < c.text_end; ++i) out.push_back(reading.line(i));
  return out;
}

namespace {

// How a timing line of the format is written, for the messages.
std::string_view timing_example(Format format) {
  return format == Format::Srt ? "00:00:01,000 --> 00:00:02,500" : "00:00:01.000 --> 00:00:02.500";
}

}  // namespace

std::string unreadable_timing_message(std::string_view source, size_t line, std::string_view timing,
                                      TimeProblem problem, Format format) {
  std::string shown(strip_gaps(timing));
  if (tx::cp_count(shown) > 80) {
    size_t i = 0;
    for (int k = 0; k < 80; ++k) tx::next_cp(shown, i);
    shown = shown.substr(0, i) + "\u2026";
  }
  struct Words {
    TimeProblem problem;
    const char *ja, *en;
  };
  static const Words words[] = {
      {TimeProblem::Range, "分か秒が60以上です", "minutes or seconds of 60 or more"},
      {TimeProblem::Negative, "負の時刻です", "a negative time"},
      {TimeProblem::TooLarge, "時間の桁が多すぎます", "hours too large"},
      {TimeProblem::Arrow, "矢印は「-->」で書いてください", "write the arrow as \"-->\""},
  };
  // A time in another form: how the format writes it.
  std::string ja = "時刻は " + std::string(timing_example(format)) + " の形で書いてください";
  std::string en = "write the times as " + std::string(timing_example(format));
  for (const Words& w : words)
    if (w.problem == problem) {
      ja = w.ja;
      en = w.en;
    }
  const std::string where_ja =
      (source.empty() ? "" : "「" + std::string(source) + "」の") + std::to_string(line) + "行目";
  const std::string where_en = (source.empty() ? "line " : std::string(source) + ", line ") + std::to_string(line);
  return where_ja + "のタイムスタンプ「" + shown + "」を読めません（" + ja + "）。(" + where_en +
         ": cannot read the timing \"" + shown + "\": " + en + ".)";
}

std::string no_cues_message(std::string_view source, Format format) {
  const std::string name(source);
  const std::string kind = format == Format::Srt ? "SRT" : "WebVTT";
  const std::string article = format == Format::Srt ? "an " : "a ";
  return (name.empty() ? "" : "「" + name + "」に") + "テキストのある字幕が見つかりません。" + kind + "の字幕（" +
         std::string(timing_example(format)) +
         " の形のタイムスタンプの行とテキスト）を含むファイルを選んでください。(" +
         (name.empty() ? "No" : name + ": no") + " subtitle cue with text found. Choose " + article + kind +
         " file whose cues have a timing line such as " + std::string(timing_example(format)) + " and text.)";
}

}  // namespace core::subs
