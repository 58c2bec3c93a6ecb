/*
 * UTF-8 string helpers that mirror Python's str methods, working directly on the bytes of a
 * std::string_view. next_cp decodes one code point and append_utf8 encodes one. A byte that is not
 * valid UTF-8 decodes to U+DC80..U+DCFF, and append_utf8 writes that back as the same byte, so
 * decode-then-encode paths such as map_case, lower, to_u32/to_utf8 and repr return invalid input
 * unchanged. Character classes and case mappings come from tables sorted by code point and
 * searched by binary search. Byte-level scans handle escaping, newline folding and searching, and
 * the core::path functions split and join '/'-separated paths.
 */
#include "core/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using core::text::CpRange;
// One case-mapping row: code point cp maps to the first n entries of to (at most three, for
// mappings that expand).
struct CaseRow {
  char32_t cp;
  int n;
  char32_t to[3];
};

#include "unicode_tables.inc"

// Binary search over ranges sorted by lo and not overlapping: upper_bound finds the first range
// starting after c, so only the range just before it can hold c.
template <size_t N>
bool in_ranges(const CpRange (&table)[N], char32_t c) {
  const CpRange* end = table + N;
  const CpRange* it = std::upper_bound(table, end, c, [](char32_t v, const CpRange& r) { return v < r.lo; });
  if (it == table) return false;
  --it;
  return c >= it->lo && c <= it->hi;
}

// lower_bound over rows sorted by cp; it returns null when c has no mapping, and callers then keep
// c as it is.
template <size_t N>
const CaseRow* find_case(const CaseRow (&table)[N], char32_t c) {
  const CaseRow* end = table + N;
  const CaseRow* it = std::lower_bound(table, end, c, [](const CaseRow& r, char32_t v) { return r.cp < v; });
  if (it != end && it->cp == c) return it;
  return nullptr;
}

// Decodes s, replaces each code point by its table mapping (which may be several code points), and
// re-encodes; code points with no row are copied.
template <size_t N>
std::string map_case(std::string_view s, const CaseRow (&table)[N]) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // ASCII fast path is handled by the table as well, but most text is ASCII.
      const CaseRow* row = find_case(table, b);
      // ASCII bytes write only the first mapped code point, as one byte.
      out.push_back(row ? static_cast<char>(row->to[0]) : static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t c = core::text::next_cp(s, i);
    const CaseRow* row = find_case(table, c);
    if (!row) {
      core::text::append_utf8(out, c);
    } else {
      for (int k = 0; k < row->n; ++k) core::text::append_utf8(out, row->to[k]);
    }
  }
  return out;
}

// Trims code points that satisfy pred from the left and/or right and returns a view into s,
// without copying. If every code point matches, the result is empty.
template <typename Pred>
std::string_view strip_if(std::string_view s, bool left, bool right, Pred pred) {
  size_t b = 0, e = s.size();
  if (left) {
    while (b < e) {
      size_t j = b;
      char32_t c = core::text::next_cp(s, j);
      if (!pred(c)) break;
      b = j;
    }
  }
  if (right) {
    // The right end steps back with prev_cp_start so that a multi-byte character is tested and
    // removed whole.
    while (e > b) {
      size_t j = core::text::prev_cp_start(s, e);
      size_t k = j;
      char32_t c = core::text::next_cp(s, k);
      if (!pred(c)) break;
      e = j;
    }
  }
  return s.substr(b, e - b);
}

// The breaks splitlines splits on: LF, CR, VT, FF, the separators 0x1C..0x1E, NEL, and
// U+2028/U+2029.
bool is_line_break(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
  }
}

}  // namespace

