/*
 * Helpers for subtitle text lines: Unicode-aware tests for decimal digits and blank lines, digit
 * strings turned into plain ASCII numbers that can be incremented and compared without numeric
 * overflow, removal of zero-width characters, and splitting on LF. The number helpers agree on one
 * form: ASCII digits with no leading zeros, as ascii_number produces.
 */
#include "core/subtitle_lines.hpp"

#include <cstring>

#include "core/text.hpp"

namespace core::subs {

using core::text::is_decimal;
using core::text::next_cp;

// Only the first code point is checked.
bool starts_with_digit(std::string_view s) {
  if (s.empty()) return false;
  size_t j = 0;
  return is_decimal(next_cp(s, j));
}

bool digits_only(std::string_view line) {
  if (line.empty()) return false;
  size_t i = 0;
  while (i < line.size()) {
    unsigned char b = static_cast<unsigned char>(line[i]);
    if (b < 0x80) {  // ASCII fast path: only 0-9 are decimal there
      if (b < '0' || b > '9') return false;
      ++i;
    } else if (!is_decimal(next_cp(line, i))) {
      return false;
    }
  }
  return true;
}

bool is_blank(std::string_view line) { return core::text::strip(line).empty(); }

// Leading zeros are skipped, so "007" becomes "7", and an all-zero or empty input gives "0".
std::string ascii_number(std::string_view digits) {
  std::string out;
  size_t i = 0;
  while (i < digits.size()) {
    int v = core::text::decimal_value(next_cp(digits, i));
    if (out.empty() && v == 0) continue;
    out.push_back(static_cast<char>('0' + v));
  }
  return out.empty() ? "0" : out;
}

// Carries from the right: "199" becomes "200", while "99" turns every digit to 0 and then gains a
// leading 1, giving "100".
std::string increment(std::string n) {
  for (size_t i = n.size(); i-- > 0;) {
    if (n[i] != '9') {
      ++n[i];
      return n;
    }
    n[i] = '0';
  }
  return "1" + n;
}

// Correct only for strings without leading zeros: a longer string is larger, so "10" is after "9",
// and equal lengths compare digit by digit.
bool number_after(std::string_view a, std::string_view b) { return a.size() != b.size() ? a.size() > b.size() : a > b; }

void remove_zero_width_in_place(std::string& text, ZeroWidth which) {
  // Nothing to do for the most common case, a text without any of them.
  if (!holds_zero_width(text)) return;
  // The characters are U+200B..U+200D (E2 80 8B..8D) and U+FEFF (EF BB BF):
  // only the bytes E2 and EF, which always begin a character, are looked at.
  const bool all = which == ZeroWidth::All;
  // The text is compacted in place: runs without a lead byte are moved down to out, and a matched
  // three-byte character is skipped.
  const size_t n = text.size();
  size_t out = 0, i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != '\xE2' && text[j] != '\xEF') ++j;
    if (out != i) std::memmove(&text[out], &text[i], j - i);
    out += j - i;
    i = j;
    if (i >= n) break;
    bool drop = false;
    // A lead byte among the last two bytes has no complete sequence after it and is kept.
    if (i + 2 < n) {
      const unsigned char b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
      if (text[i] == '\xE2')
        drop = b1 == 0x80 && (b2 == 0x8B || (all && (b2 == 0x8C || b2 == 0x8D)));
      else
        drop = all && b1 == 0xBB && b2 == 0xBF;
    }
    if (drop)
      i += 3;
    else
      text[out++] = text[i++];
  }
  text.resize(out);
}

bool holds_zero_width(std::string_view text) {
  // U+200B..U+200D are E2 80 8B..8D, U+FEFF is EF BB BF.
  for (size_t p = text.find("\xE2\x80"); p != std::string_view::npos; p = text.find("\xE2\x80", p + 1))
    if (p + 2 < text.size() && text[p + 2] >= '\x8B' && text[p + 2] <= '\x8D') return true;
  return text.find("\xEF\xBB\xBF") != std::string_view::npos;
}

std::string remove_zero_width(std::string_view text) {
  std::string kept(text);
  remove_zero_width_in_place(kept);
  return kept;
}

// Empty input gives one empty line, and a trailing newline gives a final empty entry: "a\nb\n"
// gives "a", "b", "".
std::vector<std::string_view> split_lf(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t f = s.find('\n', start);
    if (f == std::string_view::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    lines.push_back(s.substr(start, f - start));
    start = f + 1;
  }
  return lines;
}

}  // namespace core::subs
