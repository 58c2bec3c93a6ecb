#include "regroup/regroup_reassembly_core.hpp"

#include <algorithm>

#include "core/accounting.hpp"
#include "core/cue_align.hpp"
#include "core/errors.hpp"
#include "core/regex.hpp"
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"
#include "regroup/regroup_core.hpp"

namespace regroup::reassembly {

namespace tx = core::text;
using core::regex::cached;
using core::subs::ascii_clock_marks;

namespace {

// Lines that are only a code fence ("```", "```srt", "~~~"), which chat-style
// translators put around their answer, are no cue text: they become blank
// lines, so that every other line keeps its number.
std::string drop_fence_lines(std::string_view text) {
  const core::regex::Regex& fence = cached("(?:```+|~~~+)[A-Za-z0-9_+.-]*");
  if (!tx::contains(text, "```") && !tx::contains(text, "~~~")) return std::string(text);
  std::vector<std::string> lines = tx::split(text, "\n");
  for (std::string& line : lines)
    if (fence.fullmatch(tx::strip(line))) line.clear();
  return tx::join(lines, "\n");
}

// Whether some occurrence of `mark` stands between two decimal digits.
bool digits_around(std::string_view s, std::string_view mark) {
  for (size_t p = s.find(mark); p != std::string_view::npos; p = s.find(mark, p + mark.size())) {
    size_t after = p + mark.size();
    if (p == 0 || after >= s.size()) continue;
    size_t before = tx::prev_cp_start(s, p);
    if (tx::is_decimal(tx::next_cp(s, before)) && tx::is_decimal(tx::next_cp(s, after))) return true;
  }
  return false;
}

// Whether a "-" is followed by white space: only then can the arrow repair
// change anything (an unbroken "-->" is written as it stands).
bool dash_before_space(std::string_view s) {
  for (size_t p = s.find('-'); p != std::string_view::npos; p = s.find('-', p + 1)) {
    size_t k = p + 1;
    if (k < s.size() && tx::is_space(tx::next_cp(s, k))) return true;
  }
  return false;
}

// Steps shared by both repairs, up to the choice of branch. Each repair runs
// only where it can change something.
std::string clean_common(std::string_view text, bool srt) {
  std::string s = tx::universal_newlines(core::subs::remove_zero_width(text));
  s = ascii_cue_headers(drop_fence_lines(s));
  static const core::regex::Regex& broken_arrow = cached("-\\s*-\\s*>");
  static const core::regex::Regex& ideographic_comma = cached("(\\d)\u3001(\\d)");
  if (dash_before_space(s)) s = broken_arrow.sub("-->", s);
  if (srt && digits_around(s, "\u3001")) s = ideographic_comma.sub("\\1,\\2", s);
  return s;
}

// The digits of a line that is a cue number in one of the forms translators
// give it ("2", "２．", "3.", "(3)", "（３）", "第3", "#3", "No. 3"), in ASCII.
std::optional<std::string> cue_number_line(std::string_view line) {
  static const core::regex::Regex& number = cached(
      "(?:\u7B2C|[#\uFF03\u2116]|[Nn][Oo][.\uFF0E]?)?\\s*[(\uFF08\\[\uFF3B]?\\s*(\\d{1,4})\\s*[)\uFF09\\]\uFF3D]?"
      "\\s*[.\uFF0E\u3002:\uFF1A]?");
  const std::string_view stripped = tx::strip(line);
  // ASCII digits alone: the number itself, up to four digits.
  if (!stripped.empty() && stripped.find_first_not_of("0123456789") == std::string_view::npos)
    return stripped.size() <= 4 ? std::optional<std::string>(stripped) : std::nullopt;
  auto m = number.fullmatch(stripped);
  if (!m) return std::nullopt;
  std::string digits;
  std::string_view d = m->group(1);
  for (size_t i = 0; i < d.size();) digits.push_back(static_cast<char>('0' + tx::decimal_value(tx::next_cp(d, i))));
  return digits;
}

// ------------------------------------------------------------ cue layout

// A clock time as translations give it: hours (any width, or left out),
// minutes, seconds and a fraction of one to three digits, with ":" or "："
// between the fields and any of ",", ".", "，", "．", "。" and "、" before the
// fraction, blanks allowed around each mark, or the fraction's three digits
// right after the seconds (the mark lost). Digits of any script.
const std::string& loose_time() {
  static const std::string blank = "[^\\S\\n]*", colon = blank + "[:\uFF1A]" + blank,
                           fraction = blank + "[,.\uFF0C\uFF0E\u3002\u3001]" + blank + "\\d{1,3}";
  static const std::string t = "\\d{1,3}" + colon + "\\d{1,2}(?:" + colon + "(?:\\d{2}" + blank + "\\d{3}|\\d{1,2}" +
                               fraction + ")|" + fraction + ")";
  return t;
}

// A timing on a line: a time, an arrow (as the arrow repairs leave it, or any
// arrow machine translation writes), a time, and WebVTT cue settings after it.
const core::regex::Regex& loose_timing() {
  static const std::string arrow =
      "[^\\S\\n]*(?:-->|(?:[\\-=~>\u2010-\u2015\u2212\u301C\uFF0D\uFF1D\uFF1E\uFF5E\u2192\u21D2\u27F6\u27F9\u2794"
      "\u279C\u27A1][^\\S\\n]*)+)[^\\S\\n]*";
  static const core::regex::Regex& timing =
      cached("(?<![\\d:\uFF1A,.])(" + loose_time() + ")" + arrow + "(" + loose_time() +
             ")(?![\\d:\uFF1A])((?:[^\\S\\n]+[A-Za-z][\\w-]*:[^\\s:]+)*)");
  return timing;
}

// Milliseconds of one loose time (or of hours, minutes and seconds without a
// fraction); nullopt for a time whose minutes or seconds pass 59.
std::optional<long long> loose_ms(std::string_view time) {
  // The common form, "00:01:02,345" or "00:01:02.345", read at once.
  auto digit = [&](size_t k) { return time[k] >= '0' && time[k] <= '9'; };
  auto two = [&](size_t k) { return (time[k] - '0') * 10 + (time[k + 1] - '0'); };
  if (time.size() == 12 && time[2] == ':' && time[5] == ':' && (time[8] == ',' || time[8] == '.') && digit(0) &&
      digit(1) && digit(3) && digit(4) && digit(6) && digit(7) && digit(9) && digit(10) && digit(11)) {
    long long mi = two(3), se = two(6);
    if (mi > 59 || se > 59) return std::nullopt;
    return ((two(0) * 60LL + mi) * 60 + se) * 1000 + (time[9] - '0') * 100 + two(10);
  }
  static const core::regex::Regex& form = cached("(?:([0-9]+):)?([0-9]{1,2}):([0-9]{1,2})[.,]([0-9]{1,3})");
  // Without a fraction, hours must be there: "1:02:03" is read, "02:03" not;
  // five digits after the last colon lost the mark before the milliseconds.
  static const core::regex::Regex& whole = cached("[0-9]+:[0-9]{1,2}:([0-9]{1,2}|[0-9]{5})");
  std::string t = core::subs::ascii_time(time);
  if (auto w = whole.fullmatch(t)) {
    if (w->group(1).size() == 5)
      t.insert(t.size() - 3, ".");
    else
      t += ".0";
  }
  auto m = form.fullmatch(t);
  if (!m || m->group(1).size() > 6) return std::nullopt;
  long long h = m->matched(1) ? std::stoll(std::string(m->group(1))) : 0;
  long long mi = std::stoll(std::string(m->group(2))), se = std::stoll(std::string(m->group(3)));
  if (mi > 59 || se > 59) return std::nullopt;
  std::string frac(m->group(4));
  frac.resize(3, '0');  // a fraction of a second: ",5" is 500 ms
  return ((h * 60 + mi) * 60 + se) * 1000 + std::stoll(frac);
}

// A timing none of the readers take ("00:00:0l,000 --> 00:00:04,000",
// "00:00:01 --> 00:00:02"): an arrow between two words that each start and
// end with a digit and hold a ":" and four digits or more, with at most two
// other characters.
bool clock_like(std::string_view side) {
  if (side.size() > 24 || !core::subs::starts_with_digit(side)) return false;
  size_t digits = 0, colons = 0, other = 0;
  char32_t c = 0;
  for (size_t i = 0; i < side.size();) {
    c = tx::next_cp(side, i);
    if (tx::is_decimal(c))
      ++digits;
    else if (c == ':' || c == U'\uFF1A')
      ++colons;
    else if (c != ',' && c != '.' && c != U'\uFF0C' && c != U'\uFF0E' && c != U'\u3002' && c != U'\u3001')
      ++other;
  }
  return digits >= 4 && colons >= 1 && other <= 2 && tx::is_decimal(c);
}

// A timing found on a line: where it stands in the line and its two sides.
struct Timing {
  size_t start, end;
  std::string_view from, to;
};

Timing timing_of(const core::regex::Match& m) { return {m.start(), m.end(), m.group(1), m.group(2)}; }

// A line that is only a timing in the form the subtitle files write
// ("00:01:02,345 --> 00:01:04,000", or with "."), as the loose reader reads it.
std::optional<Timing> plain_timing(std::string_view line) {
  auto clock = [&](size_t at) {
    for (size_t k = 0; k < 12; ++k) {
      const char c = line[at + k];
      const bool ok = k == 2 || k == 5 ? c == ':' : k == 8 ? (c == ',' || c == '.') : (c >= '0' && c <= '9');
      if (!ok) return false;
    }
    return true;
  };
  if (line.size() != 29 || line.substr(12, 5) != " --> " || !clock(0) || !clock(17)) return std::nullopt;
  return Timing{0, line.size(), line.substr(0, 12), line.substr(17)};
}

// The timings of one line: those the loose reader takes and, between them,
// those it cannot read.
std::vector<Timing> line_timings(std::string_view line) {
  // Both kinds hold a colon on each side.
  if (line.find(':') == std::string_view::npos && !tx::contains(line, "\uFF1A")) return {};
  if (std::optional<Timing> plain = plain_timing(line)) return {*plain};
  std::vector<Timing> found;
  for (const core::regex::Match& m : loose_timing().finditer(line)) found.push_back(timing_of(m));
  // An arrow inside a timing read is no other timing.
  bool arrow_outside = false;
  size_t k0 = 0;
  for (size_t p = line.find("-->"); p != std::string_view::npos && !arrow_outside; p = line.find("-->", p + 1)) {
    while (k0 < found.size() && found[k0].end <= p) ++k0;
    arrow_outside = k0 == found.size() || found[k0].start > p;
  }
  if (!arrow_outside) return found;
  static const core::regex::Regex& garbled = cached("(?<!\\S)(\\S+)[^\\S\\n]*-->[^\\S\\n]*(\\S+)(?!\\S)");
  std::vector<Timing> all;
  size_t k = 0;
  for (const core::regex::Match& g : garbled.finditer(line)) {
    while (k < found.size() && found[k].end <= g.start()) all.push_back(found[k++]);
    bool overlaps = k < found.size() && found[k].start < g.end();
    if (!overlaps && clock_like(g.group(1)) && clock_like(g.group(2))) all.push_back(timing_of(g));
  }
  while (k < found.size()) all.push_back(found[k++]);
  return all;
}

// One text line of a paste (or the text part of a line that also holds a
// timing) and the 1-based number of the line it stands on.
struct TextLine {
  size_t position;
  std::string text;
  bool whole_line;    // the whole line, not a part of a line that holds a timing
  bool blank_before;  // a blank line (or the start of the paste) stands right before it
};

// A cue as the layout finds it: its number (empty: to be given), its times
// (nullopt: not readable, taken from its neighbours) and its text lines.
struct CueDraft {
  std::string number;
  std::optional<long long> start, end;
  std::vector<TextLine> lines;
  size_t position = 0;   // the line of its timing (or of its number, when the timing was lost)
  bool guessed = false;  // a time taken from the neighbours
};

struct Layout {
  std::vector<TextLine> before;  // text before the first cue
  std::vector<CueDraft> cues;
  int hour_width = 1;  // WebVTT: the hour digits of the first timing, two when a time reaches ten hours
};

long long number_value(const std::string& n) {
  return n.size() > 15 ? -1 : std::stoll(n);  // ASCII digits; a long run is no place in a sequence
}

// The trailing digits of a text line that end in the number `expected`,
// either as the last word ("… 500 2") or glued to the text ("… です。2"):
// the text without them, or nullopt.
std::optional<std::string> text_before_number(std::string_view text, long long expected) {
  const std::string want = std::to_string(expected);
  std::string_view t = tx::strip(text);
  size_t i = t.size();
  while (i > 0) {
    size_t j = tx::prev_cp_start(t, i);
    size_t k = j;
    if (!tx::is_decimal(tx::next_cp(t, k))) break;
    i = j;
  }
  if (i == t.size()) return std::nullopt;
  // A word of its own that is a cue number form ("(2)", "２．") also counts.
  std::string_view rest = t.substr(0, i);
  size_t word = t.find_last_of(" \t");
  if (word != std::string_view::npos) {
    if (auto n = cue_number_line(t.substr(word + 1)); n && *n == want) return std::string(tx::strip(t.substr(0, word)));
  }
  if (core::subs::ascii_number(t.substr(i)) != want) return std::nullopt;
  return std::string(tx::strip(rest));
}

// Reads the paste into cues by its lines. Every timing line, also one inside
// a line of text (a paste on one line) or one whose times cannot be read,
// starts a cue; the cue number before it (on its own line, or as the last
// word before the timing) is the cue's; WebVTT headers, NOTE, STYLE and
// REGION blocks, cue identifiers and cue settings are left out; a cue number
// on a line of its own that is followed by text starts a cue whose timing
// line was lost. Everything else is text, in the cue it stands in.
Layout lay_out(std::string_view text, bool vtt) {
  Layout out;
  const std::string normalised = tx::universal_newlines(text);
  const std::vector<std::string_view> lines = core::subs::split_lf(normalised);
  long long last = 0;         // the number of the last cue
  bool blank = true;          // the line before was blank (or there was none)
  bool in_block = false;      // inside a WebVTT header or NOTE/STYLE/REGION block
  bool seen_content = false;  // a line that is not blank was read
  auto texts = [&]() -> std::vector<TextLine>& { return out.cues.empty() ? out.before : out.cues.back().lines; };

  auto start_cue = [&](size_t position, std::optional<long long> s, std::optional<long long> e) {
    // The line(s) before the timing that name the cue.
    std::vector<TextLine>& t = texts();
    std::string number;
    if (!t.empty()) {
      TextLine& prev = t.back();
      std::optional<std::string> n = cue_number_line(prev.text);
      if (!n && core::subs::digits_only(tx::strip(prev.text))) {
        std::string all = core::subs::ascii_number(tx::strip(prev.text));
        n = all.size() > 4 ? all.substr(all.size() - 4) : all;
      }
      // A number after a blank line is the cue's, unless it is the whole
      // text of the cue before it.
      bool sole_text = t.size() == 1 && !out.cues.empty();
      if (n && (!prev.whole_line || !blank || !sole_text)) {
        number = *n;
        t.pop_back();
      } else if (!blank) {
        // The first cue's number may be any (a part of a file pasted); it
        // stands as a word of its own after the text before it.
        std::optional<std::string> first;
        size_t word = prev.text.find_last_of(" \t");
        if (out.cues.empty() && !prev.whole_line && word != std::string::npos)
          first = cue_number_line(std::string_view(prev.text).substr(word + 1));
        if (first) {
          number = *first;
          prev.text = std::string(tx::strip(std::string_view(prev.text).substr(0, word)));
        } else if (vtt && prev.whole_line && prev.blank_before) {
          // A WebVTT cue identifier: a line of its own right before the timing, after a blank line.
          t.pop_back();
        } else if (auto rest = text_before_number(prev.text, last + 1)) {
          number = std::to_string(last + 1);
          if (rest->empty())
            t.pop_back();
          else
            prev.text = *rest;
        }
      }
    }
    CueDraft cue;
    cue.number = number;
    cue.start = s;
    cue.end = e;
    cue.position = position;
    cue.guessed = !s || !e;
    if (!number.empty())
      last = number_value(number);
    else
      last += 1;
    if (cue.number.empty()) cue.number = std::to_string(last);
    out.cues.push_back(std::move(cue));
  };

  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t position = i + 1;
    std::string_view line = tx::strip(lines[i]);
    if (line.empty()) {
      blank = true;
      in_block = false;
      continue;
    }
    std::vector<Timing> timings = line_timings(line);
    const bool header = vtt && !seen_content && core::subs::starts_with_word(line, "WEBVTT");
    if (timings.empty() && vtt && blank && (header || core::subs::is_block_keyword(line))) in_block = true;
    seen_content = true;
    if (in_block) {
      blank = false;
      continue;
    }
    if (header) {  // a WebVTT paste on one line: the header word is no text
      line = tx::strip(line.substr(6));
      timings = line_timings(line);
    }
    if (out.cues.empty() && !timings.empty()) {
      std::string_view first = timings.front().from;
      size_t colons = 0, digits = 0;
      for (size_t k = 0; k < first.size();) {
        char32_t c = tx::next_cp(first, k);
        if (c == ':' || c == U'\uFF1A')
          ++colons;
        else if (!colons && tx::is_decimal(c))
          ++digits;
      }
      if (colons == 2 && digits >= 2) out.hour_width = 2;
    }
    if (timings.empty()) {
      // A cue number on a line of its own, after a blank line, followed by a
      // text line: the cue's timing line was lost.
      std::vector<TextLine>& t = texts();
      if (!t.empty() && t.back().whole_line && t.back().blank_before && !blank && !out.cues.empty() && t.size() > 1) {
        if (auto n = cue_number_line(t.back().text); n && number_value(*n) == last + 1) {
          blank = false;
          start_cue(t.back().position, std::nullopt, std::nullopt);
        }
      }
      texts().push_back({position, std::string(line), true, blank});
      blank = false;
      continue;
    }
    size_t from = 0;
    for (const Timing& m : timings) {
      std::string_view part = tx::strip(line.substr(from, m.start - from));
      if (!part.empty()) {
        texts().push_back({position, std::string(part), false, blank && from == 0});
        blank = false;
      }
      start_cue(position, loose_ms(m.from), loose_ms(m.to));
      blank = false;
      from = m.end;
    }
    std::string_view rest = tx::strip(line.substr(from));
    if (!rest.empty()) texts().push_back({position, std::string(rest), false, false});
    blank = false;
  }
  // Times that could not be read come from the neighbours, in the order of the paste.
  for (size_t k = 0; k < out.cues.size(); ++k) {
    for (const std::optional<long long>& t : {out.cues[k].start, out.cues[k].end})
      if (t && *t >= 36000000) out.hour_width = 2;
    CueDraft& c = out.cues[k];
    if (!c.start) c.start = k > 0 ? out.cues[k - 1].end : std::optional<long long>(0);
    if (!c.end) {
      // Up to the next cue whose start reads, shared with the cues before it whose starts do not.
      size_t n = k + 1;
      while (n < out.cues.size() && !out.cues[n].start) ++n;
      if (n < out.cues.size() && *out.cues[n].start > *c.start)
        c.end = *c.start + (*out.cues[n].start - *c.start) / static_cast<long long>(n - k);
      if (!c.end || *c.end <= *c.start) c.end = *c.start + core::subs::kMinCueMillis;
    }
  }
  return out;
}

// A timing in the repair's own form: SRT "HH:MM:SS,mmm", WebVTT with hours
// of the given width (one: "H:MM:SS.mmm", two: "HH:MM:SS.mmm").
std::string layout_timing(long long start, long long end, bool vtt, int hour_width) {
  auto one = [&](long long ms) {
    std::string t = native::ms_to_clock(ms, vtt ? native::Clock::Vtt : native::Clock::Srt);
    if (vtt && hour_width == 2 && t.find(':') == 1) t.insert(0, "0");
    return t;
  };
  return one(start) + " --> " + one(end);
}

// The paste laid out in the form the WebVTT header removal cuts: the text
// before the first cue, then each cue as its number line, its timing line and
// its text lines, a blank line between cues.
std::string laid_out_text(const Layout& layout, bool vtt) {
  std::string out;
  for (const TextLine& t : layout.before) out += t.text + "\n";
  if (!layout.before.empty()) out += "\n";
  for (const CueDraft& c : layout.cues) {
    out += c.number + "\n" + layout_timing(*c.start, *c.end, vtt, layout.hour_width) + "\n";
    for (const TextLine& t : c.lines) out += t.text + "\n";
    out += "\n";
  }
  return out;
}

// Whether the text holds white space (\s of the regular expressions).
bool has_space(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t c = tx::next_cp(s, i);
    if (c <= 0x3000 && tx::is_space(c)) return true;
  }
  return false;
}