namespace core::text {

// Requires i < s.size(). Advances i past one code point and returns it. Overlong forms and
// surrogates are not rejected.
char32_t next_cp(std::string_view s, size_t& i) {
  unsigned char b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    // A stray continuation byte or an invalid lead byte consumes one byte and yields 0xDC00 +
    // byte, so 0x80 becomes U+DC80.
    ++i;
    return 0xDC00 + b0;
  }
  // A sequence cut short by the end of s, or by a byte that is not a continuation byte, is treated
  // the same way: only the lead byte is consumed.
  if (i + len > s.size()) {
    ++i;
    return 0xDC00 + b0;
  }
  for (int k = 1; k < len; ++k) {
    unsigned char b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xDC00 + b0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// Start of the code point that ends just before i. For "a\xC3\xA9" with i = 3, it steps back over
// 0xA9 to j = 1, next_cp(1) ends at 3, and the result is 1.
size_t prev_cp_start(std::string_view s, size_t i) {
  if (i == 0) return 0;
  size_t j = i - 1;
  int steps = 0;
  while (j > 0 && steps < 3 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) {
    --j;
    ++steps;
  }
  // Check that the sequence starting at j really ends at i; otherwise step one byte.
  size_t k = j;
  next_cp(s, k);
  // For "a\x80" with i = 2, it steps back to j = 0, but next_cp(0) ends at 1, not 2, so the lone
  // byte at 1 is returned. This keeps callers from skipping bytes that next_cp would read
  // separately.
  return k == i ? j : i - 1;
}

// U+DC80..U+DCFF become the single raw byte they came from. Every other value is encoded as 1 to 4
// UTF-8 bytes by size, without range checks.
void append_utf8(std::string& out, char32_t cp) {
  if (cp >= 0xDC80 && cp <= 0xDCFF) {  // an undecodable byte carried through
    out.push_back(static_cast<char>(cp - 0xDC00));
  } else if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) out.push_back(next_cp(s, i));
  return out;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// Counts bytes that are not continuation bytes (10xxxxxx), which matches next_cp's count only for
// valid UTF-8.
size_t cp_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char b : s)
    if ((b & 0xC0) != 0x80) ++n;
  return n;
}

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return in_ranges(kSpace, c);
}
bool is_alpha(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return in_ranges(kAlpha, c);
}
bool is_word(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return in_ranges(kWord, c);
}

// True when the code point ending at i is a word character. At i == 0 there is nothing before it,
// so the result is false.
bool word_before(std::string_view s, size_t i) {
  if (i == 0) return false;
  size_t j = prev_cp_start(s, i);
  return is_word(next_cp(s, j));
}

bool word_at(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  return is_word(next_cp(s, i));
}
bool is_decimal(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(kDecimal, c);
}
bool is_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return in_ranges(kDigit, c);
}
bool is_printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  return in_ranges(kPrintable, c);
}
// -1 for anything that is not a decimal digit. For a range starting at lo, lo + 13 gives 3,
// because the ranges are made of runs of ten.
int decimal_value(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') ? static_cast<int>(c - '0') : -1;
  const CpRange* end = kDecimal + sizeof(kDecimal) / sizeof(kDecimal[0]);
  const CpRange* it = std::upper_bound(kDecimal, end, c, [](char32_t v, const CpRange& r) { return v < r.lo; });
  if (it == kDecimal) return -1;
  --it;
  if (c < it->lo || c > it->hi) return -1;
  // Decimal digits come in runs of ten that start at zero.
  return static_cast<int>((c - it->lo) % 10);
}

// Simple one-to-one mapping: only the first code point of a row is used, so an expanding
// lower-case mapping is cut to its first code point.
char32_t lower_first(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  const CaseRow* row = find_case(kLower, c);
  return row ? row->to[0] : c;
}

char32_t upper_first(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  const CaseRow* row = find_case(kUpper, c);
  return row ? row->to[0] : c;
}

template <size_t N>
static CpRanges all_of(const CpRange (&table)[N]) {
  return CpRanges{table, table + N};
}
CpRanges space_ranges() { return all_of(kSpace); }
CpRanges word_ranges() { return all_of(kWord); }
CpRanges decimal_ranges() { return all_of(kDecimal); }

// Lower case of a capital sigma at position i: final form when a cased letter
// stands before it and none after it, case-ignorable characters skipped.
static char32_t lower_sigma(const std::u32string& cps, size_t i) {
  size_t j = i;
  while (j > 0 && in_ranges(kCaseIgnorable, cps[j - 1])) --j;
  bool final_sigma = j > 0 && in_ranges(kSigmaCased, cps[j - 1]);
  if (final_sigma) {
    size_t k = i + 1;
    while (k < cps.size() && in_ranges(kCaseIgnorable, cps[k])) ++k;
    final_sigma = k == cps.size() || !in_ranges(kSigmaCased, cps[k]);
  }
  return final_sigma ? 0x3C2 : 0x3C3;
}

