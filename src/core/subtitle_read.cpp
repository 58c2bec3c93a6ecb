#include "core/subtitle_read.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.hpp"

namespace core::subs {

namespace tx = core::text;

bool clock_mark(char32_t c) {
  return c == ':' || c == '.' || c == ',' || c == 0xFF1A || c == 0xFF0E || c == 0xFF0C || c == 0x3002 || c == 0x3001;
}

namespace {

// The character at s[i] (i moves past it), ASCII without a call: subtitle
// files are mostly ASCII.
inline char32_t next_char(std::string_view s, size_t& i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  return tx::next_cp(s, i);
}

bool is_zero_width(char32_t c) { return (c >= 0x200B && c <= 0x200D) || c == 0xFEFF; }
// White space as str.isspace, and the zero-width characters, which stand
// invisibly around numbers and times in files that went through an editor.
bool ascii_gap(unsigned char b) { return tx::is_ascii_space(b); }
bool is_gap(char32_t c) {
  return c < 0x80 ? ascii_gap(static_cast<unsigned char>(c)) : tx::is_space(c) || is_zero_width(c);
}

// The line without gaps at either end (an ASCII fast path first).
std::string_view strip_gaps(std::string_view s) {
  s = tx::strip_ascii_space(s);
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80))
    return s;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    if (!is_gap(next_char(s, j))) break;
    i = j;
  }
  s.remove_prefix(i);
  size_t end = s.size();
  while (end > 0) {
    size_t j = tx::prev_cp_start(s, end);
    size_t k = j;
    if (!is_gap(next_char(s, k))) break;
    end = j;
  }
  return s.substr(0, end);
}

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// A blank inside a line: white space other than line ends (the lines are cut already).
bool is_inline_blank(char32_t c) {
  if (c < 0x80) return tx::is_ascii_space(static_cast<unsigned char>(c));
  return tx::is_space(c) || is_zero_width(c);
}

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
    char32_t c = next_char(word, i);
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

bool blank_line(std::string_view line) {
  // Most lines start with a character that is no gap.
  if (!line.empty() && static_cast<unsigned char>(line[0]) < 0x80 && !ascii_gap(static_cast<unsigned char>(line[0])))
    return false;
  return strip_gaps(line).empty();
}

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
    char32_t c = next_char(line, j);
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
        char32_t d = next_char(line, m);
        if (!is_inline_blank(d)) break;
        k = m;
      }
      size_t m = k;
      if (k < line.size() && arrow_char(next_char(line, m))) {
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
    char32_t c = next_char(line, j);
    if (arrow_char(c)) return arrow_at(line, i);
    i = j;
  }
  return std::nullopt;
}

