// The paste road's lexing: the timings of a line of the paste, read with the
// shared reader's timing and clock rules (paste tolerance). A timing at the
// line's start is read forwards; one inside the line is found by its arrow
// and the time before it read backwards to its start.
#include <algorithm>

#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/text.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace subs = core::subs;
namespace tx = core::text;
using subs::Tolerance;

bool clock_mark(char32_t c) {
  return c == ':' || c == '.' || c == ',' || c == 0xFF1A || c == 0xFF0E || c == 0xFF0C || c == 0x3002 || c == 0x3001;
}

namespace {

bool is_inline_blank(char32_t c) { return c != '\n' && tx::is_space(c); }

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

}  // namespace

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

}  // namespace regroup::paste
