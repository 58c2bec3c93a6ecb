// The paste road's first stage: the repairs every paste gets before it is
// read (zero-width characters, line ends, code fences, broken arrows, SRT
// "、" between digits), and the lines that are no cue's (fences, separators).
#include <algorithm>
#include <cstring>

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

constexpr std::string_view kComma = "\u3001";

// The next "、" at or after `from` between a digit that starts at or after
// `taken` and another digit, whose end goes to `after`; npos when none.
size_t comma_between_digits(std::string_view s, size_t from, size_t taken, size_t& after) {
  for (size_t pos = s.find(kComma, from); pos != std::string_view::npos; pos = s.find(kComma, pos + kComma.size())) {
    if (pos == 0 || pos + kComma.size() >= s.size()) continue;
    const size_t before = tx::prev_cp_start(s, pos);
    size_t b = before;
    after = pos + kComma.size();
    if (before >= taken && is_digit_cp(tx::next_cp(s, b)) && is_digit_cp(tx::next_cp(s, after))) return pos;
  }
  return std::string_view::npos;
}

// "(\d)、(\d)" written "\1,\2", matches taken left to right as re.sub takes
// them (the digit after one comma is not the digit before the next), in place.
void ideographic_commas(std::string& s) {
  const size_t comma_size = kComma.size();
  size_t out = 0, from = 0, taken = 0, after = 0;  // taken: the end of the last match
  for (size_t pos = comma_between_digits(s, 0, 0, after); pos != std::string::npos;
       pos = comma_between_digits(s, pos + comma_size, taken, after)) {
    std::memmove(&s[out], &s[from], pos - from);  // the text up to the comma moves down
    out += pos - from;
    s[out++] = ',';
    from = pos + comma_size;
    taken = after;
  }
  if (from == 0) return;
  const size_t rest = s.size() - from;
  std::memmove(&s[out], &s[from], rest);
  s.resize(out + rest);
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
  size_t after = 0;
  if (format == Format::Srt && comma_between_digits(s, 0, 0, after) != std::string_view::npos) {
    if (s.data() != owned.data()) owned.assign(s);
    ideographic_commas(owned);
    s = owned;
  }
  Cleaned c;
  c.text.reserve(s.size());
  c.origin.push_back(1);
  uint32_t line = 1;
  size_t i = 0;
  while (i < s.size()) {
    const size_t next = tx::find_byte_of(s, i, '-', '\n', '\n');
    if (next == s.size()) {
      c.text.append(s.substr(i));
      break;
    }
    c.text.append(s.substr(i, next - i));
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
  // The lines, cut at the line feeds (the only line ends left), one for each
  // line end and one after the last.
  c.lines.reserve(c.origin.size());
  const std::string_view all = c.text;
  for (size_t from = 0; c.lines.size() < c.origin.size();) {
    const size_t to = tx::find_byte_of(all, from, '\n', '\n', '\n');
    std::string_view l = all.substr(std::min(from, all.size()), to - std::min(from, all.size()));
    if (tx::find_byte_of(l, 0, '`', '~', '~') < l.size() && fence_line(l)) l = {};
    c.lines.push_back(l);
    from = to + 1;
  }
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