namespace {

// The digits of one field of a clock text: how many, how many from the first
// that is not zero on, the value of those (while they fit) and the first five.
struct Digits {
  uint32_t len = 0, significant = 0;
  long long value = 0;
  char head[5] = {0, 0, 0, 0, 0};
  void push(int d) {
    if (len < 5) head[len] = static_cast<char>(d);
    ++len;
    if (significant > 0 || d != 0) {
      if (++significant <= 18) value = value * 10 + d;
    }
  }
  // The value of the first n digits (n <= len, n <= 5).
  long long first(uint32_t n) const {
    long long v = 0;
    for (uint32_t k = 0; k < n; ++k) v = v * 10 + head[k];
    return v;
  }
};

// Fields of a clock text: the digits of each field and the mark after it.
struct Fields {
  Digits field[4];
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
    char32_t c = next_char(text, i);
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
      f.field[f.count - 1].push(d);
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
    if (m == 0 || f.count == 0 || f.field[f.count - 1].len == 0 || f.count == 4) {
      f.other = true;
      return f;
    }
    f.mark[f.count - 1] = m;
    ++f.count;
  }
  if (f.count > 0 && f.field[f.count - 1].len == 0) f.other = true;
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
  char sep = 0;
  int colons = 0;
  for (int k = 0; k + 1 < f.count; ++k) colons += f.mark[k] == ':';
  const char last_mark = f.count >= 2 ? f.mark[f.count - 2] : 0;
  const bool has_fraction = last_mark == '.' || last_mark == ',';
  const int clock_fields_n = has_fraction ? f.count - 1 : f.count;
  // Paste: four fields and a fraction mark are hours, minutes, seconds and a
  // fraction whatever marks part the first three, as times are typed into a
  // spreadsheet ("00.00.01.000", "01.02.05,000").
  if (tolerance == Tolerance::Paste && has_fraction && f.count == 4) colons = 2;
  if (colons != clock_fields_n - 1 || (clock_fields_n != 2 && clock_fields_n != 3)) {
    r.problem = TimeProblem::Form;
    return r;
  }
  const Digits none;
  const Digits& hours = clock_fields_n == 3 ? f.field[0] : none;
  const Digits& minutes = f.field[clock_fields_n - 2];
  uint32_t seconds_len = f.field[clock_fields_n - 1].len;
  long long seconds = f.field[clock_fields_n - 1].value;
  uint32_t fraction_len = 0;
  const char* fraction = nullptr;
  if (has_fraction) {
    fraction_len = f.field[f.count - 1].len;
    fraction = f.field[f.count - 1].head;
    sep = last_mark;
  }
  if (tolerance == Tolerance::Paste && !has_fraction && clock_fields_n == 3 && seconds_len == 5) {
    // The mark before the milliseconds was lost: "00:00:01000".
    const Digits& lost = f.field[clock_fields_n - 1];
    fraction = lost.head + 2;
    fraction_len = 3;
    seconds = lost.first(2);
    seconds_len = 2;
    sep = format == Format::Srt ? ',' : '.';
  }
  const bool strict = tolerance == Tolerance::Strict;
  bool ok = minutes.len >= 1 && minutes.len <= 2 && seconds_len >= 1 && seconds_len <= 2;
  if (strict) {
    const char want = format == Format::Srt ? ',' : '.';
    ok = ok && minutes.len == 2 && seconds_len == 2 && fraction_len == 3 && sep == want &&
         (format == Format::Vtt || hours.len >= 2);
  } else {
    ok = ok && fraction_len <= 3 && (fraction_len > 0 || hours.len > 0);
    if (fraction_len == 0 && has_fraction) ok = false;
  }
  if (!ok) {
    r.problem = TimeProblem::Form;
    return r;
  }
  // Hours beyond nine digits are no subtitle time (and would not fit).
  if (hours.significant > 9 || hours.value > kMaxClockHours) {
    r.problem = TimeProblem::TooLarge;
    return r;
  }
  if (minutes.value > 59 || seconds > 59) {
    r.problem = TimeProblem::Range;
    return r;
  }
  long long ms = 0;  // a decimal fraction: ",5" is 500 ms
  for (uint32_t k = 0; k < 3; ++k) ms = ms * 10 + (k < fraction_len ? fraction[k] : 0);
  r.ms = ((hours.value * 60 + minutes.value) * 60 + seconds) * 1000 + ms;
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
    // A file from elsewhere may give a setting a value the format does not
    // define ("vertical:rt"): players leave such a setting out, and it is no text.
    if (tolerance != Tolerance::Strict && one_of(name, {"vertical", "line", "position", "size", "align", "region"}))
      return value.find("-->") == std::string_view::npos;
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
    char32_t c = j < s.size() ? next_char(s, j) : 0;
    if (c == '-' || c == '+' || c == 0x2212) i = j;
  }
  while (i < s.size()) {
    size_t j = i;
    char32_t c = next_char(s, j);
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
        if (!is_inline_blank(next_char(s, m))) break;
        k = m;
      }
      size_t m = k;
      char32_t d = k < s.size() ? next_char(s, m) : 0;
      size_t back = tx::prev_cp_start(s, i);
      size_t bb = back;
      char32_t before = next_char(s, bb);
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
    char32_t c = next_char(s, j);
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
    if (!is_inline_blank(next_char(s, j))) break;
    i = j;
  }
  return i;
}

}  // namespace

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One clock time of the plain form at line[i]: hours of one to nine ASCII
// digits, ":MM:SS", "," or "." and three digits of milliseconds, minutes and
// seconds below 60. Moves i past it.
bool plain_clock(std::string_view line, size_t& i, long long& ms, char& sep, size_t& hour_digits) {
  const size_t h = i;
  long long hours = 0;
  while (i < line.size() && ascii_digit(line[i]) && i - h < 9) hours = hours * 10 + (line[i++] - '0');
  hour_digits = i - h;
  if (hour_digits == 0 || line.size() - i < 10) return false;
  const char* p = line.data() + i;
  if (p[0] != ':' || !ascii_digit(p[1]) || !ascii_digit(p[2]) || p[3] != ':' || !ascii_digit(p[4]) ||
      !ascii_digit(p[5]) || (p[6] != ',' && p[6] != '.') || !ascii_digit(p[7]) || !ascii_digit(p[8]) ||
      !ascii_digit(p[9]))
    return false;
  const int minutes = (p[1] - '0') * 10 + (p[2] - '0'), seconds = (p[4] - '0') * 10 + (p[5] - '0');
  if (minutes > 59 || seconds > 59) return false;
  sep = p[6];
  ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + (p[7] - '0') * 100 + (p[8] - '0') * 10 + (p[9] - '0');
  i += 10;
  return true;
}