// Whether a run of carets stands between two of a digit, "," and ":", as each
// caret repair needs.
bool caret_between_marks(std::string_view s) {
  auto mark = [](char32_t c) { return c == ',' || c == ':' || tx::is_decimal(c); };
  for (size_t p = s.find('^'); p != std::string_view::npos; p = s.find('^', p)) {
    size_t end = s.find_first_not_of('^', p);
    if (p > 0 && end != std::string_view::npos) {
      size_t before = tx::prev_cp_start(s, p), after = end;
      if (mark(tx::next_cp(s, before)) && mark(tx::next_cp(s, after))) return true;
    }
    if (end == std::string_view::npos) break;
    p = end;
  }
  return false;
}

// Line breaks dropped, spaces kept as carets (a run of n spaces leaves n/2
// carets, rounded up), all other white space dropped, carets next to digits,
// commas and colons removed.
std::string mark_and_squeeze(std::string_view text) {
  // Line breaks out, then each run of spaces and carets (now side by side) as
  // half as many carets, rounded up.
  std::string s;
  s.reserve(text.size());
  size_t run = 0;
  for (char c : text) {
    if (c == '\n') continue;
    if (c == ' ' || c == '^') {
      ++run;
      continue;
    }
    if (run) s.append((run + 1) / 2, '^');
    run = 0;
    s.push_back(c);
  }
  if (run) s.append((run + 1) / 2, '^');
  static const core::regex::Regex& blanks = cached("\\s+");
  if (has_space(s)) s = blanks.sub("", s);
  static const core::regex::Regex* const repairs[] = {&cached("(\\d)\\^+(\\d)"), &cached("(\\d)\\^+(,)"),
                                                      &cached("(,)\\^+(\\d)"), &cached("(\\d)\\^+(:)"),
                                                      &cached("(:)\\^+(\\d)")};
  if (caret_between_marks(s))
    for (const core::regex::Regex* r : repairs) s = r->sub("\\1\\2", s);
  return s;
}

