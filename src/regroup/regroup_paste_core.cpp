#include "regroup/regroup_paste_core.hpp"

#include <algorithm>
#include <unordered_map>

#include "core/accounting.hpp"
#include "core/errors.hpp"
#include "core/regex.hpp"
#include "core/subtitle_lines.hpp"
#include "core/subtitle_write.hpp"
#include "core/text.hpp"

namespace regroup::paste {

namespace subs = core::subs;
namespace tx = core::text;
namespace acc = core::accounting;
using core::regex::cached;
using subs::Tolerance;

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

bool is_digit_cp(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0x80 && tx::is_decimal(c)); }

// ------------------------------------------------------------------ cleaning

// The paste with the repairs of every paste applied, cut into its lines, each
// line with the 1-based line of the paste it comes from.
struct Cleaned {
  std::string text;
  std::vector<std::string_view> lines;  // code fence lines are empty
  std::vector<uint32_t> origin;
};

// "-\s*-\s*>" with white space in it (a line break too) at s[i] == '-': its end, or kNone.
size_t broken_arrow_end(std::string_view s, size_t i, uint32_t& breaks) {
  size_t j = i + 1;
  bool spaced = false;
  uint32_t n = 0;
  auto skip = [&] {
    while (j < s.size()) {
      size_t k = j;
      char32_t c = tx::next_cp(s, k);
      if (!tx::is_space(c)) break;
      spaced = true;
      n += c == '\n';
      j = k;
    }
  };
  skip();
  if (j >= s.size() || s[j] != '-') return kNone;
  ++j;
  skip();
  if (j >= s.size() || s[j] != '>' || !spaced) return kNone;
  breaks = n;
  return j + 1;
}