// When s has no capital sigma (U+03A3), the plain table map is enough. Otherwise it works on
// decoded code points so that lower_sigma can look at the neighbours on both sides.
std::string lower(std::string_view s) {
  if (s.find("\xCE\xA3") == std::string_view::npos) return map_case(s, kLower);
  std::u32string cps = to_u32(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (c == 0x3A3) {
      append_utf8(out, lower_sigma(cps, i));
      continue;
    }
    const CaseRow* row = find_case(kLower, c);
    if (!row) {
      append_utf8(out, c);
    } else {
      for (int k = 0; k < row->n; ++k) append_utf8(out, row->to[k]);
    }
  }
  return out;
}
std::string upper(std::string_view s) { return map_case(s, kUpper); }

// The first code point takes the title-case row and the rest are lower-cased. A sigma at index 0
// gets its title-case mapping, not the sigma rule.
std::string capitalize(std::string_view s) {
  std::u32string cps = to_u32(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (i > 0 && c == 0x3A3) {
      append_utf8(out, lower_sigma(cps, i));
      continue;
    }
    const CaseRow* row = i == 0 ? find_case(kTitle, c) : find_case(kLower, c);
    if (!row) {
      append_utf8(out, c);
    } else {
      for (int k = 0; k < row->n; ++k) append_utf8(out, row->to[k]);
    }
  }
  return out;
}

std::string_view strip_ascii_space(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_ascii_space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_ascii_space(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// strip_ascii_space alone is the whole answer when both remaining ends are ASCII. Otherwise
// strip_if also removes Unicode white space such as U+3000.
std::string_view strip(std::string_view s) {
  // Most lines are ASCII at both ends: a character that is not ASCII white
  // space ends the strip there.
  s = strip_ascii_space(s);
  if (s.empty() || (static_cast<unsigned char>(s.front()) < 0x80 && static_cast<unsigned char>(s.back()) < 0x80))
    return s;
  return strip_if(s, true, true, is_space);
}
std::string_view lstrip(std::string_view s) { return strip_if(s, true, false, is_space); }

// Decodes chars on each call, so one test costs time linear in the length of chars.
static bool in_set(std::string_view chars, char32_t c) {
  size_t i = 0;
  while (i < chars.size())
    if (next_cp(chars, i) == c) return true;
  return false;
}
// rstrip_chars(s, chars) removes code points from s's right end while each is one of the code
// points in chars.
std::string_view rstrip_chars(std::string_view s, std::string_view chars) {
  return strip_if(s, false, true, [&](char32_t c) { return in_set(chars, c); });
}

// maxsplit < 0 means no limit. split_ws(" a b  c ", 1) gives ["a", "b  c "]: the leading blanks
// are skipped first, and the last part keeps its inner and trailing white space.
std::vector<std::string> split_ws(std::string_view s, int maxsplit) {
  std::vector<std::string> out;
  size_t i = 0, n = s.size();
  auto skip_ws = [&]() {
    while (i < n) {
      size_t j = i;
      if (!is_space(next_cp(s, j))) break;
      i = j;
    }
  };
  skip_ws();
  while (i < n) {
    if (maxsplit >= 0 && static_cast<int>(out.size()) == maxsplit) {
      out.emplace_back(s.substr(i));  // the rest keeps its trailing white space, as in Python
      return out;
    }
    size_t start = i;
    while (i < n) {
      size_t j = i;
      if (is_space(next_cp(s, j))) break;
      i = j;
    }
    out.emplace_back(s.substr(start, i - start));
    skip_ws();
  }
  return out;
}

// Splits on an exact byte sequence. Leading, trailing and adjacent separators give empty parts, so
// split("a,b,", ",", -1) gives ["a", "b", ""]. At least one part is always returned.
std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    if (maxsplit >= 0 && static_cast<int>(out.size()) == maxsplit) break;
    size_t f = s.find(sep, pos);
    if (f == std::string_view::npos) break;
    out.emplace_back(s.substr(pos, f - pos));
    pos = f + sep.size();
  }
  out.emplace_back(s.substr(pos));
  return out;
}