// A cue's text lines as the repair writes them: joined without a break,
// squeezed as above, carets back to spaces, no blanks at either end. SRT
// also gets back a comma lost before the milliseconds of a time in the text.
std::string cue_text(const std::vector<TextLine>& lines, bool vtt) {
  std::string joined;
  for (const TextLine& t : lines) {
    joined += t.text;
    joined += '\n';
  }
  std::string s = mark_and_squeeze(joined);
  static const core::regex::Regex& glued_ms = cached(":(\\d{2})(\\d{3})");
  if (!vtt && s.find(':') != std::string::npos) s = glued_ms.sub(":\\1,\\2", s);
  return std::string(tx::strip(tx::replace(s, "^", " ")));
}

std::vector<Cue> layout_cues(const Layout& layout, bool vtt) {
  std::vector<Cue> cues;
  for (const CueDraft& c : layout.cues)
    cues.push_back({c.number, layout_timing(*c.start, *c.end, vtt, layout.hour_width), cue_text(c.lines, vtt)});
  return cues;
}

// Whether the cue-text branch reads the cleaned paste: it holds an arrow or a timing.
bool holds_cues(std::string_view s) { return tx::contains(s, "-->") || loose_timing().search(s); }

// One cell of a pasted table: its text and whether it stood in quotes.
struct Cell {
  std::string text;
  bool quoted = false;
};