// A line that is only a code fence ("```", "```srt", "~~~"), which chat-style
// translators put around their answer.
bool fence_line(std::string_view line) {
  line = tx::strip(line);
  if (line.size() < 3 || (line[0] != '`' && line[0] != '~')) return false;
  size_t n = 0;
  while (n < line.size() && line[n] == line[0]) ++n;
  if (n < 3) return false;
  for (size_t i = n; i < line.size(); ++i) {
    const char c = line[i];
    const bool ok = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c == '+' ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// "(\d)、(\d)" written "\1,\2", in one left-to-right pass.
std::string ideographic_commas(std::string_view s) {
  static const std::string_view comma = "\u3001";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    const char32_t c = tx::next_cp(s, j);
    if (is_digit_cp(c) && s.substr(j, comma.size()) == comma && j + comma.size() < s.size()) {
      size_t k = j + comma.size();
      if (is_digit_cp(tx::next_cp(s, k))) {
        out.append(s.substr(i, j - i));
        out.push_back(',');
        out.append(s.substr(j + comma.size(), k - j - comma.size()));
        i = k;
        continue;
      }
    }
    out.append(s.substr(i, j - i));
    i = j;
  }
  return out;
}

Cleaned clean(std::string_view paste, Format format) {
  std::string s = tx::universal_newlines(subs::remove_zero_width(paste));
  if (format == Format::Srt && tx::contains(s, "\u3001")) s = ideographic_commas(s);
  Cleaned c;
  c.text.reserve(s.size());
  c.origin.push_back(1);
  uint32_t line = 1;
  size_t i = 0;
  while (i < s.size()) {
    const size_t next = s.find_first_of("-\n", i);
    if (next == std::string::npos) {
      c.text.append(s, i, std::string::npos);
      break;
    }
    c.text.append(s, i, next - i);
    i = next;
    if (s[i] == '\n') {
      c.text.push_back('\n');
      c.origin.push_back(++line);
      ++i;
      continue;
    }
    uint32_t breaks = 0;
    const size_t end = broken_arrow_end(s, i, breaks);
    if (end == kNone) {
      c.text.push_back('-');
      ++i;
      continue;
    }
    c.text += "-->";
    line += breaks;
    i = end;
  }
  const std::vector<std::pair<size_t, size_t>> spans = subs::line_spans(c.text);
  c.lines.reserve(c.origin.size());
  std::string_view all = c.text;
  for (size_t k = 0; k < c.origin.size(); ++k) {
    std::string_view l = k < spans.size() ? all.substr(spans[k].first, spans[k].second - spans[k].first) : "";
    if (l.find_first_of("`~") != std::string_view::npos && fence_line(l)) l = {};
    c.lines.push_back(l);
  }
  return c;
}

// A line made of one dash-like character three times or more ("---",
// "＝＝＝", "***"): outside a cue's own lines, a separator, no text.
// Japanese dashes and long marks ("ーーー", "――") are text.
bool separator_line(std::string_view line) {
  line = tx::strip(line);
  char32_t first = 0;
  size_t n = 0;
  for (size_t i = 0; i < line.size();) {
    const char32_t c = tx::next_cp(line, i);
    if (n == 0) {
      const bool dash = c == '-' || c == '=' || c == '_' || c == '*' || c == '~' || c == '#' || c == 0x2500 ||
                        c == 0x2501 || c == 0xFF1D || c == 0xFF0D;
      if (!dash) return false;
      first = c;
    } else if (c != first) {
      return false;
    }
    ++n;
  }
  return n >= 3;
}

// ------------------------------------------------------------------ timings in a line

bool is_inline_blank(char32_t c) { return c != '\n' && tx::is_space(c); }

bool clock_mark(char32_t c) {
  return c == ':' || c == '.' || c == ',' || c == 0xFF1A || c == 0xFF0E || c == 0xFF0C || c == 0x3002 || c == 0x3001;
}
bool sign_char(char32_t c) { return c == '-' || c == '+' || c == 0x2212; }

char32_t cp_at(std::string_view s, size_t i) { return tx::next_cp(s, i); }

// From i back to the start of the run of blanks (or, with blanks false, of
// characters that are no blank) that ends there, not before low.
size_t run_start(std::string_view line, size_t i, size_t low, bool blanks) {
  while (i > low) {
    size_t j = tx::prev_cp_start(line, i);
    if (is_inline_blank(cp_at(line, j)) != blanks) break;
    i = j;
  }
  return i;
}

// The start of the time that ends right before the arrow at `arrow` (blanks
// between them allowed): digits and time marks, with blanks (a paste's)
// only between a digit and a mark; a sign before it after a blank. kNone
// when no digit stands there. Mirrors how the reader reads a pasted time
// forward.
size_t time_before(std::string_view line, size_t arrow, size_t low) {
  size_t i = run_start(line, arrow, low, true);
  size_t start = kNone;
  while (i > low) {
    size_t j = tx::prev_cp_start(line, i);
    const char32_t c = cp_at(line, j);
    if (is_digit_cp(c)) {
      start = i = j;
      continue;
    }
    if (clock_mark(c)) {
      i = j;
      continue;
    }
    if (is_inline_blank(c) && start != kNone) {
      const size_t k = run_start(line, j, low, true);
      if (k > low) {
        const char32_t before = cp_at(line, tx::prev_cp_start(line, k));
        const char32_t after = cp_at(line, i);
        if ((clock_mark(before) && is_digit_cp(after)) || (is_digit_cp(before) && clock_mark(after))) {
          i = k;
          continue;
        }
      }
    }
    break;
  }
  if (start == kNone) return kNone;
  if (start > low) {
    size_t j = tx::prev_cp_start(line, start);
    if (sign_char(cp_at(line, j)) && (j == low || is_inline_blank(cp_at(line, tx::prev_cp_start(line, j))))) start = j;
  }
  return start;
}

// A timing found in a line.
struct Found {
  size_t start = 0;      // its start time's first byte
  size_t end = 0;        // after its end time
  size_t rest = 0;       // after its WebVTT cue settings (= end when none)
  std::string settings;  // the settings, each word a setting the format defines
  std::optional<long long> start_ms, end_ms;
  std::string_view start_text, end_text;
};

// The timings of a line, left to right: one at the line's start (after
// blanks), and every other arrow between two times.
std::vector<Found> timings_in(std::string_view line, Format format) {
  std::vector<Found> out;
  if (line.find(':') == std::string_view::npos && line.find("\xEF\xBC\x9A") == std::string_view::npos) return out;
  size_t pos = 0;
  auto read_at = [&](size_t s) {
    std::string_view from = line.substr(s);
    subs::TimingRead t = subs::read_timing(from, format, Tolerance::Paste);
    if (!t.shaped) return false;
    if (!t.start_ms) {
      // A start that does not read may hold the cue's number before a blank ("１． 0:00:01.000").
      const size_t blank = t.start_text.find_first_of(" \t");
      if (blank != std::string_view::npos) {
        const size_t s2 = static_cast<size_t>(t.start_text.data() - line.data()) + blank;
        subs::TimingRead t2 = subs::read_timing(line.substr(s2), format, Tolerance::Paste);
        if (t2.shaped && t2.start_ms) t = t2;
      }
    }
    Found f;
    f.start = static_cast<size_t>(t.start_text.data() - line.data());
    f.end = static_cast<size_t>(t.end_text.data() + t.end_text.size() - line.data());
    f.start_ms = t.start_ms;
    f.end_ms = t.end_ms;
    f.start_text = t.start_text;
    f.end_text = t.end_text;
    f.rest = f.end;
    if (format == Format::Vtt) {
      // The words right after the end time that are cue settings.
      size_t i = f.end;
      while (i < line.size()) {
        size_t b = i;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
        size_t e = b;
        while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
        if (b == i || e == b || !subs::is_cue_settings(line.substr(b, e - b), Format::Vtt, Tolerance::Paste)) break;
        if (!f.settings.empty()) f.settings.push_back(' ');
        f.settings.append(line.substr(b, e - b));
        i = f.rest = e;
      }
    }
    out.push_back(std::move(f));
    pos = out.back().rest;
    return true;
  };
  read_at(0);
  while (pos < line.size()) {
    std::optional<subs::Arrow> a = subs::find_arrow(line.substr(pos));
    if (!a) break;
    const size_t arrow = pos + a->pos;
    const size_t s = time_before(line, arrow, pos);
    if (s != kNone && read_at(s)) continue;
    // A garbled time: the word before the arrow.
    const size_t w = run_start(line, run_start(line, arrow, pos, true), pos, false);
    if (w != s && w < arrow && read_at(w)) continue;
    pos = arrow + std::max<size_t>(a->len, 1);
  }
  return out;
}

// Digits of the hours of a time as written (none when it has no hours).
size_t hour_digits(std::string_view time) {
  size_t colons = 0, digits = 0, first = 0;
  for (size_t i = 0; i < time.size();) {
    const char32_t c = tx::next_cp(time, i);
    if (c == ':' || c == 0xFF1A) {
      if (++colons == 1) first = digits;
    } else if (is_digit_cp(c)) {
      ++digits;
    }
  }
  return colons >= 2 ? first : 0;
}

// ------------------------------------------------------------------ cue numbers before a timing

// Where the number of a cue stands: a line of its own or the start of its
// timing's line (sure); the last word of the text before the timing on its
// line, or of the line above it; digits glued to the end of that text.
enum class NumberAt : unsigned char { None, Sure, Word, Glued, WordAbove, GluedAbove };

struct NumberSeen {
  NumberAt at = NumberAt::None;
  std::string value;  // ASCII digits
  size_t cut = 0;     // bytes of the text before the number (the text that stays)
};

// The last word of a text when it is a cue number, or its trailing digits;
// cut is where the text that stays ends.
NumberSeen number_ending(std::string_view text, bool above) {
  NumberSeen n;
  const std::string_view t = tx::strip(text);
  const size_t lead = static_cast<size_t>(t.data() - text.data());
  size_t word = t.size();
  while (word > 0) {
    size_t j = tx::prev_cp_start(t, word);
    if (tx::is_space(cp_at(t, j))) break;
    word = j;
  }
  if (word > 0) {
    if (std::optional<std::string> v = subs::cue_number(t.substr(word), Tolerance::Paste)) {
      n.at = above ? NumberAt::WordAbove : NumberAt::Word;
      n.value = *v;
      n.cut = lead + word;
      return n;
    }
  }
  size_t d = t.size();
  while (d > 0) {
    size_t j = tx::prev_cp_start(t, d);
    if (!is_digit_cp(cp_at(t, j))) break;
    d = j;
  }
  if (d > 0 && d < t.size()) {
    n.at = above ? NumberAt::GluedAbove : NumberAt::Glued;
    n.value = subs::ascii_number(t.substr(d));
    n.cut = lead + d;
  }
  return n;
}

// ------------------------------------------------------------------ the paste laid out

enum class VKind : unsigned char { Raw, Text, Number, Timing };

struct Annot {
  Guess guess = Guess::None;
  std::string seen;
  bool unread = false;  // its times stand there but are no times of this cue
};

// The paste cut at its timings into lines the shared reader reads.
struct Unfolded {
  std::string text;
  std::vector<uint32_t> origin;
  std::vector<VKind> kind;
  std::vector<size_t> starts;                // each line's first byte
  std::unordered_map<size_t, Annot> annots;  // by timing line
};

void emit(Unfolded& u, std::string_view line, uint32_t origin, VKind kind) {
  if (!u.kind.empty()) u.text.push_back('\n');
  u.starts.push_back(u.text.size());
  u.text.append(line);
  u.origin.push_back(origin);
  u.kind.push_back(kind);
}

// The last line emitted, cut at `cut` bytes (what remains stays text).
void cut_last(Unfolded& u, size_t cut) {
  const size_t start = u.starts.back();
  std::string rest(tx::strip(std::string_view(u.text).substr(start, cut)));
  u.text.resize(start);
  u.text += rest;
  u.kind.back() = VKind::Text;
  if (rest.empty()) {  // nothing of the line stays: it was the number alone
    u.text.resize(start == 0 ? 0 : start - 1);
    u.starts.pop_back();
    u.origin.pop_back();
    u.kind.pop_back();
  }
}

// Where the number of a timing stands in the text right before it on its
// line (stripped; j is the timing's place in the line).
NumberSeen number_before(std::string_view before, size_t j) {
  NumberSeen n;
  if (before.empty()) return n;
  if (std::optional<std::string> whole = subs::cue_number(before, Tolerance::Paste)) {
    // A number alone at the line's start is the cue's; alone between two
    // timings it may be the text of the cue before.
    n.at = j == 0 ? NumberAt::Sure : NumberAt::Word;
    n.value = *whole;
    return n;
  }
  return number_ending(before, false);
}

// Where the number of a timing at the start of its line stands in the line
// above it (which runs straight into the timing line); a line that opens a
// block is no cue's text there (a WebVTT identifier, a heading).
NumberSeen number_above(std::string_view above, bool opens_block) {
  NumberSeen n;
  if (subs::blank_line(above)) return n;
  if (std::optional<std::string> whole = subs::cue_number(above, Tolerance::Paste)) {
    n.at = NumberAt::Sure;
    n.value = *whole;
    return n;
  }
  if (opens_block) return n;
  return number_ending(above, true);
}

Unfolded unfold(const Cleaned& c, Format format) {
  // The timings of every line, and where each one's number stands.
  std::vector<std::vector<Found>> found(c.lines.size());
  // Numbers that stand where a number stands, and digits ending a text that
  // continue the numbering of the cues before (by place where none is given).
  size_t sure = 0, candidates = 0;
  std::string previous = "0";
  auto count = [&](const NumberSeen& n) {
    const std::string expected = subs::increment(previous);
    if (n.at == NumberAt::Sure)
      ++sure;
    else if (n.at != NumberAt::None && n.value == expected)
      ++candidates;
    previous = n.at == NumberAt::Sure || (n.at != NumberAt::None && n.value == expected) ? n.value : expected;
  };
  // A WebVTT paste on one line starts with its header word.
  auto line_start = [&](std::string_view line) -> size_t {
    if (format != Format::Vtt || !subs::vtt_header_line(line)) return 0;
    return static_cast<size_t>(tx::strip(line).data() - line.data()) + 6;
  };
  for (size_t i = 0; i < c.lines.size(); ++i) {
    found[i] = timings_in(c.lines[i], format);
    size_t from = found[i].empty() ? 0 : std::min(line_start(c.lines[i]), found[i].front().start);
    for (size_t j = 0; j < found[i].size(); ++j) {
      std::string_view before = tx::strip(c.lines[i].substr(from, found[i][j].start - from));
      from = found[i][j].rest;
      if (!before.empty()) {
        count(number_before(before, j));
      } else if (j == 0 && i > 0) {
        std::string_view above = c.lines[i - 1];
        const bool tail = !found[i - 1].empty();
        if (tail) above = above.substr(found[i - 1].back().rest);
        count(number_above(above, !tail && (i == 1 || subs::blank_line(c.lines[i - 2]))));
      } else {
        count(NumberSeen{});
      }
    }
  }
  // Digits ending a text are a cue number only in a paste that numbers its
  // other cues, and only when they continue the numbering.
  const bool numbered = sure >= 1 || candidates >= 2;

  Unfolded u;
  u.text.reserve(c.text.size() + c.text.size() / 8);
  std::string last = "0";  // the number of the cue before
  bool seen_content = false;
  for (size_t i = 0; i < c.lines.size(); ++i) {
    std::string_view line = c.lines[i];
    const uint32_t origin = c.origin[i];
    if (subs::blank_line(line)) {
      emit(u, "", origin, VKind::Raw);
      continue;
    }
    if (found[i].empty()) {
      seen_content = true;
      emit(u, line, origin, separator_line(line) ? VKind::Text : VKind::Raw);
      continue;
    }
    size_t from = std::min(line_start(line), found[i].front().start);
    if (from > 0 && !seen_content) {
      // A WebVTT paste on one line: the header word, and the cues after it.
      emit(u, "WEBVTT", origin, VKind::Raw);
      emit(u, "", origin, VKind::Raw);
    }
    seen_content = true;
    for (size_t j = 0; j < found[i].size(); ++j) {
      Found f = found[i][j];
      std::string_view text_before = tx::strip(line.substr(from, f.start > from ? f.start - from : 0));
      from = f.rest;
      Annot annot;
      std::string number;
      const std::string expected = subs::increment(last);

      // A number glued to the start time: "200:00:02,000 --> 00:00:03,000".
      const size_t hours = hour_digits(f.start_text), end_hours = hour_digits(f.end_text);
      if (f.start_ms && f.end_ms && hours >= 3 && (hours > std::max<size_t>(2, end_hours) || *f.start_ms > *f.end_ms)) {
        size_t k = 0;
        std::string digits;
        for (size_t cut = 1; cut < hours && number.empty(); ++cut) {
          tx::append_utf8(digits, tx::next_cp(f.start_text, k));
          std::string_view rest = f.start_text.substr(k);
          subs::ClockRead t = subs::read_clock(rest, format, Tolerance::Paste);
          if (t.ms && *t.ms <= *f.end_ms && subs::ascii_number(digits) == expected &&
              hour_digits(rest) <= std::max<size_t>(2, end_hours)) {
            annot.guess = Guess::NumberSplit;
            annot.seen = std::string(f.start_text);
            number = expected;
            f.start += k;
          }
        }
        if (number.empty()) {
          annot.guess = Guess::TimesUnread;
          annot.seen = std::string(f.start_text);
          annot.unread = true;
        }
      }
      if (number.empty() && text_before.empty() && j == 0 && !u.kind.empty() && u.kind.back() != VKind::Timing &&
          u.kind.back() != VKind::Number) {
        // The line above, when it runs straight into this timing line.
        std::string_view above = std::string_view(u.text).substr(u.starts.back());
        const size_t n_lines = u.kind.size();
        const bool opens_block =
            u.kind.back() == VKind::Raw &&
            (n_lines == 1 || subs::blank_line(std::string_view(u.text).substr(
                                 u.starts[n_lines - 2], u.starts[n_lines - 1] - 1 - u.starts[n_lines - 2])));
        NumberSeen n = number_above(above, opens_block);
        if ((n.at == NumberAt::WordAbove || n.at == NumberAt::GluedAbove) && numbered && n.value == expected) {
          annot.guess = Guess::NumberTaken;
          annot.seen = std::string(tx::strip(above));
          number = n.value;
          const uint32_t above_origin = u.origin.back();
          cut_last(u, n.cut);
          emit(u, number, above_origin, VKind::Number);
        } else if (n.at == NumberAt::Sure) {
          number = n.value;  // the reader takes it as the number line
        }
      } else if (number.empty() && !text_before.empty()) {
        NumberSeen n = number_before(text_before, j);
        const bool take = n.at == NumberAt::Sure || (numbered && n.at != NumberAt::None && n.value == expected);
        if (take) {
          number = n.value;
          if (n.at == NumberAt::Glued) {
            annot.guess = Guess::NumberTaken;
            annot.seen = std::string(text_before);
          }
          text_before = tx::strip(text_before.substr(0, n.cut));
          if (!text_before.empty()) emit(u, text_before, origin, VKind::Text);
          emit(u, number, origin, VKind::Number);
          text_before = {};
        }
      }
      if (!text_before.empty()) emit(u, text_before, origin, VKind::Text);
      if (annot.guess == Guess::NumberSplit) emit(u, number, origin, VKind::Number);
      std::string timing(line.substr(f.start, f.end - f.start));
      if (!f.settings.empty()) timing += " " + f.settings;
      emit(u, timing, origin, VKind::Timing);
      if (annot.guess != Guess::None || annot.unread) u.annots[u.kind.size() - 1] = std::move(annot);
      last = number.empty() ? expected : number;
    }
    std::string_view after = tx::strip(line.substr(std::min(from, line.size())));
    if (!after.empty()) emit(u, after, origin, VKind::Text);
  }
  return u;
}

// ------------------------------------------------------------------ the cue text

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

// The pieces' texts as the repair writes a cue's text: joined without a
// break, squeezed, carets back to spaces, no blanks at either end. SRT also
// gets back a comma lost before the milliseconds of a time in the text.
std::string squeezed_text(const std::vector<std::string_view>& lines, bool vtt) {
  std::string joined;
  for (std::string_view t : lines) {
    joined += t;
    joined += '\n';
  }
  std::string s = mark_and_squeeze(joined);
  static const core::regex::Regex& glued_ms = cached(":(\\d{2})(\\d{3})");
  if (!vtt && s.find(':') != std::string::npos) s = glued_ms.sub(":\\1,\\2", s);
  if (s.find('^') != std::string::npos) std::replace(s.begin(), s.end(), '^', ' ');
  return std::string(tx::strip(s));
}

// ------------------------------------------------------------------ the reading of subtitle text

// The lines between two timings (before the first: the paste's start), as
// blocks of consecutive pieces between blank lines.
struct Region {
  uint32_t first_block = 0;   // in the list of all blocks
  bool starts_blank = false;  // a blank line right after the timing (or the paste's start)
  bool ends_blank = true;     // the last line of the region is blank (or it has none)
};

Reading read_text(Cleaned&& c, Format format) {
  Reading out;
  out.format = format;
  Unfolded u = unfold(c, format);
  c = Cleaned();
  u.starts = std::vector<size_t>();
  const subs::Reading rd = subs::read_cues(std::move(u.text), format, Tolerance::Paste);
  const size_t n = rd.cues.size();
  std::vector<Region> regions(n + 1);
  std::vector<Span> blocks;
  std::vector<char> numbered(n), identified(n);  // the cue's number (identifier) line is one
  out.text.reserve(rd.source.size() / 2);
  out.pieces.reserve(rd.line_count() / 2);
  size_t region = 0;
  bool first_line = true, open = false;
  auto block_count = [&](size_t k) {
    return (k + 1 < regions.size() ? regions[k + 1].first_block : blocks.size()) - regions[k].first_block;
  };
  for (size_t i = 0; i < rd.line_count(); ++i) {
    const subs::LineRole& role = rd.trace[i];
    const bool as_text = u.kind[i] == VKind::Text;
    switch (role.role) {
      case subs::Role::Header:
      case subs::Role::Block: continue;
      case subs::Role::Identifier:
      case subs::Role::Number:
        if (as_text) break;
        (role.role == subs::Role::Number ? numbered : identified)[role.cue] = 1;
        continue;
      case subs::Role::Timing:
        region = role.cue + 1;
        regions[region].first_block = static_cast<uint32_t>(blocks.size());
        first_line = true;
        open = false;
        continue;
      case subs::Role::Blank:
        if (first_line) regions[region].starts_blank = true;
        open = false;
        regions[region].ends_blank = true;
        first_line = false;
        continue;
      default: break;
    }
    Region& r = regions[region];
    // A separator: a line of dashes in no cue's own text (before the first
    // cue, after a blank line, or among text after one).
    const bool own_text = region > 0 && !r.starts_blank && block_count(region) <= 1 && (open || first_line);
    first_line = false;
    const std::string_view line = tx::strip(rd.line(i));
    if (as_text && !own_text && separator_line(line)) {
      out.separators.push_back(out.add_piece(u.origin[i], line));
      open = false;
      r.ends_blank = true;
      continue;
    }
    const uint32_t p = out.add_piece(u.origin[i], line);
    if (!open) blocks.push_back({p, 0});
    ++blocks.back().count;
    open = true;
    r.ends_blank = false;
  }

  auto number_of = [&](uint32_t p) { return subs::cue_number(out.piece(p), Tolerance::Paste); };
  std::string last = "0";
  auto add = [&](Cue cue) {
    last = cue.number.empty() ? subs::increment(last) : cue.number;
    out.cues.push_back(std::move(cue));
  };
  Span moved;  // a number line and the text under it, right above the next timing: that cue's
  for (size_t k = 0; k <= n; ++k) {
    Region& r = regions[k];
    const size_t b0 = r.first_block;
    size_t count = block_count(k);
    // The region's last lines may be the next cue's: its number, then its text.
    Span tail;
    bool tail_from_own_text = false;
    if (k < n && !numbered[k] && !identified[k] && count > 0) {
      Span& block = blocks[b0 + count - 1];
      const bool own_text = count == 1 && !r.starts_blank && k > 0;
      if (!r.ends_blank) {
        for (uint32_t p = block.count - 1; p-- > 0;)
          if (number_of(block.first + p)) {
            tail = {block.first + p, block.count - p};
            block.count = p;
            tail_from_own_text = own_text;
            break;
          }
      } else if (block.count == 1 && !own_text && number_of(block.first)) {
        // A number line alone, a blank line after it, then the timing.
        tail = block;
        block.count = 0;
      }
      if (tail.count && block.count == 0) --count;
    }
    size_t b = 0;
    if (k == 0) {
      for (size_t j = 0; j < count; ++j)
        for (uint32_t p = 0; p < blocks[b0 + j].count; ++p) out.stray.push_back(blocks[b0 + j].first + p);
      b = count;
    } else {
      const subs::CueRead& rc = rd.cues[k - 1];
      Cue cue;
      cue.position = u.origin[rc.timing_line];
      if (numbered[k - 1]) cue.number = rc.number;
      if (moved.count) {
        cue.number = *number_of(moved.first);
        cue.pieces = {moved.first + 1, moved.count - 1};
        moved = {};
      }
      if (rc.timed()) {
        cue.start_ms = rc.start_ms;
        cue.end_ms = rc.end_ms;
      } else {
        // The side that reads is kept; the other is guessed.
        cue.guess = Guess::TimesUnread;
        cue.start_ms = subs::read_clock(rc.start_text, format, Tolerance::Paste).ms;
        cue.end_ms = subs::read_clock(rc.end_text, format, Tolerance::Paste).ms;
        if (cue.start_ms && cue.end_ms && *cue.start_ms > *cue.end_ms) cue.start_ms = cue.end_ms = std::nullopt;
      }
      auto a = u.annots.find(rc.timing_line);
      if (a != u.annots.end()) {
        cue.guess = a->second.guess;
        cue.seen = out.keep(a->second.seen);
        if (a->second.unread) cue.start_ms = std::nullopt;  // the start holds the glued digits; the end reads
      }
      if (!r.starts_blank && count > 0) {
        // Its own lines follow the moved ones: the pieces run on.
        if (cue.pieces.count == 0) cue.pieces.first = blocks[b0].first;
        cue.pieces.count += blocks[b0].count;
        b = 1;
      }
      add(std::move(cue));
    }
    auto follow = [&](Span block) {
      std::optional<std::string> v = number_of(block.first);
      if (k > 0 && block.count > 1 && v && *v == subs::increment(last)) {
        // A number line after a blank line, then text: the timing line was lost.
        Cue lost;
        lost.number = *v;
        lost.position = out.pieces[block.first].position;
        lost.guess = Guess::TimingLost;
        lost.pieces = {block.first + 1, block.count - 1};
        add(std::move(lost));
      } else if (k > 0) {
        out.blocks.push_back({static_cast<uint32_t>(out.cues.size() - 1), block});
      } else {
        for (uint32_t p = 0; p < block.count; ++p) out.stray.push_back(block.first + p);
      }
    };
    for (; b < count; ++b)
      if (blocks[b0 + b].count) follow(blocks[b0 + b]);
    if (tail.count) {
      if (k == 0 || *number_of(tail.first) == subs::increment(last)) {
        moved = tail;
      } else if (tail_from_own_text) {
        Span& own = out.cues.back().pieces;
        if (own.count == 0) own.first = tail.first;
        own.count += tail.count;
      } else {
        follow(tail);
      }
    }
  }

  // Hours written with two digits (WebVTT keeps the paste's width).
  if (!rd.cues.empty()) out.two_digit_hours = hour_digits(rd.cues.front().start_text) >= 2;
  for (const Cue& cue : out.cues)
    if (cue.end_ms && *cue.end_ms >= 36000000) out.two_digit_hours = true;
  return out;
}

// ------------------------------------------------------------------ tables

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
    const size_t next = s.find_first_of("\t\n", i);
    const size_t stop = next == std::string_view::npos ? s.size() : next;
    if (stop > i) {
      cell.text.append(s.substr(i, stop - i));
      i = stop;
      continue;
    }
    char c = s[i++];
    end_cell();
    if (c == '\n') rows.emplace_back();
  }
  return rows;
}