// The timing line of the form the writers write, "H:MM:SS,mmm --> H:MM:SS,mmm"
// (or with ".") and nothing else on it, read at once: what the general reading
// below gives it. False, r untouched, for any other line.
bool read_plain_timing(std::string_view line, Format format, Tolerance tolerance, TimingRead& r) {
  size_t i = 0, start_digits = 0, end_digits = 0;
  long long start = 0, end = 0;
  char start_sep = 0, end_sep = 0;
  if (!plain_clock(line, i, start, start_sep, start_digits)) return false;
  const size_t start_end = i;
  if (line.substr(i, 5) != " --> ") return false;
  i += 5;
  const size_t end_begin = i;
  if (!plain_clock(line, i, end, end_sep, end_digits) || i != line.size()) return false;
  if (tolerance == Tolerance::Strict) {
    const char want = format == Format::Srt ? ',' : '.';
    if (start_sep != want || end_sep != want) return false;
    if (format == Format::Srt && (start_digits < 2 || end_digits < 2)) return false;
  }
  // Each field set (not the whole reading cleared first: most lines of a file come here).
  r.shaped = true;
  r.problem = TimeProblem::None;
  r.start_text = line.substr(0, start_end);
  r.end_text = line.substr(end_begin);
  r.settings = {};
  r.text = {};
  r.start_ms = start;
  r.end_ms = end;
  return true;
}

}  // namespace

namespace {

// Where the parts of a timing stand in its line (byte offsets).
struct TimingSpan {
  size_t start = 0, start_end = 0;  // the start time
  Arrow arrow;
  size_t end_begin = 0, end_end = 0;  // the end time
};

// The longest word a time can be (time_shaped refuses longer ones).
constexpr size_t kTimeWordBytes = 40;

// The timing whose start time begins at line[b]: a time-shaped word, an
// arrow, a time-shaped word; nothing after the end time is looked at. With
// `bounded` the words are looked for only as far as a time can reach (a line
// read for timings inside it may be long). False when no timing starts there.
bool timing_span(std::string_view line, size_t b, Tolerance tolerance, bool bounded, TimingSpan& span) {
  const bool loose = tolerance == Tolerance::Paste;
  auto word_end = [&](size_t pos, bool stop_at_arrow) {
    const size_t limit = bounded ? std::min(line.size(), pos + kTimeWordBytes + 1) : line.size();
    return word_extent(line.substr(0, limit), pos, stop_at_arrow);
  };
  // The start time: a word (Paste: a time with blanks inside it, or else a
  // word, as a garbled time stands), then the arrow.
  size_t start_end = loose ? clock_extent(line, b, true) : word_end(b, true);
  if (loose) {
    size_t after = skip_inline_blanks(line, start_end);
    size_t j = after;
    if (start_end == b || after >= line.size() || !arrow_char(next_char(line, j))) start_end = word_end(b, true);
  }
  if (start_end == b) return false;
  std::string_view start = line.substr(b, start_end - b);
  size_t a = skip_inline_blanks(line, start_end);
  if (a >= line.size()) return false;
  {
    size_t j = a;
    if (!arrow_char(next_char(line, j))) return false;
  }
  std::optional<Arrow> arrow = arrow_at(line, a);
  if (!arrow || !time_shaped(start)) return false;
  size_t e = skip_inline_blanks(line, arrow->pos + arrow->len);
  size_t end_end = loose ? clock_extent(line, e, true) : word_end(e, false);
  if (loose && (end_end == e || !time_shaped(line.substr(e, end_end - e)))) end_end = word_end(e, false);
  if (end_end == e || !time_shaped(line.substr(e, end_end - e))) return false;
  span.start = b;
  span.start_end = start_end;
  span.arrow = *arrow;
  span.end_begin = e;
  span.end_end = end_end;
  return true;
}

// The times of a timing found at `span` read into r (its texts, times and
// problem; settings and text left empty).
void read_span(std::string_view line, const TimingSpan& span, Format format, Tolerance tolerance, TimingRead& r) {
  r = TimingRead{};
  r.shaped = true;
  r.start_text = line.substr(span.start, span.start_end - span.start);
  r.end_text = line.substr(span.end_begin, span.end_end - span.end_begin);
  if (!arrow_accepted(span.arrow.kind, tolerance)) {
    r.problem = TimeProblem::Arrow;
    return;
  }
  // Strict: the one blank on each side of the arrow that the writers put.
  if (tolerance == Tolerance::Strict &&
      (line.substr(span.start_end, span.arrow.pos - span.start_end) != " " ||
       line.substr(span.arrow.pos + span.arrow.len, span.end_begin - span.arrow.pos - span.arrow.len) != " " ||
       span.start != 0)) {
    r.problem = TimeProblem::Form;
    return;
  }
  ClockRead s = read_clock(r.start_text, format, tolerance);
  ClockRead t = read_clock(r.end_text, format, tolerance);
  if (!s.ms || !t.ms) {
    r.problem = s.ms ? t.problem : s.problem;
    return;
  }
  r.start_ms = s.ms;
  r.end_ms = t.ms;
}

// read_timing into r, in place (a caller that reads line after line keeps
// one TimingRead instead of copying one a line).
void read_timing_to(std::string_view line, Format format, Tolerance tolerance, TimingRead& r) {
  // Most lines are no timing line: only the flag is set for them, the rest
  // of r is made afresh where a timing line is found.
  r.shaped = false;
  // A timing line starts (after blanks) with a digit or a sign: a line that
  // starts with another ASCII character, as text does, is none.
  size_t first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
  if (first < line.size()) {
    const unsigned char b = static_cast<unsigned char>(line[first]);
    if (b < 0x80 && !ascii_digit(static_cast<char>(b)) && b != '-' && b != '+' && !ascii_gap(b)) return;
  }
  if (read_plain_timing(line, format, tolerance, r)) return;
  // Every timing holds a colon on each side: most text lines are out at once.
  if (line.find(':') == std::string_view::npos && line.find("\xEF\xBC\x9A") == std::string_view::npos) return;
  TimingSpan span;
  if (!timing_span(line, skip_inline_blanks(line, 0), tolerance, false, span)) return;
  read_span(line, span, format, tolerance, r);
  std::string_view rest = line.substr(span.end_end);
  std::string_view rest_stripped = strip_gaps(rest);
  if (!rest_stripped.empty()) {
    // A setting needs a blank before it; text may follow at once (Paste).
    const bool blank_before = !rest.empty() && rest.data() != rest_stripped.data();
    if (blank_before && is_cue_settings(rest_stripped, format, tolerance))
      r.settings = rest_stripped;
    else
      r.text = rest_stripped;
  }
}

}  // namespace