// The lines of a cell that held line breaks, as one line: joined without a
// blank, as the cue-text repair joins them, except between two ASCII words.
std::string cell_line(std::string_view text) {
  std::string out;
  for (const std::string& piece : tx::split(text, "\n")) {
    std::string_view line = tx::strip(piece);
    if (line.empty()) continue;
    auto ascii_word = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); };
    if (!out.empty() && ascii_word(out.back()) && ascii_word(line.front())) out.push_back(' ');
    out.append(line);
  }
  return out;
}

// The rows of a table as spreadsheets copy it: tab-separated cells, one row a
// line; a cell holding line breaks, tabs or quotes comes in quotes, with its
// quotes doubled. A quote that does not open such a cell is text.
std::vector<std::vector<Cell>> table_rows(std::string_view s) {
  std::vector<std::vector<Cell>> rows(1);
  Cell cell;
  size_t i = 0;
  auto end_cell = [&] {
    rows.back().push_back(std::move(cell));
    cell = Cell();
  };
  while (i <= s.size()) {
    if (cell.text.empty() && !cell.quoted && i < s.size() && s[i] == '"') {
      // A quoted cell: up to the quote that is not doubled, then a tab, a line end or the end.
      std::string text;
      size_t k = i + 1;
      bool closed = false, special = false;
      while (k < s.size()) {
        if (s[k] == '"') {
          if (k + 1 < s.size() && s[k + 1] == '"') {
            text.push_back('"');
            special = true;
            k += 2;
            continue;
          }
          closed = true;
          ++k;
          break;
        }
        special |= s[k] == '\n' || s[k] == '\t';
        text.push_back(s[k++]);
      }
      if (closed && special && (k == s.size() || s[k] == '\t' || s[k] == '\n')) {
        cell.text = cell_line(text);
        cell.quoted = true;
        i = k;
        continue;
      }
    }
    if (i == s.size()) {
      end_cell();
      break;
    }
    char c = s[i++];
    if (c == '\t') {
      end_cell();
    } else if (c == '\n') {
      end_cell();
      rows.emplace_back();
    } else {
      cell.text.push_back(c);
    }
  }
  return rows;
}

// Whether a cell holds a decimal digit of any script.
bool has_digit(std::string_view cell) {
  for (size_t i = 0; i < cell.size();)
    if (tx::decimal_value(tx::next_cp(cell, i)) >= 0) return true;
  return false;
}