// A trailing break adds no empty last line: "a\r\nb\n" gives ["a", "b"]. With keepends the break
// bytes stay on each line.
std::vector<std::string> splitlines(std::string_view s, bool keepends) {
  std::vector<std::string> out;
  size_t i = 0, start = 0, n = s.size();
  while (i < n) {
    size_t j = i;
    char32_t c = next_cp(s, j);
    if (is_line_break(c)) {
      size_t eol = j;
      // CR LF counts as one break, so it does not leave an empty line between the two bytes.
      if (c == U'\r' && j < n && s[j] == '\n') eol = j + 1;
      out.emplace_back(s.substr(start, (keepends ? eol : i) - start));
      start = i = eol;
    } else {
      i = j;
    }
  }
  if (start < n) out.emplace_back(s.substr(start));
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out.append(sep);
    out.append(parts[k]);
  }
  return out;
}

// replace("ab", "", "-") gives "-a-b-". Non-empty old is replaced left to right without overlaps:
// replace("aaa", "aa", "x") gives "xa".
std::string replace(std::string_view s, std::string_view old, std::string_view rep) {
  std::string out;
  if (old.empty()) {
    // Python inserts the replacement before every character and at the end.
    size_t i = 0;
    out.append(rep);
    while (i < s.size()) {
      size_t j = i;
      next_cp(s, j);
      out.append(s.substr(i, j - i));
      out.append(rep);
      i = j;
    }
    return out;
  }
  size_t pos = 0;
  while (true) {
    size_t f = s.find(old, pos);
    if (f == std::string_view::npos) break;
    out.append(s.substr(pos, f - pos));
    out.append(rep);
    pos = f + old.size();
  }
  out.append(s.substr(pos));
  return out;
}

// An empty sub counts the gaps between code points plus the two ends, which is cp_count + 1.
// Non-empty matches do not overlap.
size_t count(std::string_view s, std::string_view sub) {
  if (sub.empty()) return cp_count(s) + 1;
  size_t n = 0, pos = 0;
  while ((pos = s.find(sub, pos)) != std::string_view::npos) {
    ++n;
    pos += sub.size();
  }
  return n;
}

bool startswith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endswith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

bool isdigit(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  while (i < s.size())
    if (!is_digit(next_cp(s, i))) return false;
  return true;
}

bool isspace(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  while (i < s.size())
    if (!is_space(next_cp(s, i))) return false;
  return true;
}

// Index of the first byte at or after from that equals a, b or c, or s.size() when none does.
// Callers pass the same byte twice to search for two.
size_t find_byte_of(std::string_view s, size_t from, char a, char b, char c) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc));
    // Each matching byte sets one bit of the movemask, so the count of trailing zeros is the
    // offset of the first match in the 16-byte block. The scalar loop handles the last bytes,
    // which are fewer than 16.
    if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit)))
      return i + static_cast<size_t>(__builtin_ctz(m));
  }
#endif
  for (; i < s.size(); ++i)
    if (s[i] == a || s[i] == b || s[i] == c) return i;
  return s.size();
}

// CR LF and a lone CR both become one LF, so "a\r\r\nb" becomes "a\n\nb". Text without CR is
// copied as it is.
std::string universal_newlines(std::string_view s) {
  if (s.find('\r') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Each line keeps its '\n'. A last line without one is kept too, and empty input gives no lines.
std::vector<std::string> readlines(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t f = s.find('\n', start);
    if (f == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      break;
    }
    out.emplace_back(s.substr(start, f + 1 - start));
    start = f + 1;
  }
  return out;
}

// Python-style quoting. A string with a single quote and no double quote is wrapped in double
// quotes; otherwise single quotes are used and any single quote inside is escaped.
std::string repr(std::string_view s) {
  bool has_sq = s.find('\'') != std::string_view::npos;
  bool has_dq = s.find('"') != std::string_view::npos;
  char q = (has_sq && !has_dq) ? '"' : '\'';
  std::string out(1, q);
  char buf[16];
  size_t i = 0;
  while (i < s.size()) {
    char32_t c = next_cp(s, i);
    if (c == static_cast<char32_t>(q) || c == U'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (c < 0x80 ? (c < 0x20 || c == 0x7F) : !is_printable(c)) {
      if (c < 0x100)
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      else if (c < 0x10000)
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      else
        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
      out += buf;
    } else {
      append_utf8(out, c);
    }
  }
  out.push_back(q);
  return out;
}

// ASCII bytes are skipped without decoding, so pure ASCII text is scanned byte by byte.
bool has_japanese(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const char32_t c = next_cp(s, i);
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F))
      return true;
  }
  return false;
}