std::vector<TimingAt> find_timings(std::string_view line, Format format, Tolerance tolerance) {
  std::vector<TimingAt> out;
  {
    // Most timing lines are a plain timing and nothing else, read at once.
    TimingAt t;
    if (!line.empty() && ascii_digit(line[0]) && read_plain_timing(line, format, tolerance, t.read)) {
      t.end = line.size();
      out.push_back(t);
      return out;
    }
  }
  if (line.find(':') == std::string_view::npos && line.find("\xEF\xBC\x9A") == std::string_view::npos) return out;
  // A time begins at the line's start (after blanks), or where a digit
  // follows something that is no part of a time, or a sign follows a blank.
  size_t i = skip_inline_blanks(line, 0);
  bool at_start = true;
  char32_t before = 0;  // the character before i
  while (i < line.size()) {
    size_t j = i;
    const char32_t c = next_char(line, j);
    const bool sign = c == '-' || c == '+' || c == 0x2212;
    const bool may_begin = at_start || (digit_value(c) >= 0 && digit_value(before) < 0 && !clock_mark(before)) ||
                           (sign && is_inline_blank(before));
    at_start = false;
    TimingSpan span;
    if (may_begin && timing_span(line, i, tolerance, true, span)) {
      TimingAt t;
      read_span(line, span, format, tolerance, t.read);
      if (!t.read.start_ms) {
        // A start that does not read may hold the cue's number before a
        // blank ("１． 0:00:01.000"): the time after the blank, when it reads.
        for (size_t q = span.start; q < span.start_end;) {
          size_t n = q;
          const bool blank = is_inline_blank(next_char(line, n));
          q = n;
          if (!blank || q >= span.start_end || is_inline_blank(next_char(line, n))) continue;
          TimingSpan later;
          TimingRead read;
          if (timing_span(line, q, tolerance, true, later)) {
            read_span(line, later, format, tolerance, read);
            if (read.start_ms) {
              span = later;
              t.read = read;
              break;
            }
          }
        }
      }
      t.start = span.start;
      t.end = span.end_end;
      out.push_back(t);
      i = span.end_end;
      size_t k = tx::prev_cp_start(line, i);
      before = next_char(line, k);
      continue;
    }
    before = c;
    i = j;
  }
  return out;
}