// A row of column titles: no digit in its number cell, words without a digit
// in both time cells ("ID / Start / End / English Subtitle").
bool header_row(const std::vector<std::string>& f) {
  return f.size() >= 3 && !has_digit(f[0]) && !tx::strip(f[1]).empty() && !has_digit(f[1]) &&
         !tx::strip(f[2]).empty() && !has_digit(f[2]);
}

bool names_japanese(std::string_view title) {
  return tx::contains(tx::lower(title), "japanese") || tx::contains(title, "日本語");
}
bool names_english(std::string_view title) {
  return tx::contains(tx::lower(title), "english") || tx::contains(title, "英語");
}

// A cell that is a number or a time, or a part of one: digits, with clock marks and blanks only.
bool number_or_time(std::string_view cell) {
  return has_digit(cell) && cached("[\\d\\s:,.\u3001\uFF1A\uFF0C\uFF0E]*").fullmatch(cell).has_value();
}

// A table pasted from a spreadsheet: one row per line, tab-separated fields
// number, start, end, text. Blank lines and empty cells between two others
// (runs of tabs) do not count, unless a header row names the Japanese
// column: then the cells are taken by their place under the titles.
PastedTable read_table(std::string_view text) {
  std::string s = cached("\r\n").sub("\n", text);
  PastedTable t;
  std::vector<std::string> titles;
  std::optional<size_t> japanese;  // the header's Japanese column (0-based)
  size_t row_number = 0;
  for (std::vector<Cell>& row : table_rows(s)) {
    bool blank = true;
    for (const Cell& c : row) blank = blank && !c.quoted && tx::strip(c.text).empty();
    if (blank) continue;
    ++row_number;
    std::vector<std::string> raw;
    for (Cell& c : row) raw.push_back(std::string(tx::strip(c.text)));
    std::vector<std::string> f;  // without the empty cells between two others
    std::vector<size_t> column;  // each field's column in the pasted row, from 1
    for (size_t k = 0; k < row.size(); ++k)
      if (k == 0 || k + 1 == row.size() || !raw[k].empty() || row[k].quoted) {
        f.push_back(raw[k]);
        column.push_back(k + 1);
      }
    if (header_row(f)) {
      t.header_rows.push_back(row_number);
      t.header_titles.push_back(tx::join(raw, " / "));
      if (titles.empty()) {
        titles = raw;
        for (size_t k = 3; k < raw.size() && !japanese; ++k)
          if (names_japanese(raw[k])) japanese = k;
        if (japanese) t.text_column = *japanese + 1;
      }
      // It stays a row like any other here; its times cannot be read, so no file takes it.
      if (f.size() >= 4) {
        size_t text = japanese && *japanese < raw.size() ? *japanese : 3;
        t.cues.push_back({f[0], f[1] + " --> " + f[2], japanese ? raw[text] : f[3]});
      }
      continue;
    }
    auto text_cell = [&](size_t col, const std::string& cell) {
      if (!cell.empty()) t.texts.push_back({row_number, col, cell});
    };
    if (japanese ? raw.size() < 4 : f.size() < 4) {
      // No cue: what is not a number or a time in it is text that no cue holds.
      for (size_t k = 0; k < f.size(); ++k)
        if (!number_or_time(f[k])) text_cell(column[k], f[k]);
      continue;
    }
    if (japanese) {
      std::string cue_text = *japanese < raw.size() ? raw[*japanese] : std::string();
      text_cell(*japanese + 1, cue_text);
      // Other text columns than the titled ones (English, Japanese) are not used.
      for (size_t k = 3; k < raw.size(); ++k)
        if (k != *japanese && !(k < titles.size() && names_english(titles[k]))) text_cell(k + 1, raw[k]);
      t.cues.push_back({raw[0], raw[1] + " --> " + raw[2], std::move(cue_text)});
      continue;
    }
    text_cell(column[3], f[3]);
    for (size_t k = 4; k < f.size(); ++k) {
      t.extra_columns = t.extra_columns || !f[k].empty();
      text_cell(column[k], f[k]);
    }
    t.cues.push_back({f[0], f[1] + " --> " + f[2], f[3]});
  }
  // A last row without text drops out whole.
  if (!t.cues.empty() && t.cues.back()[2].empty()) t.cues.pop_back();
  return t;
}

}  // namespace

std::vector<Cue> repair_srt(std::string_view text) {
  std::string s = clean_common(text, true);
  if (!holds_cues(s)) return read_table(s).cues;
  return layout_cues(lay_out(s, false), false);
}

std::vector<Cue> repair_vtt(std::string_view text, const std::function<std::string(std::string)>& header_removal) {
  std::string s = clean_common(text, false);
  if (!holds_cues(s)) return read_table(s).cues;
  // The header removal sees the cues laid out one line each for number and
  // timing, so that it cuts right before the first cue and no later.
  Layout first = lay_out(s, true);
  std::string laid = first.cues.empty() ? s : laid_out_text(first, true);
  return layout_cues(lay_out(header_removal(std::move(laid)), true), true);
}

namespace {

// The text lines of a laid-out paste, in the form the repair writes cue text.
std::vector<core::accounting::Unplaced> text_lines_of(const Layout& layout, bool vtt) {
  std::vector<core::accounting::Unplaced> pieces;
  auto add = [&](const TextLine& t) { pieces.push_back({t.position, cue_text({t}, vtt)}); };
  for (const TextLine& t : layout.before) add(t);
  for (const CueDraft& c : layout.cues)
    for (const TextLine& t : c.lines) add(t);
  return pieces;
}

std::string guessed_note_of(const Layout& layout, bool vtt) {
  std::vector<core::accounting::Unplaced> guessed;
  for (const CueDraft& c : layout.cues)
    if (c.guessed) guessed.push_back({c.position, c.lines.empty() ? std::string() : cue_text({c.lines[0]}, vtt)});
  if (guessed.empty()) return {};
  std::string ja = "時刻の読めない字幕があり、前後の字幕の時刻で補いました: ";
  std::string en = "The times of " + std::to_string(guessed.size()) + (guessed.size() == 1 ? " cue" : " cues") +
                   " could not be read and were taken from the cues around them: ";
  const core::accounting::Listing listed = core::accounting::listing(core::accounting::Unit::Line, guessed);
  ja += listed.ja;
  en += listed.en;
  return ja + "。時刻を確かめてください。 (" + en + ". Check their times.)";
}

std::string account_of(const Layout& layout, std::string_view written, bool vtt) {
  return core::accounting::unplaced_message("", core::accounting::Unit::Line,
                                            core::accounting::missing_from(text_lines_of(layout, vtt), written));
}

}  // namespace

std::vector<core::accounting::Unplaced> pasted_text_lines(std::string_view text, bool vtt) {
  std::string s = clean_common(text, !vtt);
  if (!holds_cues(s)) return {};
  return text_lines_of(lay_out(s, vtt), vtt);
}