bool has_digit(std::string_view cell) {
  for (size_t i = 0; i < cell.size();)
    if (is_digit_cp(tx::next_cp(cell, i))) return true;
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
  if (!has_digit(cell)) return false;
  for (size_t i = 0; i < cell.size();) {
    const char32_t c = tx::next_cp(cell, i);
    if (!is_digit_cp(c) && !clock_mark(c) && !tx::is_space(c)) return false;
  }
  return true;
}

// A table pasted from a spreadsheet: one row per line, tab-separated fields
// number, start, end, text. Blank lines and empty cells between two others
// (runs of tabs) do not count, unless a header row names the Japanese
// column: then the cells are taken by their place under the titles.
Reading read_table(std::string_view text, Format format) {
  Reading t;
  t.format = format;
  t.table = true;
  std::vector<std::string> titles;
  std::optional<size_t> japanese;  // the header's Japanese column (0-based)
  uint32_t row_number = 0;
  bool hours_seen = false;
  auto text_cell = [&](uint32_t row, const std::string& cell, bool cue_text) -> size_t {
    if (cell.empty()) return kNone;
    const uint32_t p = t.add_piece(row, cell);
    if (!cue_text) t.stray.push_back(p);
    return p;
  };
  auto add_cue = [&](uint32_t row, const std::string& number, const std::string& start, const std::string& end,
                     size_t text_piece) {
    Cue c;
    c.number = number;
    c.timing = t.keep(start + " --> " + end);
    c.position = row;
    subs::ClockRead a = subs::read_clock(start, format, Tolerance::Paste);
    subs::ClockRead b = subs::read_clock(end, format, Tolerance::Paste);
    if (a.ms && b.ms) {
      c.start_ms = a.ms;
      c.end_ms = b.ms;
      if (!hours_seen) t.two_digit_hours = hour_digits(start) >= 2;
      hours_seen = true;
    } else {
      c.guess = Guess::TimesUnread;
    }
    if (text_piece != kNone) c.pieces = {static_cast<uint32_t>(text_piece), 1};
    t.cues.push_back(std::move(c));
  };
  auto times_read = [&](const std::string& start, const std::string& end) {
    return subs::read_clock(start, format, Tolerance::Paste).ms && subs::read_clock(end, format, Tolerance::Paste).ms;
  };
  for (std::vector<Cell>& row : table_rows(text)) {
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
      t.header_rows.emplace_back(row_number, tx::join(raw, " / "));
      if (titles.empty()) {
        titles = raw;
        for (size_t k = 3; k < raw.size() && !japanese; ++k)
          if (names_japanese(raw[k])) japanese = k;
      }
      // It stays a row like any other here; its times cannot be read, so no file takes it.
      if (f.size() >= 4) {
        size_t col = japanese && *japanese < raw.size() ? *japanese : 3;
        Cue c;
        c.number = f[0];
        c.timing = t.keep(f[1] + " --> " + f[2]);
        c.position = row_number;
        c.guess = Guess::TimesUnread;
        c.pieces = {t.add_piece(row_number, japanese ? raw[col] : f[3]), 1};
        t.cues.push_back(std::move(c));
      }
      continue;
    }
    if (japanese ? raw.size() < 4 : f.size() < 4) {
      // No cue: what is not a number or a time in it is text that no cue holds.
      bool any_text = false;
      for (size_t k = 0; k < f.size(); ++k)
        if (!number_or_time(f[k])) {
          any_text = any_text || !f[k].empty();
          text_cell(row_number, f[k], false);
        }
      if (!any_text && f.size() >= 3 && times_read(f[1], f[2])) t.dropped_rows.push_back(row_number);
      continue;
    }
    if (japanese) {
      std::string cue_text = *japanese < raw.size() ? raw[*japanese] : std::string();
      size_t p = text_cell(row_number, cue_text, true);
      // Other text columns than the titled ones (English, Japanese) are not used.
      for (size_t k = 3; k < raw.size(); ++k)
        if (k != *japanese && !(k < titles.size() && names_english(titles[k]))) text_cell(row_number, raw[k], false);
      add_cue(row_number, raw[0], raw[1], raw[2], p);
      continue;
    }
    size_t p = text_cell(row_number, f[3], true);
    for (size_t k = 4; k < f.size(); ++k) {
      t.extra_columns = t.extra_columns || !f[k].empty();
      text_cell(row_number, f[k], false);
    }
    add_cue(row_number, f[0], f[1], f[2], p);
  }
  // A last row without text drops out whole.
  if (!t.cues.empty() && t.cues.back().pieces.count == 0) {
    const Cue& c = t.cues.back();
    if (c.start_ms) t.dropped_rows.push_back(c.position);
    t.cues.pop_back();
  }
  return t;
}