TimingRead read_timing(std::string_view line, Format format, Tolerance tolerance) {
  TimingRead r;
  read_timing_to(line, format, tolerance, r);
  return r;
}

bool is_timing_line(std::string_view line, Tolerance tolerance) {
  // The shape does not depend on the format: only what follows the end time does.
  TimingRead r;
  read_timing_to(line, Format::Vtt, tolerance, r);
  return r.shaped;
}

namespace {
std::optional<std::string> other_cue_number(std::string_view s, Tolerance tolerance);

// cue_number into out (untouched when the line is no number): the common
// case, ASCII digits without a leading zero, without a string between.
bool cue_number_into(std::string_view line, Tolerance tolerance, std::string& out) {
  std::string_view s = tolerance == Tolerance::Strict ? line : strip_gaps(line);
  if (s.empty()) return false;
  if (s[0] >= '1' && s[0] <= '9' && s.size() <= 15 &&
      std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    out.assign(s.data(), s.size());
    return true;
  }
  std::optional<std::string> other = other_cue_number(s, tolerance);
  if (!other) return false;
  out = std::move(*other);
  return true;
}
}  // namespace

std::optional<std::string> cue_number(std::string_view line, Tolerance tolerance) {
  std::string out;
  if (!cue_number_into(line, tolerance, out)) return std::nullopt;
  return out;
}

namespace {
// The forms of a number other than plain ASCII digits (s: the line, stripped
// unless strict).
std::optional<std::string> other_cue_number(std::string_view s, Tolerance tolerance) {
  std::string digits;
  auto take_digits = [&](std::string_view t) {
    digits.clear();
    for (size_t i = 0; i < t.size();) {
      char32_t c = next_char(t, i);
      int d = digit_value(c);
      if (d < 0 || (tolerance == Tolerance::Strict && c >= 0x80)) return false;
      digits.push_back(static_cast<char>('0' + d));
    }
    return !digits.empty();
  };
  bool ok = take_digits(s);
  if (!ok && tolerance == Tolerance::Paste) {
    // "3.", "２．", "(3)", "（３）", "第3", "#3", "No. 3", "3:", "3番" as translations write them.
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
    for (std::string_view p : {".", "\uFF0E", "\u3002", ":", "\uFF1A", "\u756A"})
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
}  // namespace

namespace {

// line_spans into spans (cleared first; its memory is kept).
void line_spans_into(std::string_view text, std::vector<std::pair<size_t, size_t>>& spans) {
  spans.clear();
  const size_t n = text.size();
  const char* data = text.data();
#if defined(__SSE2__)
  {
    // Line feeds alone, as most files have them: sixteen bytes at a time
    // (subtitle lines are short, and a search call per line would cost more
    // than the line), with room for the lines at once (eight bytes and more
    // a line, as a rule). A carriage return sends the text to the reading
    // below, from its start.
    spans.reserve(n / 8 + 1);
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    size_t start = 0, i = 0;
    bool any_cr = false;
    for (; i + 16 <= n && !any_cr; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      any_cr = _mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) != 0;
      for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))); m; m &= m - 1) {
        const size_t end = i + static_cast<size_t>(__builtin_ctz(m));
        spans.emplace_back(start, end);
        start = end + 1;
      }
    }
    for (; i < n && !any_cr; ++i) {
      any_cr = data[i] == '\r';
      if (data[i] == '\n') {
        spans.emplace_back(start, i);
        start = i + 1;
      }
    }
    if (!any_cr) {
      if (start < n) spans.emplace_back(start, n);
      return;
    }
    spans.clear();
  }
#else
  if (std::memchr(data, '\r', n) == nullptr) {
    // Line feeds alone, as most files have them. Room for the lines of a
    // subtitle file at once (its lines run to eight bytes and more, as a rule).
    spans.reserve(n / 8 + 1);
    size_t start = 0;
    while (start < n) {
      const void* nl = std::memchr(data + start, '\n', n - start);
      const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) : n;
      spans.emplace_back(start, end);
      start = end + 1;
    }
    return;
  }