std::string guessed_times_note(std::string_view pasted, bool vtt) {
  std::string s = clean_common(pasted, !vtt);
  if (!holds_cues(s)) return {};
  return guessed_note_of(lay_out(s, vtt), vtt);
}

std::string paste_account(std::string_view pasted, std::string_view written, bool vtt) {
  std::string s = clean_common(pasted, !vtt);
  if (!holds_cues(s)) return {};
  return account_of(lay_out(s, vtt), written, vtt);
}

std::vector<std::string> paste_notes(std::string_view pasted, std::string_view written, bool vtt) {
  std::string s = clean_common(pasted, !vtt);
  if (!holds_cues(s)) return table_notes(read_table(s), written);
  const Layout layout = lay_out(s, vtt);
  std::vector<std::string> notes;
  for (std::string note : {guessed_note_of(layout, vtt), account_of(layout, written, vtt)})
    if (!note.empty()) notes.push_back(std::move(note));
  return notes;
}

std::optional<PastedTable> pasted_table(std::string_view text, bool vtt) {
  std::string s = clean_common(text, !vtt);
  if (holds_cues(s)) return std::nullopt;
  return read_table(s);
}

std::vector<std::string> table_notes(const PastedTable& table, std::string_view written) {
  std::vector<std::string> notes;
  for (size_t k = 0; k < table.header_rows.size(); ++k) {
    const std::string row = std::to_string(table.header_rows[k]);
    notes.push_back("貼り付けた表の" + row + "行目は見出し行なので、字幕にしていません。(Row " + row +
                    " of the pasted table is a header row and was not written as a cue: " + table.header_titles[k] +
                    ")");
  }
  if (table.extra_columns)
    notes.push_back(
        "貼り付けた表の5列目以降は使っていません。「Japanese Subtitle」という見出し行がないため、4列目を訳文と"
        "しました。日本語が5列目にあるときは、見出し行ごと貼り付けてください。(A fifth column of the pasted table "
        "was ignored: without a header row naming \"Japanese Subtitle\", the fourth column is the translation. "
        "Paste the header row with the table when the Japanese text is in the fifth column.)");
  // Every text cell stands in the written text or is named here with its row.
  std::vector<core::accounting::Unplaced> cells;
  for (const TableCell& c : table.texts) cells.push_back({c.row, c.text});
  std::string unplaced = core::accounting::unplaced_message("", core::accounting::Unit::Row,
                                                            core::accounting::missing_from(cells, written));
  if (!unplaced.empty()) notes.push_back(std::move(unplaced));
  return notes;
}

std::string join_cues(const std::vector<Cue>& cues) {
  std::string out;
  for (size_t k = 0; k < cues.size(); ++k) {
    if (k) out += "\n\n";
    out += cues[k][0];
    out += '\n';
    out += cues[k][1];
    out += '\n';
    out += cues[k][2];
  }
  return out;
}

std::optional<std::vector<Cue>> split_joined(std::string_view text) {
  std::vector<Cue> cues;
  if (text.empty()) return cues;
  std::vector<std::string> lines = tx::split(text, "\n");
  if ((lines.size() + 1) % 4 != 0) return std::nullopt;
  for (size_t k = 0; k + 2 < lines.size(); k += 4) {
    if (k + 3 < lines.size() && !lines[k + 3].empty()) return std::nullopt;
    cues.push_back({lines[k], lines[k + 1], lines[k + 2]});
  }
  return cues;
}

bool readable_timing(std::string_view timing, bool vtt) {
  std::vector<std::string> sides = tx::split(timing, " --> ");
  if (sides.size() != 2) return false;
  const core::regex::Regex& form =
      vtt ? cached("(?:\\d+:)?\\d{2}:\\d{2}\\.\\d{3}")
          : cached(
                "[0-9]+[,.:\uFF0C\uFF0E\u3002\uFF1A][0-9]+[,.:\uFF0C\uFF0E\u3002\uFF1A][0-9]+"
                "(?:[,.:\uFF0C\uFF0E\u3002\uFF1A][0-9]*)?");
  for (const std::string& side : sides)
    if (!form.fullmatch(tx::strip(side))) return false;
  return true;
}

namespace {

// An arrow character of the cue-header repair.
bool arrow_char(char32_t c) {
  return c == '-' || c == '=' || c == '~' || c == '>' || (c >= U'\u2010' && c <= U'\u2015') || c == U'\u2212' ||
         c == U'\u301C' || c == U'\uFF0D' || c == U'\uFF1D' || c == U'\uFF1E' || c == U'\uFF5E' || c == U'\u2192' ||
         c == U'\u21D2' || c == U'\u27F6' || c == U'\u27F9' || c == U'\u2794' || c == U'\u279C' || c == U'\u27A1';
}

// Whether a run of blanks (no line break) and arrow characters, holding at
// least one arrow character, stands between two digits and is something
// else than "-->" with spaces or tabs around: the only arrow the other-arrow
// repair rewrites (the arrow between two clock times is always such a whole run).
bool other_arrow_between_digits(std::string_view s) {
  size_t i = 0, prev = std::string_view::npos;  // the start of the character before
  auto continuation = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
  while (i < s.size()) {
    const size_t start = i;
    // Characters U+4000..U+CFFF and U+E000..U+EFFF (CJK) are neither blank
    // nor arrow: passed over without decoding.
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    if (lead >= 0xE4 && lead <= 0xEE && lead != 0xED && continuation(i + 1) && continuation(i + 2)) {
      prev = start;
      i += 3;
      continue;
    }
    const char32_t c = tx::next_cp(s, i);
    const bool blank = c != '\n' && c <= 0x3000 && tx::is_space(c);
    if (!blank && !arrow_char(c)) {
      prev = start;
      continue;
    }
    bool arrow = false;
    std::string kept;
    size_t j = start;
    while (j < s.size()) {
      size_t k = j;
      const char32_t d = tx::next_cp(s, k);
      if (arrow_char(d))
        arrow = true;
      else if (d == '\n' || d > 0x3000 || !tx::is_space(d))
        break;
      if (d != ' ' && d != '\t') tx::append_utf8(kept, d);
      j = k;
    }
    if (arrow && kept != "-->" && prev != std::string_view::npos && j < s.size()) {
      size_t b = prev, a = j;
      if (tx::is_decimal(tx::next_cp(s, b)) && tx::is_decimal(tx::next_cp(s, a))) return true;
    }
    i = j;
    prev = std::string_view::npos;  // the run's own last character is no digit
  }
  return false;
}

// Whether the text holds a character that ascii_clock_marks changes.
bool has_wide_clock_mark(std::string_view s) {
  for (size_t p = s.find("\xEF\xBC"); p != std::string_view::npos; p = s.find("\xEF\xBC", p + 1)) {
    if (p + 2 >= s.size()) break;
    const unsigned char b = static_cast<unsigned char>(s[p + 2]);
    if (b == 0x8C || b == 0x8E || (b >= 0x90 && b <= 0x9A)) return true;
  }
  return tx::contains(s, "\u3000");
}

}  // namespace