// ------------------------------------------------------------------ times

// Times for the cues that have none, from the cues around them, in paste
// order: the end of the cue before (0 for the first), and an even share of
// the time up to the next cue whose start reads (at least the shortest cue).
void fill_from_neighbours(std::vector<std::optional<long long>>& starts, std::vector<std::optional<long long>>& ends) {
  const size_t n = starts.size();
  size_t next_start = n;  // the next cue (from k on) whose start reads
  std::vector<size_t> next(n + 1, n);
  for (size_t k = n; k-- > 0;) {
    next_start = starts[k] ? k : next_start;
    next[k] = next_start;
  }
  for (size_t k = 0; k < n; ++k) {
    if (starts[k] && ends[k]) continue;
    if (!starts[k]) starts[k] = k > 0 ? ends[k - 1] : std::optional<long long>(0);
    if (!ends[k]) {
      const size_t m = k + 1 < n ? next[k + 1] : n;
      if (m<n&& * starts[m]> * starts[k])
        ends[k] = *starts[k] + (*starts[m] - *starts[k]) / static_cast<long long>(m - k);
      if (!ends[k] || *ends[k] <= *starts[k]) ends[k] = *starts[k] + subs::kMinCueMillis;
    }
  }
}

std::string clock(long long ms, Format format, bool two_digit_hours) {
  return subs::clock_text(ms, format, two_digit_hours ? subs::VttHours::Padded : subs::VttHours::Unpadded);
}