#endif
  size_t start = 0, i = 0;
  // The next "\n" and "\r" at or after i, each searched again only once i
  // has passed it.
  auto find = [&](char c, size_t from) {
    const void* p = std::memchr(data + from, c, n - from);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - data) : n;
  };
  size_t nl = find('\n', 0), cr = find('\r', 0);
  while (i < n) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      spans.emplace_back(start, i);
      i += (c == '\r' && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
      start = i;
      continue;
    }
    // Most of a subtitle line holds no line end: jump to the next one.
    if (nl < i) nl = find('\n', i);
    if (cr < i) cr = find('\r', i);
    i = std::min(nl, cr);
  }
  if (start < n) spans.emplace_back(start, n);
}

}  // namespace

std::vector<std::pair<size_t, size_t>> line_spans(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> spans;
  line_spans_into(text, spans);
  return spans;
}

// ------------------------------------------------------------------ reading

namespace {
void read_into(Reading& r, Format format, Tolerance tolerance);
}  // namespace

Reading read_cues(std::string_view text, Format format, Tolerance tolerance) {
  Reading r;
  r.owned = std::make_unique<std::string>(text);
  r.source = *r.owned;
  read_into(r, format, tolerance);
  return r;
}

Reading read_cues(std::string&& text, Format format, Tolerance tolerance) {
  Reading r;
  r.owned = std::make_unique<std::string>(std::move(text));
  r.source = *r.owned;
  read_into(r, format, tolerance);
  return r;
}

Reading read_cues_in(std::string_view text, Format format, Tolerance tolerance) {
  Reading r;
  r.source = text;
  read_into(r, format, tolerance);
  return r;
}

void read_cues_in(Reading& r, std::string_view text, Format format, Tolerance tolerance) {
  r.source = text;
  r.owned.reset();
  r.store_size = 0;
  r.cues.clear();
  r.header = false;
  r.bom = false;
  read_into(r, format, tolerance);
}

namespace {

// A text's lines read one at a time: each line's role, and the cues, each
// opened by its timing line and closed where the next cue, block or the end
// begins.
class LineReader {
 public:
  LineReader(Reading& r, Format format, Tolerance tolerance)
      : r_(r), format_(format), tolerance_(tolerance), vtt_(format == Format::Vtt) {
    if (!r.spans.empty()) read_timing_to(r.line(0), format, tolerance, below());
  }

  // Line i's role.
  void line(size_t i) {
    const std::string_view line = r_.line(i);
    LineRole& role = r_.trace[i];
    below_ ^= 1;  // the line below's reading becomes this line's
    if (i + 1 < r_.spans.size())
      read_timing_to(r_.line(i + 1), format_, tolerance_, below());
    else
      below().shaped = false;
    if (i == 0 && vtt_header_line(line) && (vtt_ || tolerance_ != Tolerance::Strict)) {
      role.role = Role::Header;
      r_.header = true;
      state_ = State::Header;
      block_start_ = false;
      return;
    }
    if (here().shaped) return open_cue(i, role);
    if (blank_line(line)) return blank(role);
    // A line right above a timing line: the next cue's number or identifier
    // (also right below the header, or in a block without a blank line after it).
    if (below().shaped && number_or_identifier(i, line, role)) return;
    if (state_ == State::Header) {
      role.role = Role::Header;
      return;
    }
    if (state_ == State::Block) {
      role.role = Role::Block;
      return;
    }
    if (vtt_ && block_start_ && vtt_block_line(line)) {
      close_cue(i);
      role.role = Role::Block;
      state_ = State::Block;
      block_start_ = false;
      return;
    }
    block_start_ = false;
    if (cue_ != kNoCue) {
      role.role = Role::Text;
      role.cue = cue_;
      role.mark = after_blank_ ? Mark::AfterBlank : Mark::None;
      return;  // the cue's text is made when the cue closes
    }
    role.role = Role::Stray;
  }

  // A cue closes where the next cue, block or the end begins: its text is
  // its text lines joined by "\n", after the text on its timing line.
  void close_cue(size_t at) {
    if (cue_ == kNoCue) return;
    CueRead& c = r_.cues[cue_];
    c.text_end = at;
    cue_ = kNoCue;
    // The text on the timing line (already in c.text), then the text lines.
    const std::string_view head = c.text;
    size_t first = 0, last = 0, count = 0;
    bool together = head.empty();  // the lines stand one right after the other, "\n" between
    for (size_t k = c.timing_line + 1; k < at; ++k) {
      if (r_.trace[k].role != Role::Text) continue;
      if (count > 0 &&
          (k != last + 1 || r_.spans[last].second + 1 != r_.spans[k].first || r_.source[r_.spans[last].second] != '\n'))
        together = false;
      if (count++ == 0) first = k;
      last = k;
    }
    if (count == 0) return;
    if (together)
      c.text = r_.source.substr(r_.spans[first].first, r_.spans[last].second - r_.spans[first].first);
    else
      c.text = gathered(head, first, last);
  }