std::string ascii_cue_headers(std::string_view text) {
  // Machine translation also rewrites the arrow ("->", "→", "⇒", "－－＞",
  // "—>", "=>"...). Between two clock times (hours, or a fraction of a
  // second, present) on one line, whatever stands there is the arrow; an
  // arrow in a cue text, between anything else, stays.
  static const std::string clock =
      "(?:\\d{1,3}[^\\S\\n]*[:\uFF1A][^\\S\\n]*\\d{2}[^\\S\\n]*[:\uFF1A][^\\S\\n]*\\d{2}"
      "(?:[^\\S\\n]*[,.\uFF0C\uFF0E\u3001][^\\S\\n]*\\d{1,3})?"
      "|\\d{2}[^\\S\\n]*[:\uFF1A][^\\S\\n]*\\d{2}[^\\S\\n]*[,.\uFF0C\uFF0E\u3001][^\\S\\n]*\\d{1,3})";
  static const std::string arrow =
      "(?:[^\\S\\n]*[\\-=~>\u2010-\u2015\u2212\u301C\uFF0D\uFF1D\uFF1E\uFF5E\u2192\u21D2\u27F6\u27F9\u2794\u279C"
      "\u27A1])+[^\\S\\n]*";
  static const core::regex::Regex& other_arrow = cached("((?:\\d+\\s*)?" + clock + ")(" + arrow + ")(" + clock + ")");
  std::string s = !other_arrow_between_digits(text)
                      ? std::string(text)
                      : other_arrow.sub_fn(
                            [](const core::regex::Match& m) {
                              std::string a;
                              for (char c : m.group(2))
                                if (c != ' ' && c != '\t') a.push_back(c);
                              // "-->" and its broken forms are left to the arrow repair.
                              if (a == "-->") return std::string(m.group());
                              return ascii_clock_marks(m.group(1)) + " --> " + ascii_clock_marks(m.group(3));
                            },
                            text);
  // A time: digit runs joined by ":", "," or "." (either width) or "、", with
  // blanks allowed around each mark; at most four fields, so the digits of a
  // cue text after the end time stay out.
  static const std::string time = "\\d+(?:\\s*[:,.\uFF1A\uFF0C\uFF0E\u3001]\\s*\\d+){1,3}";
  static const std::string pattern = "(?:\\d+\\s*)?" + time + "\\s*-\\s*-\\s*>\\s*" + time;
  static const core::regex::Regex& header = cached(pattern);
  // Each match is written with ASCII clock marks: nothing to do without them.
  if (!has_wide_clock_mark(s)) return s;
  return header.sub_fn([](const core::regex::Match& m) { return ascii_clock_marks(m.group()); }, s);
}

namespace {

// Whether the workbook's clock reader takes both times of a timing line (the
// end time is the first word after the arrow).
bool clock_reads(const std::string& timing) {
  std::vector<std::string> sides = tx::split(timing, " --> ");
  if (sides.size() != 2) return false;
  std::vector<std::string> end = tx::split_ws(sides[1], 1);
  return native::try_time_to_seconds(sides[0]) && !end.empty() && native::try_time_to_seconds(end[0]);
}

}  // namespace

std::vector<Cue> writable_cues(std::vector<Cue> cues, bool vtt, const std::function<void(const Cue&)>& dropped) {
  const native::Clock form = vtt ? native::Clock::Vtt : native::Clock::Srt;
  std::vector<Cue> kept;
  for (Cue& c : cues) {
    c[0] = ascii_clock_marks(c[0]);
    c[2] = std::string(tx::strip(c[2]));
    // An arrow left in a text (a broken cue header kept as text) would make
    // the readers take the line for a timing line and lose the text.
    while (tx::contains(c[2], "-->")) c[2] = tx::replace(c[2], "-->", "->");
    std::string timing = ascii_clock_marks(c[1]);
    if (!readable_timing(timing, vtt) || !clock_reads(timing)) {
      // Times the clock reader takes (a short fraction, hours left out) are
      // written again in the file's own form.
      std::vector<std::string> sides = tx::split(timing, " --> ");
      std::optional<long long> start, end;
      if (sides.size() == 2) {
        if (auto s = native::try_time_to_seconds(sides[0])) start = native::round_to_ms(*s);
        if (auto e = native::try_time_to_seconds(sides[1])) end = native::round_to_ms(*e);
      }
      std::string rewritten;
      if (start && end) rewritten = native::ms_to_clock(*start, form) + " --> " + native::ms_to_clock(*end, form);
      if (rewritten.empty() || !readable_timing(rewritten, vtt)) {
        dropped(c);
        continue;
      }
      timing = std::move(rewritten);
    }
    if (vtt) {
      // WebVTT files are read from their first cue whose two times have
      // hours of one width: "9:59:59.000 --> 10:00:01.000" is written
      // "09:59:59.000 --> 10:00:01.000", or the reader takes it for header.
      size_t arrow = timing.find(" --> ");
      if (arrow != std::string::npos) {
        size_t a = timing.find(':'), b = timing.find(':', arrow);
        if (a == 1 && b == arrow + 7)
          timing.insert(0, "0");
        else if (a == 2 && b == arrow + 6)
          timing.insert(arrow + 5, "0");
      }
    }
    c[1] = std::move(timing);
    // A kept cue without a number (an empty or mangled number cell) is
    // numbered by its place: WebVTT files are read from their first numbered cue.
    if (!core::subs::digits_only(tx::strip(c[0]))) c[0] = std::to_string(kept.size() + 1);
    kept.push_back(std::move(c));
  }
  return kept;
}

// ------------------------------------------------------------------- cue triples

namespace {

using core::subs::digits_only;

// The two times of a timing line: split at " --> " (or at a bare "-->"), the
// end time without cue settings after it.
std::vector<std::string> timing_pieces(std::string_view stripped) {
  std::vector<std::string> pieces = tx::split(stripped, " --> ");
  if (pieces.size() < 2) {
    pieces = tx::split(stripped, "-->");
    for (std::string& p : pieces) p = std::string(tx::strip(p));
  }
  return pieces;
}

}  // namespace