// ------------------------------------------------------------------ messages

constexpr size_t kNamed = 5;
constexpr size_t kNamedChars = 30;

std::string excerpt(std::string_view text) {
  std::string t = acc::normalised(text);
  if (tx::cp_count(t) <= kNamedChars) return t;
  std::u32string u = tx::to_u32(t);
  u.resize(kNamedChars);
  return tx::to_utf8(u) + "…";
}

// Cues named one after another: "3番 0:00:05.000「…」" / "cue 3 at 0:00:05.000: \"…\"".
struct NamedCue {
  std::string side_ja, side_en;  // "英語 " / "English " or empty
  std::string number;
  std::optional<long long> start_ms;
  std::string text;
  std::string extra_ja, extra_en;  // said after the cue
};

// The first cues named (at most kNamed of them), of `total`.
acc::Listing cue_listing(const std::vector<NamedCue>& cues, size_t total) {
  acc::Listing out;
  const size_t shown = std::min(cues.size(), kNamed);
  for (size_t k = 0; k < shown; ++k) {
    const NamedCue& c = cues[k];
    const std::string at = c.start_ms ? subs::clock_text(*c.start_ms, Format::Vtt) : "";
    const std::string text = excerpt(c.text);
    if (k) {
      out.ja += "、";
      out.en += ", ";
    }
    out.ja += c.side_ja + c.number + "番" + (at.empty() ? "" : " " + at) + (text.empty() ? "" : "「" + text + "」") +
              c.extra_ja;
    out.en += c.side_en + "cue " + c.number + (at.empty() ? "" : " at " + at) +
              (text.empty() ? "" : ": \"" + text + "\"") + c.extra_en;
  }
  if (total > shown) {
    out.ja += " ほか" + std::to_string(total - shown) + "件";
    out.en += " … and " + std::to_string(total - shown) + " more";
  }
  return out;
}

std::string note_of(std::string_view ja_head, std::string_view ja_tail, std::string_view en_head,
                    std::string_view en_tail, const acc::Listing& l) {
  return std::string(ja_head) + l.ja + std::string(ja_tail) + " (" + std::string(en_head) + l.en +
         std::string(en_tail) + ")";
}

std::string piece_listing_note(std::string_view ja_head, std::string_view en_head, acc::Unit unit,
                               const std::vector<acc::Unplaced>& pieces) {
  const acc::Listing l = acc::listing(unit, pieces);
  return std::string(ja_head) + l.ja + "。 (" + std::string(en_head) + l.en + ".)";
}

}  // namespace

// ------------------------------------------------------------------ public

Reading read_paste(std::string_view text, Format format) {
  Cleaned c = clean(text, format);
  for (std::string_view line : c.lines)
    if (line.find_first_of(":\xEF") != std::string_view::npos && !timings_in(line, format).empty())
      return read_text(std::move(c), format);
  return read_table(c.text, format);
}

namespace {

// A cue's text with blocks run into it.
std::string joined_text(const Reading& reading, Span pieces, const std::vector<Span>& joined) {
  if (reading.table) return pieces.count ? std::string(reading.piece(pieces.first)) : std::string();
  std::vector<std::string_view> lines;
  lines.reserve(pieces.count);
  for (uint32_t p = 0; p < pieces.count; ++p) lines.push_back(reading.piece(pieces.first + p));
  for (const Span& s : joined)
    for (uint32_t p = 0; p < s.count; ++p) lines.push_back(reading.piece(s.first + p));
  return squeezed_text(lines, reading.format == Format::Vtt);
}

}  // namespace