 private:
  // A line's role depends on the line below it (a number or identifier
  // stands above a timing line): each line's timing reading is taken one
  // line ahead, once, and kept for the line's own turn.
  TimingRead& here() { return reads_[below_ ^ 1]; }
  TimingRead& below() { return reads_[below_]; }

  // A timing line opens a cue, with the number or identifier right above it.
  void open_cue(size_t i, LineRole& role) {
    close_cue(i);
    CueRead& c = r_.cues.emplace_back();
    c.timing_line = i;
    c.first_line = i;
    if (i > 0 && (r_.trace[i - 1].role == Role::Number || r_.trace[i - 1].role == Role::Identifier)) {
      c.first_line = i - 1;
      r_.trace[i - 1].cue = static_cast<uint32_t>(r_.cues.size() - 1);
      if (r_.trace[i - 1].role == Role::Number)
        c.number = std::move(number_above_);
      else
        c.identifier = strip_gaps(r_.line(i - 1));
    }
    const TimingRead& t = here();
    c.start_ms = t.start_ms;
    c.end_ms = t.end_ms;
    c.problem = t.problem;
    c.start_text = t.start_text;
    c.end_text = t.end_text;
    c.settings = t.settings;
    c.text = t.text;
    cue_ = static_cast<uint32_t>(r_.cues.size() - 1);
    role.role = Role::Timing;
    role.cue = cue_;
    role.mark = !t.start_ms ? Mark::Unreadable : !t.text.empty() ? Mark::TextOnTiming : Mark::None;
    state_ = State::Cue;
    block_start_ = false;
    after_blank_ = false;
  }

  void blank(LineRole& role) {
    role.role = Role::Blank;
    role.cue = cue_;
    if (state_ == State::Header || state_ == State::Block) state_ = cue_ != kNoCue ? State::Cue : State::Between;
    block_start_ = true;
    after_blank_ = true;
  }

  // Whether the line right above a timing line is the next cue's number or
  // identifier.
  bool number_or_identifier(size_t i, std::string_view line, LineRole& role) {
    if (cue_number_into(line, tolerance_, number_above_)) {
      close_cue(i);
      role.role = Role::Number;
      state_ = State::Between;
      return true;
    }
    if (vtt_ && block_start_ && state_ != State::Block && !vtt_block_line(line) &&
        line.find("-->") == std::string_view::npos) {
      close_cue(i);
      role.role = Role::Identifier;
      state_ = State::Between;
      return true;
    }
    return false;
  }

  // A cue's text whose lines do not stand one right after the other: the
  // text on its timing line and its text lines from first to last, gathered
  // in the reading's store. No cue text is longer than the lines it is made
  // of, nor all of them longer than the text: the store, made once as large
  // as the text, is never outgrown, and its views stay.
  std::string_view gathered(std::string_view head, size_t first, size_t last) {
    if (r_.store_capacity < r_.source.size()) {
      r_.store.reset(new char[r_.source.size()]);
      r_.store_capacity = r_.source.size();
      r_.store_size = 0;
    }
    char* const from = r_.store.get() + r_.store_size;
    char* out = from;
    auto put = [&](std::string_view s) {
      if (s.empty()) return;  // (an empty view may hold no address)
      std::memcpy(out, s.data(), s.size());
      out += s.size();
    };
    put(head);
    for (size_t k = first; k <= last; ++k) {
      if (r_.trace[k].role != Role::Text) continue;
      if (out > from) *out++ = '\n';
      put(r_.line(k));
    }
    r_.store_size += static_cast<size_t>(out - from);
    return std::string_view(from, static_cast<size_t>(out - from));
  }

  enum class State { Start, Header, Between, Cue, Block };