bool unspaced_script(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3000 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The length after html_escape_to: '&' grows by 4 bytes ("&amp;") and '<' or '>' grow by 3.
size_t html_escaped_size(std::string_view s) {
  size_t n = s.size();
  for (char c : s) n += c == '&' ? 4 : (c == '<' || c == '>') ? 3 : 0;
  return n;
}

// out must have room for html_escaped_size(s) bytes. Runs of unchanged bytes are copied with one
// memcpy, and the function returns the end of what it wrote.
char* html_escape_to(char* out, std::string_view s) {
  size_t run = 0;  // the start of the bytes kept as they are
  auto keep = [&](size_t to) {
    std::memcpy(out, s.data() + run, to - run);
    out += to - run;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '&' && c != '<' && c != '>') continue;
    keep(i);
    const std::string_view ref = c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
    std::memcpy(out, ref.data(), ref.size());
    out += ref.size();
    run = i + 1;
  }
  keep(s.size());
  return out;
}

// Grows out once, by the exact escaped size, then escapes in place after the old end. The previous
// contents are kept.
void html_escape_into(std::string& out, std::string_view s) {
  const size_t at = out.size();
  out.resize(at + html_escaped_size(s));
  html_escape_to(out.data() + at, s);
}

// ORs every byte together, so the high bit is set if any byte is 0x80 or above. The empty string
// counts as ASCII.
bool is_ascii(std::string_view s) {
  unsigned char any = 0;
  for (char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

std::string html_escape(std::string_view s) {
  std::string out;
  html_escape_into(out, s);
  return out;
}

// Removes only a UTF-8 byte order mark (EF BB BF) at the very start.
std::string_view drop_bom(std::string_view s) {
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
      static_cast<unsigned char>(s[2]) == 0xBF)
    return s.substr(3);
  return s;
}

std::string xml_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // Drops the C0 control bytes that XML 1.0 text cannot hold, keeping tab, LF and CR.
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') continue;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (b == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace core::text

namespace core::path {

// A single path component: not empty, not "." or "..", and containing no '/' and no NUL.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string basename(std::string_view p) {
  size_t i = p.rfind('/');
  return std::string(i == std::string_view::npos ? p : p.substr(i + 1));
}

// "a/b/" gives "a/b", "a//b" gives "a", "/x" gives "/", and "x" gives "". Trailing slashes of the
// head are dropped unless the head is made only of slashes.
std::string dirname(std::string_view p) {
  size_t i = p.rfind('/');
  if (i == std::string_view::npos) return "";
  std::string_view head = p.substr(0, i + 1);
  // Strip trailing slashes unless the head is made only of slashes.
  size_t e = head.size();
  while (e > 0 && head[e - 1] == '/') --e;
  if (e == 0) return std::string(head);
  return std::string(head.substr(0, e));
}

// An absolute b replaces a. Otherwise exactly one '/' is added between them, unless a is empty or
// already ends in '/'.
std::string join(std::string_view a, std::string_view b) {
  if (!b.empty() && b[0] == '/') return std::string(b);
  std::string out(a);
  if (out.empty() || out.back() == '/') {
    out.append(b);
  } else {
    out.push_back('/');
    out.append(b);
  }
  return out;
}

// A dot in a directory part does not count, so "d.x/f" has no extension. ".bashrc" has none
// either, while "a.tar.gz" splits into "a.tar" and ".gz".
std::pair<std::string, std::string> splitext(std::string_view p) {
  size_t sep = p.rfind('/');
  size_t dot = p.rfind('.');
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) {
    size_t fname_start = sep == std::string_view::npos ? 0 : sep + 1;
    // Leading dots of the base name do not start an extension.
    size_t k = fname_start;
    while (k < dot) {
      if (p[k] != '.') return {std::string(p.substr(0, dot)), std::string(p.substr(dot))};
      ++k;
    }
  }
  return {std::string(p), ""};
}

}  // namespace core::path