std::string cue_text(const Reading& reading, Span pieces) { return joined_text(reading, pieces, {}); }

std::string repaired_text(const Reading& r) {
  // Times for the cues of subtitle text whose times were not read.
  std::vector<std::optional<long long>> starts(r.cues.size()), ends(r.cues.size());
  for (size_t k = 0; k < r.cues.size(); ++k) {
    starts[k] = r.cues[k].start_ms;
    ends[k] = r.cues[k].end_ms;
  }
  if (!r.table) fill_from_neighbours(starts, ends);
  std::string out = r.format == Format::Vtt ? "WEBVTT\n\n" : "";
  out.reserve(out.size() + r.text.size() + r.cues.size() * 40);
  std::string last = "0";
  std::vector<Span> joined;
  size_t b = 0;
  for (size_t k = 0; k < r.cues.size(); ++k) {
    const Cue& c = r.cues[k];
    // Blocks between this cue and the next run into it; those after the last are left out.
    joined.clear();
    for (; b < r.blocks.size() && r.blocks[b].after == k; ++b)
      if (k + 1 < r.cues.size()) joined.push_back(r.blocks[b].pieces);
    std::string number = c.number.empty() && !r.table ? subs::increment(last) : c.number;
    if (!r.table || subs::digits_only(number)) last = number.empty() ? last : number;
    if (k) out += "\n\n";
    out += number;
    out += '\n';
    if (starts[k] && ends[k])
      out += clock(*starts[k], r.format, r.two_digit_hours) + " --> " + clock(*ends[k], r.format, r.two_digit_hours);
    else
      out += r.at(c.timing);
    out += '\n';
    out += joined_text(r, c.pieces, joined);
  }
  return out;
}

std::optional<std::string> header_removal_input(std::string_view text) {
  Cleaned c = clean(text, Format::Vtt);
  for (std::string_view line : c.lines)
    if (!timings_in(line, Format::Vtt).empty()) {
      std::string laid = repaired_text(read_text(std::move(c), Format::Vtt));
      return laid.substr(std::string_view("WEBVTT\n\n").size());
    }
  if (tx::contains(c.text, "-->")) return c.text;
  return std::nullopt;
}

std::vector<EnglishCue> english_cues(std::string_view text, Format format) {
  const subs::Reading rd = subs::read_cues(text, format, Tolerance::Upload);
  std::vector<EnglishCue> out;
  out.reserve(rd.cues.size());
  for (size_t k = 0; k < rd.cues.size(); ++k) {
    const subs::CueRead& c = rd.cues[k];
    out.push_back({c.number.empty() ? std::to_string(k + 1) : c.number, c.start_ms, c.end_ms, std::string(c.text)});
  }
  return out;
}

std::string no_cue_message() {
  return "貼り付けたテキストに字幕のキューが見つかりません。"
         "翻訳した字幕を、番号とタイムスタンプの行も含めて貼り付けてください。"
         "(No subtitle cue was found in the pasted text: paste the translated subtitles with their numbers and timing "
         "lines.)";
}

namespace {

using TimePair = std::pair<long long, long long>;
struct PairHash {
  size_t operator()(const TimePair& p) const {
    return std::hash<long long>()(p.first) * 1000003u ^ std::hash<long long>()(p.second);
  }
};

// A cue of the Japanese file before it is written.
struct Out {
  std::string number;
  std::optional<long long> start_ms, end_ms;
  Span pieces;
  std::vector<Span> joined;  // blocks without number and timing run into it
  uint32_t position = 0;
  Guess guess = Guess::None;
  Slice seen, timing;
  size_t english = kNone;           // the English cue it stands for
  bool times_from_english = false;  // its times were taken from that cue
  bool from_block = false;          // a block without number and timing
  bool empty = false;               // no text
};

std::string line_ja(uint32_t position) { return "（" + std::to_string(position) + "行目）"; }
std::string line_en(uint32_t position) { return " (line " + std::to_string(position) + ")"; }

}  // namespace

