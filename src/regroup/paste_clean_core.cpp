// The paste road's first stage: the repairs every paste gets before it is
// read (zero-width characters, line ends, code fences, arrows broken between
// two times), and the lines that are no cue's (fences, separators, the
// remarks around a fenced answer; doubled line breaks read as single ones).
// A time damaged inside ("、" or blanks in it, a lost mark) is left to the
// reading of timings, which takes it as a time; cue text is never touched.
#include <algorithm>

#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/text.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace subs = core::subs;
namespace tx = core::text;

bool is_digit_cp(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0x80 && tx::is_decimal(c)); }

namespace {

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

// Whether the arrow that the broken one at s[from, to) would be stands
// between two times, as the timings of its line read them (a window of the
// line around it is enough: a time is short).
bool between_times(std::string_view s, size_t from, size_t to, Format format) {
  constexpr size_t kWindow = 96;
  size_t first = from > kWindow ? from - kWindow : 0;
  while (first < from && (static_cast<unsigned char>(s[first]) & 0xC0) == 0x80) ++first;
  const size_t line_start = s.rfind('\n', from == 0 ? 0 : from - 1);
  if (line_start != std::string_view::npos && line_start + 1 > first && line_start < from) first = line_start + 1;
  size_t last = std::min(s.size(), to + kWindow);
  while (last < s.size() && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) ++last;
  const size_t line_end = s.find('\n', to);
  if (line_end != std::string_view::npos && line_end < last) last = line_end;
  std::string window(s.substr(first, from - first));
  const size_t arrow = window.size();
  window += "-->";
  window.append(s.substr(to, last - to));
  for (const Found& f : timings_in(window, format))
    if (f.start < arrow && arrow < f.end) return true;
  return false;
}

// Every line break doubled (a web page's copy): no two lines with text stand
// together, and a cue's number or timing stands on a line of its own. Then
// each run of n blank lines keeps n / 2 of them: the blank line between two
// cues stays, the ones between a cue's lines go.
void single_breaks(Cleaned& c, Format format) {
  bool alone = false;  // a line that is a number or a timing alone
  for (size_t k = 0; k < c.lines.size(); ++k) {
    if (subs::blank_line(c.lines[k])) continue;
    if (k + 1 < c.lines.size() && !subs::blank_line(c.lines[k + 1])) return;
    if (!alone) {
      const subs::TimingRead t = subs::read_timing(c.lines[k], format, subs::Tolerance::Paste);
      alone = (t.shaped && t.text.empty()) || subs::cue_number(c.lines[k], subs::Tolerance::Paste).has_value();
    }
  }
  if (!alone) return;
  size_t out = 0, run = 0;
  for (size_t k = 0; k <= c.lines.size(); ++k) {
    if (k < c.lines.size() && subs::blank_line(c.lines[k])) {
      ++run;
      continue;
    }
    // The run before line k: its first half is kept.
    const size_t keep = out == 0 || k == c.lines.size() ? run : run / 2;
    for (size_t b = k - run; b < k - run + keep; ++b, ++out) {
      c.lines[out] = c.lines[b];
      c.origin[out] = c.origin[b];
    }
    run = 0;
    if (k < c.lines.size()) {
      c.lines[out] = c.lines[k];
      c.origin[out] = c.origin[k];
      ++out;
    }
  }
  c.lines.resize(out);
  c.origin.resize(out);
}

}  // namespace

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

Cleaned clean(std::string_view paste, Format format) {
  // The repairs that change the text's length work on a copy, made only for
  // a paste that needs one.
  std::string owned;
  std::string_view s = paste;
  if (subs::holds_zero_width(s)) s = owned = subs::remove_zero_width(s);
  if (s.find('\r') != std::string_view::npos) s = owned = tx::universal_newlines(s);
  Cleaned c;
  std::string& text = *c.text;
  text.reserve(s.size());
  c.origin.push_back(1);
  uint32_t line = 1;
  size_t i = 0;
  while (i < s.size()) {
    const size_t next = tx::find_byte_of(s, i, '-', '\n', '\n');
    if (next == s.size()) {
      text.append(s.substr(i));
      break;
    }
    text.append(s.substr(i, next - i));
    i = next;
    if (s[i] == '\n') {
      text.push_back('\n');
      c.origin.push_back(++line);
      ++i;
      continue;
    }
    uint32_t breaks = 0;
    const size_t end = broken_arrow_end(s, i, breaks);
    if (end == kNone || !between_times(s, i, end, format)) {
      text.push_back('-');
      ++i;
      continue;
    }
    text += "-->";
    line += breaks;
    i = end;
  }
  // The lines, cut at the line feeds (the only line ends left), one for each
  // line end and one after the last.
  c.lines.reserve(c.origin.size());
  std::vector<size_t> fences;
  const std::string_view all = text;
  for (size_t from = 0; c.lines.size() < c.origin.size();) {
    const size_t to = tx::find_byte_of(all, from, '\n', '\n', '\n');
    std::string_view l = all.substr(std::min(from, all.size()), to - std::min(from, all.size()));
    if (tx::find_byte_of(l, 0, '`', '~', '~') < l.size() && fence_line(l)) {
      fences.push_back(c.lines.size());
      l = {};
    }
    c.lines.push_back(l);
    from = to + 1;
  }
  // An answer in fences: the lines between each opening fence and the one
  // that closes it (a last fence left open runs to the end). Where the
  // answers hold the timings, the lines outside them are the chat's remarks.
  if (fences.size() >= 2) {
    std::vector<char> inside(c.lines.size(), 0);
    for (size_t f = 0; f < fences.size(); f += 2) {
      const size_t to = f + 1 < fences.size() ? fences[f + 1] : c.lines.size();
      std::fill(inside.begin() + static_cast<long>(fences[f]), inside.begin() + static_cast<long>(to), 1);
    }
    auto timed = [&](std::string_view l) {
      return l.find_first_of(":\xEF") != std::string_view::npos && !timings_in(l, format).empty();
    };
    bool timed_inside = false, timed_outside = false;
    for (size_t k = 0; k < c.lines.size() && !timed_outside; ++k)
      if (!c.lines[k].empty() && timed(c.lines[k])) (inside[k] ? timed_inside : timed_outside) = true;
    if (timed_inside && !timed_outside)
      for (size_t k = 0; k < c.lines.size(); ++k)
        if (!inside[k] && !subs::blank_line(c.lines[k])) {
          c.outside.emplace_back(c.origin[k], tx::strip(c.lines[k]));
          c.lines[k] = {};
        }
  }
  single_breaks(c, format);
  return c;
}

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

}  // namespace regroup::paste
