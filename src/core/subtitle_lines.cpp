#include "core/subtitle_lines.hpp"

#include <cstring>

#include "core/text.hpp"

namespace core::subs {

using core::text::is_decimal;
using core::text::next_cp;

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

bool take_digits(std::string_view s, size_t& pos, int n) {
  for (int k = 0; k < n; ++k) {
    if (pos >= s.size()) return false;
    size_t j = pos;
    if (!is_decimal(next_cp(s, j))) return false;
    pos = j;
  }
  return true;
}

bool take_char(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

namespace {
// :mm:ss<sep>mmm after the hours.
bool take_clock_rest(std::string_view s, size_t& pos, char sep) {
  return take_char(s, pos, ':') && take_digits(s, pos, 2) && take_char(s, pos, ':') && take_digits(s, pos, 2) &&
         take_char(s, pos, sep) && take_digits(s, pos, 3);
}
}  // namespace

bool take_time(std::string_view s, size_t& pos, int hour_width, char sep) {
  return take_digits(s, pos, hour_width) && take_clock_rest(s, pos, sep);
}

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

bool looks_like_timing(std::string_view line) {
  size_t arrow = line.find("-->");
  if (arrow == std::string_view::npos) return false;
  std::string_view before = line.substr(0, arrow);
  while (!before.empty() && is_blank_or_tab(before.front())) before.remove_prefix(1);
  while (!before.empty() && is_blank_or_tab(before.back())) before.remove_suffix(1);
  if (!starts_with_digit(before)) return false;
  size_t i = 0;
  while (i < before.size()) {
    char c = before[i];
    if (c == ':' || c == '.' || c == ',') {
      ++i;
      continue;
    }
    if (!is_decimal(next_cp(before, i))) return false;
  }
  std::string_view after = line.substr(arrow + 3);
  while (!after.empty() && is_blank_or_tab(after.front())) after.remove_prefix(1);
  return starts_with_digit(after);
}

bool starts_with_word(std::string_view line, std::string_view word) {
  if (line.substr(0, word.size()) != word) return false;
  return line.size() == word.size() || is_blank_or_tab(line[word.size()]);
}

bool is_block_keyword(std::string_view line) {
  return starts_with_word(line, "NOTE") || starts_with_word(line, "STYLE") || starts_with_word(line, "REGION");
}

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

void remove_zero_width_in_place(std::string& text, ZeroWidth which) {
  // Nothing to do for the most common case, a text without U+200x or U+FEFF.
  if (text.find("\xE2\x80") == std::string::npos && text.find("\xEF\xBB\xBF") == std::string::npos) return;
  // The characters are U+200B..U+200D (E2 80 8B..8D) and U+FEFF (EF BB BF):
  // only the bytes E2 and EF, which always begin a character, are looked at.
  const bool all = which == ZeroWidth::All;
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

std::string remove_zero_width(std::string_view text) {
  std::string kept(text);
  remove_zero_width_in_place(kept);
  return kept;
}

std::string ascii_time(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = next_cp(text, i);
    if (core::text::is_space(c)) continue;
    if (c >= 0x80 && is_decimal(c))
      out.push_back(static_cast<char>('0' + core::text::decimal_value(c)));
    else if (c == U'\uFF1A')
      out.push_back(':');
    else if (c == U'\u3001' || c == U'\uFF0C')
      out.push_back(',');
    else if (c == U'\u3002' || c == U'\uFF0E')
      out.push_back('.');
    else
      core::text::append_utf8(out, c);
  }
  return out;
}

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