File japanese_file(Reading reading, const std::vector<EnglishCue>* english) {
  Reading& r = reading;
  File file;
  std::vector<std::string>& notes = file.notes;
  const bool vtt = r.format == Format::Vtt;
  const acc::Unit unit = r.table ? acc::Unit::Row : acc::Unit::Line;
  auto first_piece = [&](Span s) { return s.count ? std::string(r.piece(s.first)) : std::string(); };

  // The English cues by their times and their numbers.
  std::unordered_map<TimePair, size_t, PairHash> en_by_times;
  std::unordered_map<std::string, size_t> en_by_number;
  const size_t en_count = english ? english->size() : 0;
  for (size_t e = 0; e < en_count; ++e) {
    const EnglishCue& c = (*english)[e];
    if (c.start_ms) en_by_times.emplace(TimePair{*c.start_ms, *c.end_ms}, e);
    en_by_number.emplace(c.number, e);
  }
  auto english_text = [&](size_t e) { return excerpt((*english)[e].text); };
  const bool two_digit_hours = r.two_digit_hours;

  // The cues, each with the English cue it stands for: by its times, else by
  // its number (when its times were not read), else the place after the cue
  // before (not a table's row: its header rows have no times either). Blocks
  // without number and timing: a missing English cue's (where the English
  // cues show one there), else part of the cue before (between two cues) or
  // left out (after the last).
  std::vector<Out> cues;
  cues.reserve(r.cues.size());
  std::vector<acc::Unplaced> after_last;
  std::vector<size_t> anchors(r.cues.size(), kNone);
  for (size_t k = 0; k < r.cues.size() && english; ++k) {
    const Cue& c = r.cues[k];
    if (c.start_ms && c.end_ms) {
      auto it = en_by_times.find({*c.start_ms, *c.end_ms});
      if (it != en_by_times.end()) anchors[k] = it->second;
    } else {
      auto it = en_by_number.find(subs::digits_only(c.number) ? subs::ascii_number(c.number) : c.number);
      if (it != en_by_number.end())
        anchors[k] = it->second;
      else if (!r.table)
        anchors[k] = k > 0 && anchors[k - 1] != kNone ? anchors[k - 1] + 1 : k;
      if (anchors[k] != kNone && anchors[k] >= en_count) anchors[k] = kNone;
    }
  }
  size_t b = 0;
  for (size_t k = 0; k < r.cues.size(); ++k) {
    const Cue& c = r.cues[k];
    Out o;
    o.number = c.number;
    o.start_ms = c.start_ms;
    o.end_ms = c.end_ms;
    o.pieces = c.pieces;
    o.position = c.position;
    o.guess = c.guess;
    o.seen = c.seen;
    o.timing = c.timing;
    o.english = anchors[k];
    cues.push_back(std::move(o));
    const size_t en_next = !english ? kNone : k + 1 < r.cues.size() ? anchors[k + 1] : en_count;
    size_t en_here = anchors[k];
    size_t holder = cues.size() - 1;  // the cue a block runs into
    for (; b < r.blocks.size() && r.blocks[b].after == k; ++b) {
      const Block& block = r.blocks[b];
      if (en_here != kNone && en_next != kNone && en_here + 1 < en_next && en_here + 1 < en_count &&
          (*english)[en_here + 1].start_ms) {
        const EnglishCue& e = (*english)[en_here + 1];
        Out n;
        n.number = e.number;
        n.start_ms = e.start_ms;
        n.end_ms = e.end_ms;
        n.pieces = block.pieces;
        n.position = r.pieces[block.pieces.first].position;
        n.english = ++en_here;
        n.from_block = true;
        cues.push_back(std::move(n));
        holder = cues.size() - 1;
      } else if (k + 1 < r.cues.size()) {
        cues[holder].joined.push_back(block.pieces);
      } else {
        for (uint32_t p = 0; p < block.pieces.count; ++p)
          after_last.push_back(
              {r.pieces[block.pieces.first + p].position, std::string(r.piece(block.pieces.first + p))});
      }
    }
  }
  anchors = std::vector<size_t>();

  // Times where the paste gives none: the English cue's, else (subtitle text)
  // the neighbours'. A table row whose times cannot be read is left out (the
  // paste's times are all there is to go by).
  for (Out& o : cues)
    if (!(o.start_ms && o.end_ms) && o.english != kNone && (*english)[o.english].start_ms && !o.from_block) {
      o.start_ms = (*english)[o.english].start_ms;
      o.end_ms = (*english)[o.english].end_ms;
      o.times_from_english = true;
    }
  std::vector<std::string> dropped_notes;
  if (r.table) {
    std::vector<uint32_t> header_rows;
    for (const auto& h : r.header_rows) header_rows.push_back(h.first);
    auto kept = std::remove_if(cues.begin(), cues.end(), [&](const Out& o) {
      if (o.start_ms) return false;
      if (std::find(header_rows.begin(), header_rows.end(), o.position) != header_rows.end())
        return true;  // told with the table
      const std::string text = first_piece(o.pieces);
      const std::string timing(r.at(o.timing));
      dropped_notes.push_back(
          "貼り付けた字幕 " + o.number + " は時刻「" + timing + "」が読めないため、書き出していません（文「" + text +
          "」）。時刻を直してから貼り付け直してください。 (Dropping the pasted cue " + o.number +
          ", its times cannot be read: " + timing + " " + text + ". Mend its times and paste again.)");
      return true;
    });
    cues.erase(kept, cues.end());
  } else {
    std::vector<std::optional<long long>> starts(cues.size()), ends(cues.size());
    for (size_t k = 0; k < cues.size(); ++k) {
      starts[k] = cues[k].start_ms;
      ends[k] = cues[k].end_ms;
    }
    fill_from_neighbours(starts, ends);
    for (size_t k = 0; k < cues.size(); ++k) {
      cues[k].start_ms = starts[k];
      cues[k].end_ms = ends[k];
    }
  }
  if (cues.empty()) {
    notes = std::move(dropped_notes);
    return file;
  }

  // The cues as they are written: whole numbers, one more than the cue
  // before where there is none.
  std::vector<subs::OutCue> out;
  {
    std::string last = "0";
    out.reserve(cues.size());
    for (Out& o : cues) {
      std::string number = subs::digits_only(o.number) ? subs::ascii_number(o.number) : std::string();
      if (number.empty()) number = subs::increment(last);
      o.number = last = number;
      std::string text = joined_text(r, o.pieces, o.joined);
      o.empty = text.empty();
      out.push_back({std::move(number), *o.start_ms, *o.end_ms, std::move(text), ""});
    }
  }

  // ---- what the page is told, Japanese first
  // Cues named in a note: the first kNamed of those `which` picks, and how many it picks.
  auto named = [&](auto which, auto name) {
    std::vector<NamedCue> shown;
    size_t total = 0;
    for (size_t k = 0; k < cues.size(); ++k)
      if (which(cues[k]) && total++ < kNamed) shown.push_back(name(cues[k]));
    return std::make_pair(shown, total);
  };
  auto guessed_times = [](const Out& o) {
    return !o.from_block && (o.guess == Guess::TimesUnread || o.guess == Guess::TimingLost);
  };

  // Times guessed, by what they were guessed from.
  {
    std::vector<acc::Unplaced> neighbours;
    for (const Out& o : cues)
      if (guessed_times(o) && !o.times_from_english)
        neighbours.push_back({o.position, o.pieces.count ? cue_text(r, {o.pieces.first, 1}) : std::string()});
    if (!neighbours.empty()) {
      const acc::Listing l = acc::listing(unit, neighbours);
      notes.push_back("時刻の読めない字幕があり、前後の字幕の時刻で補いました: " + l.ja +
                      "。時刻を確かめてください。 (The times of " + std::to_string(neighbours.size()) +
                      (neighbours.size() == 1 ? " cue" : " cues") +
                      " could not be read and were taken from the cues around them: " + l.en + ". Check their times.)");
    }
    auto [shown, total] = named(
        [&](const Out& o) { return guessed_times(o) && o.times_from_english; },
        [&](const Out& o) {
          return NamedCue{"",
                          "",
                          o.number,
                          o.start_ms,
                          first_piece(o.pieces),
                          "（" + std::to_string(o.position) + "行目、英語「" + english_text(o.english) + "」）",
                          " (line " + std::to_string(o.position) + ", English: \"" + english_text(o.english) + "\")"};
        });
    if (total)
      notes.push_back(note_of(
          "時刻の行が抜けているか読めない字幕に、同じ番号（番号がなければ同じ位置）の英語の字幕の時刻を当てました: ",
          "。",
          "Cues whose timing line was lost or could not be read took the times of the English cue of their number "
          "(or place): ",
          ".", cue_listing(shown, total)));
  }
  // Numbers guessed.
  for (Guess g : {Guess::NumberTaken, Guess::NumberSplit}) {
    auto [shown, total] =
        named([&](const Out& o) { return o.guess == g; },
              [&](const Out& o) {
                return NamedCue{
                    "", "", o.number, o.start_ms, std::string(r.at(o.seen)), line_ja(o.position), line_en(o.position)};
              });
    if (!total) continue;
    if (g == Guess::NumberTaken)
      notes.push_back(note_of("文の終わりの数字を、次の字幕の番号としました: ", "。番号と文を確かめてください。",
                              "Digits ending a text were taken as the next cue's number: ",
                              ". Check the numbers and texts.", cue_listing(shown, total)));
    else
      notes.push_back(note_of("時刻の前にくっついていた数字を字幕の番号として切り離しました: ", "。",
                              "Digits glued to a start time were taken as the cue number: ", ".",
                              cue_listing(shown, total)));
  }
  // Blocks without number and timing.
  {
    auto [shown, total] = named(
        [](const Out& o) { return o.from_block; },
        [&](const Out& o) {
          return NamedCue{"",
                          "",
                          o.number,
                          o.start_ms,
                          cue_text(r, o.pieces),
                          "（" + std::to_string(o.position) + "行目、英語「" + english_text(o.english) + "」）",
                          " (line " + std::to_string(o.position) + ", English: \"" + english_text(o.english) + "\")"};
        });
    if (total)
      notes.push_back(
          note_of("番号と時刻の行のない文を、訳の抜けている英語の字幕に当てました: ", "。",
                  "Text without its number and timing lines was given the number and times of the English cue missing "
                  "there: ",
                  ".", cue_listing(shown, total)));
    std::vector<acc::Unplaced> joined;
    for (const Out& o : cues)
      for (const Span& s : o.joined)
        for (uint32_t p = 0; p < s.count; ++p)
          joined.push_back({r.pieces[s.first + p].position, std::string(r.piece(s.first + p))});
    if (!joined.empty())
      notes.push_back(piece_listing_note(
          "番号と時刻の行のない文（空行のあと）を、前の字幕につなげました。字幕の区切りを確かめてください: ",
          "Text after a blank line without its number and timing lines was joined to the cue before it; check "
          "where the cues end: ",
          unit, joined));
  }
  // Cues without text, and table rows without a text cell.
  {
    auto [shown, total] = named([](const Out& o) { return o.empty; },
                                [&](const Out& o) {
                                  NamedCue c{"", "", o.number, o.start_ms, "", "", ""};
                                  if (o.english != kNone) {
                                    c.extra_ja = "（英語「" + english_text(o.english) + "」）";
                                    c.extra_en = " (English: \"" + english_text(o.english) + "\")";
                                  }
                                  return c;
                                });
    if (total)
      notes.push_back(note_of("訳文のない字幕があります（空のまま書き出しました）: ", "。",
                              "Cues without a translation (written empty): ", ".", cue_listing(shown, total)));
    if (!r.dropped_rows.empty()) {
      std::string ja, en;
      for (size_t k = 0; k < r.dropped_rows.size() && k < kNamed; ++k) {
        ja += (k ? "、" : "") + std::to_string(r.dropped_rows[k]) + "行目";
        en += (k ? ", " : "") + std::to_string(r.dropped_rows[k]);
      }
      if (r.dropped_rows.size() > kNamed) {
        ja += " ほか" + std::to_string(r.dropped_rows.size() - kNamed) + "件";
        en += " … and " + std::to_string(r.dropped_rows.size() - kNamed) + " more";
      }
      notes.push_back("貼り付けた表の" + ja + "には訳文の列がないため、字幕にしていません。(Rows of the pasted table " +
                      "without a text cell were not written as cues: " + en + ".)");
    }
  }
  // The table's header rows and unused columns.
  for (const auto& h : r.header_rows) {
    const std::string row = std::to_string(h.first);
    notes.push_back("貼り付けた表の" + row + "行目は見出し行なので、字幕にしていません。(Row " + row +
                    " of the pasted table is a header row and was not written as a cue: " + h.second + ")");
  }
  if (r.extra_columns)
    notes.push_back(
        "貼り付けた表の5列目以降は使っていません。「Japanese Subtitle」という見出し行がないため、4列目を訳文と"
        "しました。日本語が5列目にあるときは、見出し行ごと貼り付けてください。(A fifth column of the pasted table "
        "was ignored: without a header row naming \"Japanese Subtitle\", the fourth column is the translation. "
        "Paste the header row with the table when the Japanese text is in the fifth column.)");
  // Text that stands in no cue: before the first cue, separator lines, after the last cue.
  {
    std::vector<acc::Unplaced> unplaced;
    for (uint32_t p : r.stray) unplaced.push_back({r.pieces[p].position, std::string(r.piece(p))});
    for (uint32_t p : r.separators) unplaced.push_back({r.pieces[p].position, std::string(r.piece(p))});
    unplaced.insert(unplaced.end(), after_last.begin(), after_last.end());
    std::stable_sort(unplaced.begin(), unplaced.end(),
                     [](const acc::Unplaced& a, const acc::Unplaced& b) { return a.position < b.position; });
    const std::string m = acc::unplaced_message("", unit, unplaced);
    if (!m.empty()) notes.push_back(m);
  }
  for (std::string& n : dropped_notes) notes.push_back(std::move(n));
  const size_t repairs_at = notes.size();  // what the writer mends is told here
  // The English cues are the account.
  if (english) {
    std::vector<char> held(en_count, 0);
    auto english_of = [&](const Out& o) {
      auto it = en_by_times.find({*o.start_ms, *o.end_ms});
      return it == en_by_times.end() ? kNone : it->second;
    };
    for (const Out& o : cues)
      if (size_t e = english_of(o); e != kNone) held[e] = 1;
    std::vector<NamedCue> missing;
    size_t missing_total = 0;
    for (size_t e = 0; e < en_count; ++e)
      if (!held[e] && missing_total++ < kNamed) {
        const EnglishCue& c = (*english)[e];
        missing.push_back({"英語 ", "English ", c.number, c.start_ms, c.text, "", ""});
      }
    if (missing_total)
      notes.push_back(note_of("訳のない英語の字幕があります: ", "。貼り付けた翻訳に抜けがないか確かめてください。",
                              "English cues without a Japanese cue: ", ". Check the pasted translation for gaps.",
                              cue_listing(missing, missing_total)));
    auto [shown, total] = named(
        [&](const Out& o) { return english_of(o) == kNone; },
        [&](const Out& o) {
          return NamedCue{"日本語 ", "Japanese ", o.number, o.start_ms, joined_text(r, o.pieces, o.joined), "", ""};
        });
    if (total)
      notes.push_back(
          note_of("時刻が英語の字幕のどれとも合わない日本語の字幕があります: ", "。タイムスタンプを確かめてください。",
                  "Japanese cues whose times are those of no English cue: ", ". Check their timestamps.",
                  cue_listing(shown, total)));
  }

  // Written, the paste's reading let go first.
  const Format format = r.format;
  cues = std::vector<Out>();
  reading = Reading();
  subs::WriteRules rules;
  rules.format = format;
  rules.numbers = subs::Numbers::Kept;
  rules.ending = subs::Ending::LineEnd;
  rules.vtt_hours = two_digit_hours ? subs::VttHours::Padded : subs::VttHours::Unpadded;
  subs::Written w = subs::write(std::move(out), rules);
  if (std::string m = subs::repairs_message("", w.repairs); !m.empty())
    notes.insert(notes.begin() + static_cast<long>(repairs_at), std::move(m));
  // Never a file that players refuse.
  subs::require_checked(w.text, format, "");
  file.text = std::move(w.text);
  return file;
}