  Reading& r_;
  const Format format_;
  const Tolerance tolerance_;
  const bool vtt_;
  TimingRead reads_[2];
  unsigned below_ = 1;  // which of reads_ holds the line below's reading
  State state_ = State::Start;
  bool block_start_ = true;   // the line opens a block: first line, or after a blank line
  bool after_blank_ = false;  // a blank line since the current cue's last text
  uint32_t cue_ = kNoCue;
  std::string number_above_;  // the number of the Number line above a timing line
};

void read_into(Reading& r, Format format, Tolerance tolerance) {
  r.format = format;
  line_spans_into(r.source, r.spans);
  if (!r.spans.empty() && tx::startswith(r.source, "\xEF\xBB\xBF") && tolerance != Tolerance::Strict) {
    r.bom = true;
    r.spans[0].first = 3;
  }
  const size_t n = r.spans.size();
  r.trace.assign(n, LineRole{});
  LineReader reader(r, format, tolerance);
  r.cues.reserve(n / 4 + 1);  // a cue takes four lines as a rule
  for (size_t i = 0; i < n; ++i) reader.line(i);
  reader.close_cue(n);
}

}  // namespace

std::vector<size_t> part_starts(std::string_view text, Format format, Tolerance tolerance, size_t part_bytes) {
  std::vector<size_t> starts{0};
  // The lines looked at for a cut at a time: a cut is found within a cue or
  // two as a rule, and a window that finds none is followed by the next.
  constexpr size_t kWindow = 4 * 1024;
  const bool vtt = format == Format::Vtt;
  std::vector<std::pair<size_t, size_t>> spans;  // one window's lines at a time, in the same memory
  size_t pos = std::max<size_t>(part_bytes, 1);
  while (pos < text.size()) {
    // From the start of the next line: a blank line, then a cue's first line.
    const size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) break;
    const size_t from = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    const std::string_view window = text.substr(from, kWindow);
    line_spans_into(window, spans);
    // The window's last line may go on past it.
    const size_t lines = from + window.size() >= text.size() || spans.empty() ? spans.size() : spans.size() - 1;
    auto line = [&](size_t j) { return window.substr(spans[j].first, spans[j].second - spans[j].first); };
    std::optional<size_t> cut;
    for (size_t j = 0; j + 1 < lines && !cut; ++j) {
      if (!blank_line(line(j))) continue;
      const std::string_view first = line(j + 1);
      // A part's reading drops a byte order mark at its start, as at the
      // start of a file: no part begins with one that stands inside the text.
      if (tx::startswith(first, "\xEF\xBB\xBF")) continue;
      if (is_timing_line(first, tolerance)) {
        cut = from + spans[j + 1].first;
      } else if (j + 2 < lines && !blank_line(first) && is_timing_line(line(j + 2), tolerance)) {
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
    for (int k = 0; k < 80; ++k) next_char(shown, i);
    shown = shown.substr(0, i) + "\u2026";
  }
  const Reason why = time_problem_reason(problem, format);
  const std::string where_ja =
      (source.empty() ? "" : "「" + std::string(source) + "」の") + std::to_string(line) + "行目";
  const std::string where_en = (source.empty() ? "line " : std::string(source) + ", line ") + std::to_string(line);
  return where_ja + "のタイムスタンプ「" + shown + "」を読めません（" + why.ja + "）。(" + where_en +
         ": cannot read the timing \"" + shown + "\": " + why.en + ".)";
}

std::string unreadable_timings_message(std::string_view source, const std::vector<UnreadableTiming>& timings,
                                       Format format) {
  constexpr size_t kNamed = 3;
  std::string out;
  for (size_t k = 0; k < timings.size() && k < kNamed; ++k)
    out += (k ? " " : "") +
           unreadable_timing_message(source, timings[k].line, timings[k].timing, timings[k].problem, format);
  if (timings.size() > kNamed) {
    const std::string more = std::to_string(timings.size() - kNamed);
    out += " ほかにも" + more + "行、読めないタイムスタンプがあります。(" + more + " more timing line" +
           (timings.size() - kNamed == 1 ? " cannot" : "s cannot") + " be read.)";
  }
  return out;
}

Reason time_problem_reason(TimeProblem problem, Format format) {
  switch (problem) {
    case TimeProblem::Range: return {"分か秒が60以上です", "minutes or seconds of 60 or more"};
    case TimeProblem::Negative: return {"負の時刻です", "a negative time"};
    case TimeProblem::TooLarge: return {"時間の桁が多すぎます（9桁まで）", "hours of more than nine digits"};
    case TimeProblem::Arrow: return {"矢印は「-->」で書いてください", "write the arrow as \"-->\""};
    default: break;
  }
  // A time in another form: how the format writes it.
  return {"時刻は " + std::string(timing_example(format)) + " の形で書いてください",
          "write the times as " + std::string(timing_example(format))};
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