std::vector<Triple> parse_segments(const std::vector<std::string>& lines,
                                   const std::function<double(std::string_view)>& to_seconds,
                                   const TimeErrorSink& on_error) {
  std::vector<Triple> out;
  std::optional<double> start, end;
  std::string pending;
  bool open = false;                      // a timing line was read for a cue not yet appended
  size_t last_blank = std::string::npos;  // length of pending before its last blank line

  auto emit = [&](std::string_view body) { out.push_back({std::string(tx::strip(body)), start, end}); };
  auto reset = [&] {
    pending.clear();
    last_blank = std::string::npos;
  };

  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view raw = lines[i];
    if (i == 0 && tx::startswith(raw, "\uFEFF")) raw.remove_prefix(3);  // a byte-order mark is no text
    std::string_view line = tx::strip(raw);

    bool is_timing = tx::contains(line, "-->");
    if (!is_timing && digits_only(line) && i + 1 < lines.size() && tx::contains(lines[i + 1], "-->")) {
      if (!pending.empty()) emit(pending);
      reset();
      open = false;
      continue;
    }
    if (is_timing) {
      // A timing line always starts a cue, with or without a number line before it.
      if (open) {
        std::string_view body = pending;
        // Text after the last blank line is the next cue's identifier, not text.
        if (last_blank != std::string::npos && !tx::strip(body.substr(last_blank)).empty())
          body = body.substr(0, last_blank);
        if (!body.empty()) emit(body);
      }
      reset();  // text before the first cue (a header, an identifier) is no cue text
      open = true;
      std::vector<std::string> pieces = timing_pieces(line);
      try {
        double s = to_seconds(pieces[0]);
        std::vector<std::string> end_words = tx::split_ws(pieces[1], 1);
        double e = to_seconds(end_words.empty() ? std::string_view() : std::string_view(end_words[0]));
        start = s;
        end = e;
      } catch (const core::Error& err) {
        if (err.kind() != core::ErrKind::Value) throw;
        on_error(pieces, err.what());
        start.reset();
        end.reset();
      }
      continue;
    }
    if (line.empty()) last_blank = pending.size();
    pending.append(line);
    pending.push_back(' ');
  }
  if (!pending.empty()) emit(pending);
  return out;
}

// ------------------------------------------------------------------- the handlers' files

std::string japanese_file_text(std::string_view repaired, bool vtt,
                               const std::function<void(const std::string&)>& note) {
  const std::string no_cue =
      "貼り付けたテキストに字幕のキューが見つかりません。"
      "翻訳した字幕を、番号とタイムスタンプの行も含めて貼り付けてください。"
      "(No subtitle cue was found in the pasted text: paste the translated subtitles with their numbers and timing "
      "lines.)";
  std::string_view body = repaired;
  std::string prefix;
  if (vtt && tx::startswith(body, kVttHeader)) {
    prefix = std::string(kVttHeader);
    body.remove_prefix(kVttHeader.size());
  }
  // Only cues whose times a reader takes, written so that the caption reader
  // takes them too (a table's header row, for one, is no cue).
  if (auto cues = split_joined(body)) {
    auto dropped = [&](const Cue& c) {
      // A table's header row (no digit in its number or its times) is told about with the table.
      if (!has_digit(c[0]) && !has_digit(c[1])) return;
      note("貼り付けた字幕 " + c[0] + " は時刻「" + c[1] + "」が読めないため、書き出していません（文「" + c[2] +
           "」）。時刻を直してから貼り付け直してください。 (Dropping the pasted cue " + c[0] +
           ", its times cannot be read: " + c[1] + " " + c[2] + ". Mend its times and paste again.)");
    };
    std::vector<Cue> kept = writable_cues(std::move(*cues), vtt, dropped);
    if (kept.empty()) throw core::value_error(no_cue);
    return prefix + join_cues(kept) + "\n";
  }
  if (tx::strip(body).empty()) throw core::value_error(no_cue);
  return std::string(repaired) + "\n";
}

bool vtt_path(std::string_view path) { return tx::endswith(tx::lower(path), ".vtt"); }

bool subtitle_path(std::string_view path) { return vtt_path(path) || tx::endswith(tx::lower(path), ".srt"); }

std::string workbook_path(std::string_view english_path) { return core::path::splitext(english_path).first + ".xlsx"; }

namespace {

core::align::Times cue_times(const Triple& t) {
  if (!t.start || !t.end) return std::nullopt;
  auto s = native::round_to_ms(*t.start), e = native::round_to_ms(*t.end);
  if (!s || !e) return std::nullopt;
  return core::align::Span{*s, *e};
}

std::string joined_texts(const std::vector<Triple>& cues, size_t first, size_t count) {
  std::string out;
  for (size_t k = first; k < first + count; ++k) {
    if (k > first) out += '\n';
    out += cues[k].text;
  }
  return out;
}

}  // namespace

WorkbookRows workbook_rows(const std::vector<Triple>& english, const std::vector<Triple>& japanese,
                           const std::function<void(const std::string&)>& skipped,
                           const std::function<void(const std::string&)>& unmatched) {
  WorkbookRows out;
  if (english.empty()) return out;
  std::vector<core::align::Times> en_times, ja_times;
  en_times.reserve(english.size());
  ja_times.reserve(japanese.size());
  for (const Triple& t : english) en_times.push_back(cue_times(t));
  for (const Triple& t : japanese) ja_times.push_back(cue_times(t));
  // Cues without times pair with nothing: an English one is skipped with a
  // message, as before; a Japanese one keeps a row of its own right after the
  // Japanese cue before it.
  const core::align::Alignment alignment = core::align::by_time(en_times, ja_times);

  out.rows.reserve(alignment.rows.size());
  for (const core::align::Row& r : alignment.rows) {
    WorkbookRow row;
    if (r.english_count) {
      const Triple& first = english[r.english_first];
      const Triple& last = english[r.english_first + r.english_count - 1];
      if (!first.start || !first.end) {  // alone: an English cue with a time pairs
        skipped(first.text);
        continue;
      }
      row.id = r.english_first + 1;
      row.start = first.start;
      row.end = last.end;
      row.english = joined_texts(english, r.english_first, r.english_count);
    } else {
      row.start = japanese[r.japanese_first].start;
      row.end = japanese[r.japanese_first + r.japanese_count - 1].end;
      out.japanese_alone = true;
    }
    if (r.japanese_count) row.japanese = joined_texts(japanese, r.japanese_first, r.japanese_count);
    out.rows.push_back(std::move(row));
  }
  if (alignment.english_alone || alignment.japanese_alone) {
    // Both files' cues by their position counted from 1, as the ID column counts the English ones.
    auto named = [](const std::vector<Triple>& cues, const std::vector<core::align::Times>& times) {
      std::vector<core::align::NamedCue> out;
      out.reserve(cues.size());
      for (size_t k = 0; k < cues.size(); ++k) out.push_back({k + 1, times[k], cues[k].text});
      return out;
    };
    unmatched(core::align::unmatched_note(alignment, named(english, en_times), named(japanese, ja_times)));
  }
  return out;
}

}  // namespace regroup::reassembly