// ------------------------------------------------------------------ plain texts

File pasted_plain_text(std::string_view text, std::string_view kind, std::optional<size_t> english_lines) {
  File out;
  std::string s = tx::universal_newlines(subs::remove_zero_width(text));
  std::vector<std::string_view> lines = subs::split_lf(s);
  // Fenced: the lines between the first fence and the last are the answer.
  size_t first_fence = kNone, last_fence = kNone;
  for (size_t i = 0; i < lines.size(); ++i)
    if (fence_line(lines[i])) {
      if (first_fence == kNone) first_fence = i;
      last_fence = i;
    }
  std::vector<acc::Unplaced> left_out;
  std::vector<bool> keep(lines.size(), true);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (first_fence == kNone) break;
    if (i == first_fence || i == last_fence || fence_line(lines[i])) {
      keep[i] = false;
    } else if (first_fence != last_fence && (i < first_fence || i > last_fence)) {
      keep[i] = false;
      if (!subs::blank_line(lines[i])) left_out.push_back({i + 1, std::string(tx::strip(lines[i]))});
    }
  }
  // A chat preamble: the first line with text ends in a colon and a blank line follows it.
  size_t first = 0;
  while (first < lines.size() && (!keep[first] || subs::blank_line(lines[first]))) ++first;
  if (first + 1 < lines.size() && keep[first + 1] && subs::blank_line(lines[first + 1])) {
    std::string_view t = tx::strip(lines[first]);
    if (tx::endswith(t, ":") || tx::endswith(t, "\uFF1A")) {
      bool more = false;
      for (size_t i = first + 2; i < lines.size() && !more; ++i) more = keep[i] && !subs::blank_line(lines[i]);
      if (more) {
        keep[first] = false;
        left_out.insert(left_out.begin(), {first + 1, std::string(t)});
      }
    }
  }
  bool started = left_out.empty();  // blank lines after what was left out go with it
  for (size_t i = 0; i < lines.size(); ++i)
    if (keep[i] && (started || !subs::blank_line(lines[i]))) {
      started = true;
      out.text.append(lines[i]);
      out.text.push_back('\n');
    }
  // One line end after the last line.
  while (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
  out.text.push_back('\n');
  if (!left_out.empty())
    out.notes.push_back(
        piece_listing_note("貼り付けた" + std::string(kind) +
                               "の訳のうち、翻訳の前置きやコードブロックの外の行は、ファイルに入れていません: ",
                           "Lines of the pasted " + std::string(kind) +
                               " translation outside its code block, or a chat preamble, were "
                               "left out of the file: ",
                           acc::Unit::Line, left_out));
  if (english_lines) {
    size_t count = 0;
    for (std::string_view l : subs::split_lf(out.text))
      if (!subs::blank_line(l)) ++count;
    if (count != *english_lines)
      out.notes.push_back("貼り付けた" + std::string(kind) + "の訳は" + std::to_string(count) + "行で、英語の" +
                          std::string(kind) + "テキスト（" + std::to_string(*english_lines) +
                          "行）と行数が合いません。抜けや結合がないか確かめてください。(The pasted " +
                          std::string(kind) + " translation has " + std::to_string(count) + " lines, the English " +
                          std::string(kind) + " text " + std::to_string(*english_lines) +
                          ": check for lines lost or run together.)");
  }
  return out;
}

}  // namespace regroup::paste
