// Python's `re` on top of PCRE2. Patterns are first rewritten from Python's
// syntax into PCRE2's where the two read the same text differently; matching
// then follows Python's rules for empty matches.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/pyre.hpp"

#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "core/errors.hpp"
#include "core/text.hpp"

namespace core::pyre {

namespace {

using core::text::append_utf8;

// repr() of a str, as Python writes it.
std::string py_repr(std::u32string_view s) { return core::text::repr(core::text::to_utf8(s)); }

// UTF-8 form of a code-point string; it carries pattern text into error messages and group names
// into the PCRE2 pattern.
std::string u8(std::u32string_view s) { return core::text::to_utf8(s); }

// re.error(msg, source, pos): the message names the position, and line and
// column when the source has more than one line.
core::Error re_err(const std::string& msg, std::u32string_view source, size_t pos) {
  std::string m = msg + " at position " + std::to_string(pos);
  if (source.find(U'\n') != std::u32string_view::npos) {
    size_t line = 1;
    size_t last_nl = std::u32string_view::npos;
    for (size_t k = 0; k < pos && k < source.size(); ++k)
      if (source[k] == U'\n') {
        ++line;
        last_nl = k;
      }
    // With no newline before pos the column is 1-based from the start, so pos 0 is column 1.
    size_t col = last_nl == std::u32string_view::npos ? pos + 1 : pos - last_nl;
    m += " (line " + std::to_string(line) + ", column " + std::to_string(col) + ")";
  }
  return core::re_error(m);
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_oct_digit(char32_t c) { return c >= U'0' && c <= U'7'; }
bool is_hex_digit(char32_t c) { return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
// Precondition: c is a hex digit; anything else falls through to the upper-case arm.
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  return static_cast<int>(c - U'A') + 10;
}

// str.isidentifier(), close enough for group names: a letter or "_" first,
// then word characters.
bool is_identifier(std::u32string_view s) {
  if (s.empty()) return false;
  // The first character must pass is_alpha or be "_", and then, like every other character, also
  // pass is_word in the loop below.
  if (!(s[0] == U'_' || core::text::is_alpha(s[0]))) return false;
  for (char32_t c : s)
    if (!core::text::is_word(c)) return false;
  return true;
}

// int(s) for a decimal string, as canonical digits ("" when int() would fail);
// *negative is set for a minus sign.
std::string py_int_digits(std::u32string_view s, bool* negative) {
  *negative = false;
  // Surrounding white space is stripped and one sign is allowed. An underscore is accepted only
  // between two digits. Example: " +0_12 " gives "012", then "12"; "1__2" and "_1" give "".
  size_t b = 0, e = s.size();
  while (b < e && core::text::is_space(s[b])) ++b;
  while (e > b && core::text::is_space(s[e - 1])) --e;
  if (b < e && (s[b] == U'+' || s[b] == U'-')) {
    *negative = s[b] == U'-';
    ++b;
  }
  // A bare sign such as "-" has no digits, so it fails as int() does.
  if (b == e) return "";
  std::string digits;
  bool prev_digit = false;
  for (size_t k = b; k < e; ++k) {
    char32_t c = s[k];
    // decimal_value also accepts non-ASCII decimal digits; each one is written as its ASCII digit.
    int d = core::text::decimal_value(c);
    if (d >= 0) {
      digits.push_back(static_cast<char>('0' + d));
      prev_digit = true;
    } else if (c == U'_' && prev_digit && k + 1 < e && core::text::decimal_value(s[k + 1]) >= 0) {
      prev_digit = false;
    } else {
      return "";
    }
  }
  size_t nz = digits.find_first_not_of('0');
  // Leading zeros are dropped so that callers can compare digit strings: "000" gives "0".
  return nz == std::string::npos ? "0" : digits.substr(nz);
}

// The \x{...} form makes any code point a literal in PCRE2, whether inside or outside a class and
// whether or not extended mode is on. Example: "A" becomes "\x{41}".
void emit_literal(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(c));
  out += buf;
}

// re's categories \d, \w and \s are spelled out as explicit character
// classes: the Unicode sets come from the interpreter's own tables (see
// core::text), so what they match does not change with the Unicode version of
// the PCRE2 library, whose own \d, \w and \b (PCRE2_UCP) are never used.
using core::text::CpRange;
using Ranges = std::vector<CpRange>;

// Adds [lo, hi] without the surrogates, which a UTF-8 pattern cannot name.
void add_range(Ranges& out, char32_t lo, char32_t hi) {
  // Example: [0xD000, 0xE100] becomes [0xD000, 0xD7FF] and [0xE000, 0xE100]. A range lying wholly
  // inside 0xD800..0xDFFF adds nothing.
  if (hi < 0xD800 || lo > 0xDFFF) {
    out.push_back({lo, hi});
    return;
  }
  if (lo < 0xD800) out.push_back({lo, 0xD7FF});
  if (hi > 0xDFFF) out.push_back({0xE000, hi});
}

// Expects r sorted ascending without overlaps, because `next` only moves forward. Example: {[0x30,
// 0x39]} gives [0, 0x2F] and [0x3A, 0x10FFFF], less the surrogates. When r reaches 0x10FFFF, next
// becomes 0x110000 and no tail is added.
Ranges complement(const Ranges& r) {
  Ranges out;
  char32_t next = 0;
  for (const CpRange& x : r) {
    if (x.lo > next) add_range(out, next, x.lo - 1);
    next = x.hi + 1;
  }
  if (next <= 0x10FFFF) add_range(out, next, 0x10FFFF);
  return out;
}

// Sorts by lower bound and merges ranges that overlap or touch (lo <= hi + 1). Example: {[0, 5]}
// and {[6, 9]} become {[0, 9]}.
Ranges unite(Ranges a, const Ranges& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end(), [](const CpRange& x, const CpRange& y) { return x.lo < y.lo; });
  Ranges out;
  for (const CpRange& x : a) {
    if (!out.empty() && x.lo <= out.back().hi + 1)
      out.back().hi = std::max(out.back().hi, x.hi);
    else
      out.push_back(x);
  }
  return out;
}

// The set of \d \w \s (lower-case letter) or \D \W \S (upper case).
Ranges category(char32_t letter, bool ascii) {
  static const CpRange kAsciiDecimal[] = {{U'0', U'9'}};
  static const CpRange kAsciiWord[] = {{U'0', U'9'}, {U'A', U'Z'}, {U'_', U'_'}, {U'a', U'z'}};
  // Tab through carriage return, plus the space: the ASCII white space that re's \s takes.
  static const CpRange kAsciiSpace[] = {{0x9, 0xD}, {0x20, 0x20}};
  core::text::CpRanges set{};
  switch (letter) {
    case U'd':
    case U'D':
      set = ascii ? core::text::CpRanges{std::begin(kAsciiDecimal), std::end(kAsciiDecimal)}
                  : core::text::decimal_ranges();
      break;
    case U'w':
    case U'W':
      set = ascii ? core::text::CpRanges{std::begin(kAsciiWord), std::end(kAsciiWord)} : core::text::word_ranges();
      break;
    // Reached for 's' and 'S'. Every other letter would also land here, but the callers pass only
    // the six category letters.
    default:
      set = ascii ? core::text::CpRanges{std::begin(kAsciiSpace), std::end(kAsciiSpace)} : core::text::space_ranges();
      break;
  }
  Ranges r(set.begin(), set.end());
  // Upper-case letters sort below 'a', so \D, \W and \S get the complement of the lower-case set.
  return letter >= U'a' ? r : complement(r);
}

// The inside of a PCRE2 character class holding exactly the ranges.
std::string class_text(const Ranges& r) {
  std::string out;
  // ASCII endpoints are written as \x{..} so that "]", "^", "-" and "\" never act as class syntax.
  // Other code points go in as raw UTF-8.
  auto put = [&](char32_t c) {
    if (c < 0x80)
      emit_literal(out, c);
    else
      append_utf8(out, c);
  };
  for (const CpRange& x : r) {
    put(x.lo);
    if (x.hi == x.lo) continue;
    // Two adjacent code points are written side by side with no dash. Example: [0x41, 0x42] gives
    // "\x{41}\x{42}", and [0x41, 0x5A] gives "\x{41}-\x{5a}".
    if (x.hi > x.lo + 1) out.push_back('-');
    put(x.hi);
  }
  return out;
}

bool in_ranges(const Ranges& r, char32_t c) {
  for (const CpRange& x : r)
    if (c >= x.lo && c <= x.hi) return true;
  return false;
}

// Characters that Python's case-insensitive matching treats as equal and
// PCRE2's Unicode case folding does not.
const std::u32string_view kExtraFolds[] = {
    U"Ii\u0130\u0131",
    U"\u0390\u1FD3",
    U"\u03B0\u1FE3",
    U"\uFB05\uFB06",
};

// The fold group that holds c, or nullptr when c is in none of them.
const std::u32string_view* extra_fold(char32_t c) {
  for (const auto& g : kExtraFolds)
    if (g.find(c) != std::u32string_view::npos) return &g;
  return nullptr;
}

// Whether the character class [body] matches c (case-insensitively unless
// exact is set).
bool class_matches(const std::string& body, char32_t c, bool exact = false) {
  // Compiles and frees a pattern of its own on every call. A class that fails to compile counts as
  // no match.
  std::string pat = "[" + body + "]";
  int errcode = 0;
  PCRE2_SIZE erroff = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat.data()), pat.size(),
                                   PCRE2_UTF | (exact ? 0 : PCRE2_CASELESS), &errcode, &erroff, nullptr);
  if (!code) return false;
  std::string subject;
  append_utf8(subject, c);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  pcre2_code_free(code);
  return rc > 0;
}

// Rewrites a Python pattern into PCRE2 syntax, raising re.error for what
// Python rejects (as far as the two disagree).
class Translator {
 public:
  // The pattern is held as code points, so every position that i_ and the error messages give
  // counts characters.
  Translator(std::string_view pattern, int flags) : p_(core::text::to_u32(pattern)), flags_(flags) {
    verbose_ = flags & VERBOSE;
    ascii_ = flags & ASCII;
    ci_ = flags & IGNORECASE;
  }

  // Global flags are read first, because they may change how the rest is read. Each step()
  // consumes at least one character. A condition may name a group that comes later, so condition
  // references are checked against the final group count only after the whole pattern has been
  // read.
  std::string run() {
    scan_global_flags();
    while (i_ < p_.size()) step();
    // An unclosed group is reported at its own "(", the innermost one still open.
    if (!open_.empty()) throw err("missing ), unterminated subpattern", open_.back());
    for (const auto& ref : cond_refs_)
      if (ref.first > groups_) throw err("invalid group reference " + std::to_string(ref.first), ref.second);
    return out_;
  }
  bool ascii() const { return ascii_; }
  bool verbose() const { return verbose_; }

 private:
  // What precedes the current point, for the repeat checks. NONE: nothing repeatable. ATOM: a
  // repeatable item. QUANT: a quantifier, which may still take a "?" or "+" suffix. QUANT_DONE: a
  // quantifier that already has its suffix. Example: "a*?" passes ATOM, QUANT, QUANT_DONE, so one
  // more "?" is a multiple repeat.
  enum Last { NONE, ATOM, QUANT, QUANT_DONE };

  std::u32string p_;
  int flags_;
  // Index into p_, in code points.
  size_t i_ = 0;
  // The PCRE2 pattern, in UTF-8.
  std::string out_;
  bool verbose_ = false, ascii_ = false;
  bool ci_ = false;                                    // case-insensitive at this point of the pattern
  std::vector<bool> outer_ci_;                         // the setting outside each open parenthesis
  int groups_ = 0;                                     // capturing groups opened so far
  std::vector<std::pair<std::u32string, int>> names_;  // named groups so far
  std::vector<std::pair<int, size_t>> cond_refs_;      // group numbers of conditions, positions
  std::vector<size_t> open_;                           // positions of open parentheses
  std::vector<int> open_number_;                       // group number of each open parenthesis (0: none)
  Last last_ = NONE;

  core::Error err(const std::string& msg, size_t pos) const { return re_err(msg, p_, pos); }
  // at() gives 0 past the end, so the lookaheads need no bounds check of their own; has() tells
  // the end apart where it matters.
  char32_t at(size_t k) const { return k < p_.size() ? p_[k] : 0; }
  bool has(size_t k) const { return k < p_.size(); }

  // Whether PCRE2 itself matches case-insensitively here (ASCII-only case
  // folding is spelled out by the translation instead).
  bool pcre_caseless() const { return ci_ && !ascii_; }
  // A piece whose characters must match exactly: Python does not case-fold
  // its categories, while PCRE2 would fold the explicit classes that stand for
  // them (U+0345 would match \w through its capital, a letter).
  std::string exact(const std::string& piece) const { return pcre_caseless() ? "(?-i:" + piece + ")" : piece; }
  // An upper-case letter is lowered by 32 and negated with "^". Example: 'W' gives "[^" followed
  // by the word set and "]".
  std::string category_class(char32_t letter) const {
    bool negated = letter < U'a';
    return std::string("[") + (negated ? "^" : "") + class_text(category(negated ? letter + 32 : letter, ascii_)) + "]";
  }

  // Global inline flags such as "(?i)" or "(?su)" at the very start.
  void scan_global_flags() {
    std::string keep;
    // Several flag groups in a row are all taken, as in "(?i)(?s)". The loop stops at the first
    // group that is not flags followed by ")". A group such as "(?i:" is left for group_open().
    while (at(i_) == U'(' && at(i_ + 1) == U'?') {
      size_t k = i_ + 2;
      bool any = false;
      while (has(k) && std::u32string_view(U"aiLmsux").find(p_[k]) != std::u32string_view::npos) {
        any = true;
        ++k;
      }
      if (!any || at(k) != U')') break;
      // The flags are applied in order, so 'x' and 'i' update verbose_ and ci_ before the rest of
      // the pattern is read.
      for (size_t j = i_ + 2; j < k; ++j) apply_flag(p_[j], j, keep, true);
      i_ = k + 1;
    }
    // ASCII-only case folding is done by the translation itself (see ascii_case()).
    if (ascii_) keep.erase(std::remove(keep.begin(), keep.end(), 'i'), keep.end());
    // The kept flags go out as one group. Example: "(?im)" gives "(?im)". With ASCII, "(?ai)"
    // emits nothing: 'a' is never kept, and 'i' is dropped above, though ci_ is still set.
    if (!keep.empty()) out_ += "(?" + keep + ")";
  }

  // Case-insensitive matching restricted to ASCII letters: PCRE2 would fold
  // every Unicode letter, so letters are spelled out in both cases instead.
  bool ascii_case() const { return ci_ && ascii_; }

  // Precondition: c is an ASCII letter, and `other` is its other case. Example: 'k' gives "[kK]".
  // This pair is the only way ASCII case-insensitivity reaches PCRE2, since the constructor leaves
  // PCRE2_CASELESS off in ASCII mode.
  void emit_ascii_letter_pair(std::string& out, char32_t c) {
    char32_t other = (c >= U'a' && c <= U'z') ? c - 32 : c + 32;
    out.push_back('[');
    out.push_back(static_cast<char>(c));
    out.push_back(static_cast<char>(other));
    out.push_back(']');
  }

  // 'i', 'm', 's' and 'x' are passed through to PCRE2 in `keep`. 'u' is accepted and produces
  // nothing. 'a' changes only the translation. Any other letter raises re.error.
  void apply_flag(char32_t f, size_t pos, std::string& keep, bool global) {
    switch (f) {
      case U'i':
      case U'm':
      case U's':
      case U'x':
        keep.push_back(static_cast<char>(f));
        if (f == U'x' && global) verbose_ = true;
        if (f == U'i' && global) ci_ = true;
        break;
      case U'u': break;
      case U'a':
        if (!global) throw err("bad inline flag: cannot turn on global flag", pos);
        ascii_ = true;
        break;
      case U'L': throw err("bad inline flags: cannot use 'L' flag with a str pattern", pos + 1);
      default: throw err("unknown flag", pos);
    }
  }

  // suffix_ok allows one "?" or "+" right after a quantifier, for lazy or possessive repeats.
  // Example: "*a" fails with nothing to repeat, and "a**" with multiple repeat.
  void quantifier_allowed(size_t pos, bool suffix_ok) {
    if (last_ == NONE) throw err("nothing to repeat", pos);
    if (last_ == QUANT_DONE || (last_ == QUANT && !suffix_ok)) throw err("multiple repeat", pos);
  }

  void step() {
    char32_t c = p_[i_];
    // ASCII white space is copied through; PCRE2_EXTENDED, set by the constructor when verbose,
    // then skips it. last_ is left as it is, so "a *" still repeats "a".
    if (verbose_ && (core::text::is_space(c) && c < 0x80)) {
      out_.push_back(static_cast<char>(c));
      ++i_;
      return;
    }
    // The comment is copied up to, but not including, the newline. The next step takes the newline
    // as white space, and PCRE2's extended mode ends the comment at that same LF.
    if (verbose_ && c == U'#') {
      while (has(i_) && p_[i_] != U'\n') {
        append_utf8(out_, p_[i_]);
        ++i_;
      }
      return;
    }
    switch (c) {
      case U'\\': escape(); return;
      case U'[':
        char_class();
        last_ = ATOM;
        return;
      case U'(': group_open(); return;
      // The ")" restores the case setting of the enclosing scope, so in "(?i:a)b" the "b" matches
      // exactly.
      case U')':
        if (open_.empty()) throw err("unbalanced parenthesis", i_);
        open_.pop_back();
        open_number_.pop_back();
        ci_ = outer_ci_.back();
        outer_ci_.pop_back();
        out_.push_back(')');
        ++i_;
        last_ = ATOM;
        return;
      // After "|" or an anchor nothing can be repeated, so "|*" or "^*" raises nothing to repeat.
      case U'|':
        out_.push_back('|');
        ++i_;
        last_ = NONE;
        return;
      case U'^':
      case U'$':
        out_.push_back(static_cast<char>(c));
        ++i_;
        last_ = NONE;
        return;
      case U'*':
      case U'+':
      case U'?': {
        bool suffix = (c == U'?' || c == U'+');
        quantifier_allowed(i_, suffix);
        out_.push_back(static_cast<char>(c));
        ++i_;
        // Example: after "a*" last_ is QUANT; after "a*?" it is QUANT_DONE.
        last_ = last_ == QUANT ? QUANT_DONE : QUANT;
        return;
      }
      case U'{': brace(); return;
      default:
        // PCRE2's extended mode skips a few Unicode spaces that Python's
        // verbose mode keeps; spell non-ASCII literals out there.
        if ((ci_ && !ascii_ && extra_fold(c)) || (ascii_case() && is_ascii_letter(c)))
          emit_char(c);
        else if (verbose_ && c >= 0x80)
          emit_literal(out_, c);
        else
          append_utf8(out_, c);
        // Other characters, "." among them, pass through as PCRE2 syntax or as literal UTF-8.
        ++i_;
        last_ = ATOM;
        return;
    }
  }

  // A literal character outside a class.
  void emit_char(char32_t c) {
    // ASCII-only case-insensitive matching spells out both cases of a letter.
    if (ascii_case() && is_ascii_letter(c)) {
      emit_ascii_letter_pair(out_, c);
      return;
    }
    // Under Unicode case-insensitive matching, a character in an extra fold group becomes a class
    // of the whole group. Example: "i" gives "[\x{49}\x{69}\x{130}\x{131}]".
    const std::u32string_view* g = (ci_ && !ascii_) ? extra_fold(c) : nullptr;
    if (!g) {
      // Every other character goes out as \x{..}, so an escaped metacharacter such as "\." stays a
      // literal.
      emit_literal(out_, c);
      return;
    }
    out_.push_back('[');
    for (char32_t x : *g) emit_literal(out_, x);
    out_.push_back(']');
  }

  void brace() {
    // {m,n} with either bound optional is a repeat; anything else is a literal "{".
    size_t k = i_ + 1;
    std::string lo, hi;
    bool comma = false;
    while (has(k) && is_ascii_digit(p_[k])) lo.push_back(static_cast<char>(p_[k++]));
    if (at(k) == U',') {
      comma = true;
      ++k;
      while (has(k) && is_ascii_digit(p_[k])) hi.push_back(static_cast<char>(p_[k++]));
    }
    // For a literal, only the "{" is consumed; the digits after it are read as ordinary characters
    // on later steps.
    if (at(i_ + 1) == U'}' || at(k) != U'}') {
      out_ += "\\{";
      ++i_;
      last_ = ATOM;
      return;
    }
    // The repeat check comes only once the braces are known to form a repeat, so a "{x" at the
    // very start is a literal and not an error.
    quantifier_allowed(i_, false);
    auto num = [](const std::string& d) {
      size_t nz = d.find_first_not_of('0');
      return nz == std::string::npos ? std::string("0") : d.substr(nz);
    };
    std::string lo_n = lo.empty() ? "0" : num(lo);
    if (comma && !hi.empty()) {
      std::string hi_n = num(hi);
      // The bounds are compared as digit strings, by length and then by text, so values past the
      // range of int cause no overflow. Example: "x{05,3}" compares "5" with "3" and fails.
      if (hi_n.size() < lo_n.size() || (hi_n.size() == lo_n.size() && hi_n < lo_n))
        throw err("min repeat greater than max repeat", i_ + 1);
      out_ += "{" + lo_n + "," + hi_n + "}";
    } else if (comma) {
      if (lo_n == "0")
        out_ += "*";
      else
        out_ += "{" + lo_n + ",}";
    } else {
      out_ += "{" + lo_n + "}";
    }
    i_ = k + 1;
    last_ = QUANT;
  }

  // On return k points just past the terminator. A terminator that comes first, or an end with
  // nothing read, gives "missing <what>". An end after some characters gives "unterminated name".
  std::u32string read_name(char32_t term, size_t& k, const char* what) {
    std::u32string name;
    size_t start = k;
    while (true) {
      if (!has(k)) {
        if (name.empty()) throw err(std::string("missing ") + what, start);
        throw err("missing " + std::string(1, static_cast<char>(term)) + ", unterminated name", start);
      }
      char32_t c = p_[k++];
      if (c == term) {
        if (name.empty()) throw err(std::string("missing ") + what, start);
        return name;
      }
      name.push_back(c);
    }
  }

  void group_open() {
    size_t start = i_;
    // A plain "(" opens a capturing group. Its number is the count of groups opened so far.
    if (at(i_ + 1) != U'?') {
      ++groups_;
      open_.push_back(start);
      open_number_.push_back(groups_);
      outer_ci_.push_back(ci_);
      out_.push_back('(');
      ++i_;
      last_ = NONE;
      return;
    }
    char32_t c = at(i_ + 2);
    if (c == U'P') {
      char32_t d = at(i_ + 3);
      if (d == U'<') {
        size_t k = i_ + 4;
        std::u32string name = read_name(U'>', k, "group name");
        // Errors point at the first character of the name, four past the "(".
        if (!is_identifier(name)) throw err("bad character in group name " + py_repr(name), i_ + 4);
        for (const auto& nm : names_)
          if (nm.first == name)
            throw err("redefinition of group name " + py_repr(name) + " as group " + std::to_string(groups_ + 1) +
                          "; was group " + std::to_string(nm.second),
                      i_ + 4);
        ++groups_;
        names_.emplace_back(name, groups_);
        open_.push_back(start);
        open_number_.push_back(groups_);
        outer_ci_.push_back(ci_);
        // The name keeps the (?P<...>) form, so group_index() finds it in the compiled pattern
        // under the same name.
        out_ += "(?P<" + u8(name) + ">";
        i_ = k;
        last_ = NONE;
        return;
      }
      // A backreference by name: the group must already be defined and must already be closed.
      if (d == U'=') {
        size_t k = i_ + 4;
        std::u32string name = read_name(U')', k, "group name");
        if (!is_identifier(name)) throw err("bad character in group name " + py_repr(name), i_ + 4);
        int number = 0;
        for (const auto& nm : names_)
          if (nm.first == name) number = nm.second;
        if (number == 0) throw err("unknown group name " + py_repr(name), i_ + 4);
        for (int g : open_number_)
          if (g == number) throw err("cannot refer to an open group", i_ + 4);
        out_ += "(?P=" + u8(name) + ")";
        i_ = k;
        // The backreference can be repeated, like any atom.
        last_ = ATOM;
        return;
      }
      if (!has(i_ + 3)) throw err("unexpected end of pattern", i_ + 3);
      throw err("unknown extension ?P" + u8(std::u32string(1, d)), i_ + 1);
    }
    // The comment is copied as a PCRE2 comment group, up to and including the first ")".
    if (c == U'#') {
      i_ += 3;
      out_ += "(?#";
      while (true) {
        if (!has(i_)) throw err("missing ), unterminated comment", start);
        char32_t e = p_[i_++];
        append_utf8(out_, e);
        if (e == U')') break;
      }
      return;  // a comment leaves the previous item repeatable
    }
    // Non-capturing, lookahead and atomic groups are recorded with number 0, so backreference
    // checks never take them for open groups.
    if (c == U':' || c == U'=' || c == U'!' || c == U'>') {
      open_.push_back(start);
      open_number_.push_back(0);
      outer_ci_.push_back(ci_);
      out_ += "(?";
      out_.push_back(static_cast<char>(c));
      i_ += 3;
      last_ = NONE;
      return;
    }
    // Lookbehinds, "(?<=" and "(?<!". Any other character after "(?<" is an error.
    if (c == U'<') {
      char32_t d = at(i_ + 3);
      if (d == U'=' || d == U'!') {
        open_.push_back(start);
        open_number_.push_back(0);
        outer_ci_.push_back(ci_);
        out_ += "(?<";
        out_.push_back(static_cast<char>(d));
        i_ += 4;
        last_ = NONE;
        return;
      }
      if (!has(i_ + 3)) throw err("unexpected end of pattern", i_ + 3);
      throw err("unknown extension ?<" + u8(std::u32string(1, d)), i_ + 1);
    }
    if (c == U'(') {
      // Conditional: (?(1)yes|no) or (?(name)yes|no).
      size_t k = i_ + 3;
      std::u32string cond = read_name(U')', k, "group name");
      bool neg = false;
      std::string digits = py_int_digits(cond, &neg);
      // Only ASCII digits count as a group number, but py_int_digits still canonicalises them.
      // Example: "(?(01)" gives "(?(1)", and "(?(00)" gives bad group number.
      bool numeric = !cond.empty() && std::all_of(cond.begin(), cond.end(), is_ascii_digit);
      if (numeric) {
        if (digits == "0") throw err("bad group number", i_ + 3);
        // A condition may name a group defined further on; checked at the end.
        if (digits.size() > 9) throw err("invalid group reference " + digits, i_ + 3);
        cond_refs_.emplace_back(std::stoi(digits), i_ + 3);
        out_ += "(?(" + digits + ")";
      } else {
        if (!is_identifier(cond)) throw err("bad character in group name " + py_repr(cond), i_ + 3);
        bool known = false;
        for (const auto& nm : names_) known = known || nm.first == cond;
        if (!known) throw err("unknown group name " + py_repr(cond), i_ + 3);
        // A named condition uses PCRE2's "(?(<name>)" form. The name must belong to a group
        // defined earlier.
        out_ += "(?(<" + u8(cond) + ">)";
      }
      // The condition's parenthesis is recorded as an unnumbered open group, so its ")" pops it
      // like any other.
      open_.push_back(start);
      open_number_.push_back(0);
      outer_ci_.push_back(ci_);
      i_ = k;
      last_ = NONE;
      return;
    }
    // Scoped flags: (?i:...) or (?-i:...) or (?s-i:...).
    size_t k = i_ + 2;
    std::string on, off;
    bool minus = false;
    // The scoped-flag letters, with at most one "-". 'u' is accepted and dropped; 'a' and 'L'
    // raise re.error.
    while (has(k) && (std::u32string_view(U"aiLmsux").find(p_[k]) != std::u32string_view::npos || p_[k] == U'-')) {
      if (p_[k] == U'-') {
        if (minus) throw err("bad inline flag", k);
        minus = true;
      } else {
        std::string& dst = minus ? off : on;
        if (p_[k] == U'a' || p_[k] == U'L' || p_[k] == U'u') {
          if (p_[k] == U'L') throw err("bad inline flags: cannot use 'L' flag with a str pattern", k + 1);
          if (p_[k] == U'a') throw err("bad inline flag: ASCII matching in a scoped group is not supported", k);
        } else {
          dst.push_back(static_cast<char>(p_[k]));
        }
      }
      ++k;
    }
    // At least one flag or "-" must come before the ":". "(?-:" then gives a plain "(?:".
    if (k > i_ + 2 && at(k) == U':') {
      open_.push_back(start);
      open_number_.push_back(0);
      outer_ci_.push_back(ci_);
      // ci_ changes only for the scope. The ")" restores it from the outer_ci_ entry pushed just
      // above.
      if (on.find('i') != std::string::npos) ci_ = true;
      if (off.find('i') != std::string::npos) ci_ = false;
      // In ASCII mode 'i' never reaches PCRE2; ci_ alone drives the letter pairs.
      if (ascii_) {
        on.erase(std::remove(on.begin(), on.end(), 'i'), on.end());
        off.erase(std::remove(off.begin(), off.end(), 'i'), off.end());
      }
      out_ += "(?" + on + (off.empty() ? "" : "-" + off) + ":";
      i_ = k + 1;
      last_ = NONE;
      return;
    }
    // A flags-only group after the start, as in "a(?i)", is an error: global flags may only open
    // the pattern.
    if (k > i_ + 2 && at(k) == U')') throw err("global flags not at the start of the expression", i_);
    if (!has(i_ + 2)) throw err("unexpected end of pattern", i_ + 2);
    throw err("unknown extension ?" + u8(std::u32string(1, c)), i_ + 1);
  }

  // \x, \u, \U: a fixed number of hex digits.
  char32_t hex_escape(size_t start, char32_t kind) {
    size_t need = kind == U'x' ? 2 : kind == U'u' ? 4 : 8;
    size_t k = start + 2;
    char32_t v = 0;
    size_t n = 0;
    while (n < need && has(k) && is_hex_digit(p_[k])) {
      v = v * 16 + static_cast<char32_t>(hex_value(p_[k]));
      ++k;
      ++n;
    }
    if (n != need) throw err("incomplete escape " + u8(p_.substr(start, k - start)), start);
    if (v > 0x10FFFF) throw err("bad escape " + u8(p_.substr(start, k - start)), start);
    if (v >= 0xD800 && v <= 0xDFFF) throw err("surrogate escapes are not supported in this pattern", start);
    i_ = k;
    return v;
  }

  void escape() {
    size_t start = i_;
    if (!has(i_ + 1)) throw err("bad escape (end of pattern)", i_);
    char32_t c = p_[i_ + 1];
    // An escape is repeatable by default; the anchors below reset this to NONE.
    last_ = ATOM;
    switch (c) {
      case U'A':
        out_ += "\\A";
        i_ += 2;
        last_ = NONE;
        return;
      case U'Z':
        // Python's \Z is the very end of the subject, even after a final newline, which is PCRE2's
        // \z.
        out_ += "\\z";
        i_ += 2;
        last_ = NONE;
        return;
      case U'b':
      case U'B': {
        // A boundary: a word character on exactly one side. \B never matches
        // in an empty string, in Python 3.11.
        std::string w = category_class(U'w');
        // \b is built as a conditional: after a word character, none may follow; otherwise one
        // must follow. It uses the explicit word class instead of PCRE2's \b, and exact() keeps
        // case folding from widening that class.
        if (c == U'b')
          out_ += exact("(?(?<=" + w + ")(?!" + w + ")|(?=" + w + "))");
        else
          out_ += "(?!\\A\\z)" + exact("(?(?<=" + w + ")(?=" + w + ")|(?!" + w + "))");
        i_ += 2;
        last_ = NONE;
        return;
      }
      case U'd':
      case U'D':
      case U'w':
      case U'W':
      case U's':
      case U'S':
        // Categories match only what their explicit class holds, with no case folding.
        out_ += exact(category_class(c));
        i_ += 2;
        return;
      case U'a':
        // The control escapes become their code points as literals: 7, 12, 10, 13, 9 and 11.
        emit_literal(out_, 7);
        i_ += 2;
        return;
      case U'f':
        emit_literal(out_, 12);
        i_ += 2;
        return;
      case U'n':
        emit_literal(out_, 10);
        i_ += 2;
        return;
      case U'r':
        emit_literal(out_, 13);
        i_ += 2;
        return;
      case U't':
        emit_literal(out_, 9);
        i_ += 2;
        return;
      case U'v':
        emit_literal(out_, 11);
        i_ += 2;
        return;
      case U'x':
      case U'u':
      // hex_escape moves i_ past the digits. emit_char then applies the case-fold handling to the
      // character.
      case U'U': emit_char(hex_escape(start, c)); return;
      case U'N': throw err("bad escape \\N: named characters are not supported here", start);
      case U'0': {
        size_t k = i_ + 2;
        char32_t v = 0;
        // "\0" takes up to two more octal digits. Example: "\012" gives 1 * 8 + 2 = 10, and a bare
        // "\0" gives 0.
        for (int n = 0; n < 2 && has(k) && is_oct_digit(p_[k]); ++n) v = v * 8 + (p_[k++] - U'0');
        emit_char(v);
        i_ = k;
        return;
      }
      default: break;
    }
    if (is_ascii_digit(c)) {
      size_t k = i_ + 2;
      if (has(k) && is_ascii_digit(p_[k])) {
        // Three octal digits form a character, as in "\141" giving 97. Otherwise one or two digits
        // name a group. Example: "\128" reads group 12 and leaves "8" as a literal.
        if (is_oct_digit(c) && is_oct_digit(p_[k]) && has(k + 1) && is_oct_digit(p_[k + 1])) {
          char32_t v = (c - U'0') * 64 + (p_[k] - U'0') * 8 + (p_[k + 1] - U'0');
          // Example: "\477" is 4 * 64 + 7 * 8 + 7 = 319, above 0377 = 255.
          if (v > 0377) throw err("octal escape value " + u8(p_.substr(start, 4)) + " outside of range 0-0o377", start);
          emit_char(v);
          i_ = k + 2;
          return;
        }
        ++k;
      }
      // At most two digits, so stoi cannot overflow. The number goes out as \g{n} so that a
      // literal digit after it, as in "\128", cannot make it longer.
      int group = std::stoi(u8(p_.substr(i_ + 1, k - i_ - 1)));
      if (group > groups_) throw err("invalid group reference " + std::to_string(group), start + 1);
      for (int g : open_number_)
        if (g == group) throw err("cannot refer to an open group", start);
      out_ += "\\g{" + std::to_string(group) + "}";
      i_ = k;
      return;
    }
    // An unknown ASCII-letter escape is an error. Any other escaped character, such as punctuation
    // or non-ASCII, becomes a literal.
    if (is_ascii_letter(c)) throw err("bad escape " + u8(p_.substr(start, 2)), start);
    emit_char(c);
    i_ += 2;
  }

  // One character class. The categories in it (\d, \W, ...) are collected as
  // ranges apart from the rest; they join the class, or stand beside it where
  // PCRE2 would case-fold them.
  void char_class() {
    size_t start = i_;
    ++i_;
    bool negated = false;
    if (at(i_) == U'^') {
      negated = true;
      ++i_;
    }
    std::string body;
    Ranges categories;
    bool first = true;
    while (true) {
      if (!has(i_)) throw err("unterminated character set", start);
      char32_t c = p_[i_];
      // A "]" right after "[" or "[^" is a member and does not close the class.
      if (c == U']' && !first) {
        ++i_;
        break;
      }
      first = false;
      if (c == U'\\') {
        class_escape(body, categories);
      } else if (c == U'[' || c == U']') {
        // Nested "[" and "]" are escaped so that PCRE2 reads them as plain members. "-" and "^"
        // pass through as written, so ranges like "a-z" carry over.
        body += c == U'[' ? "\\[" : "\\]";
        ++i_;
      } else {
        append_utf8(body, c);
        ++i_;
      }
    }
    // PCRE2 folds the body itself, but not across the extra fold groups. Whenever any member of a
    // group matches the body, found through PCRE2's own folding, or falls in a category, every
    // member is added. The categories stay apart so they can be wrapped exactly.
    if (pcre_caseless()) {
      for (const auto& g : kExtraFolds) {
        bool any = false;
        for (char32_t x : g) any = any || (!body.empty() && class_matches(body, x)) || in_ranges(categories, x);
        if (any)
          for (char32_t x : g) emit_literal(body, x);
      }
    } else {
      // Without PCRE2 folding, the category ranges simply join the class.
      body += class_text(categories);
      categories.clear();
    }
    // Each ASCII letter that the body matches exactly gets its other case added. class_matches
    // tests the body without "^", so in a negated class the added letters are excluded too.
    // Example: "[^a]" gets body "a\x{41}" and excludes both cases.
    if (ascii_case() && !body.empty()) {
      std::string extra;
      for (char32_t c = U'A'; c <= U'z'; ++c) {
        if (!is_ascii_letter(c) || !class_matches(body, c, true)) continue;
        char32_t other = (c >= U'a') ? c - 32 : c + 32;
        emit_literal(extra, other);
      }
      body += extra;
    }
    if (categories.empty()) {
      out_ += std::string("[") + (negated ? "^" : "") + body + "]";
      return;
    }
    // Three shapes when the categories stand apart. Categories alone form one exact class. In a
    // positive class, either part may match. In a negated class, a lookahead excludes the
    // categories and the negated body excludes the rest. Example: "[^\da]" gives
    // "(?:(?!(?-i:[...]))[^a])".
    std::string cats = class_text(categories);
    if (body.empty())
      out_ += exact(std::string("[") + (negated ? "^" : "") + cats + "]");
    else if (!negated)
      out_ += "(?:[" + body + "]|" + exact("[" + cats + "]") + ")";
    else
      out_ += "(?:(?!" + exact("[" + cats + "]") + ")[^" + body + "])";
  }

  void class_escape(std::string& body, Ranges& categories) {
    size_t start = i_;
    if (!has(i_ + 1)) throw err("bad escape (end of pattern)", i_);
    char32_t c = p_[i_ + 1];
    switch (c) {
      case U'd':
      case U'D':
      case U'w':
      case U'W':
      case U's':
      case U'S':
        // Categories are merged as they come, so "[\d\w]" holds one sorted set with no overlaps.
        categories = unite(std::move(categories), category(c, ascii_));
        i_ += 2;
        return;
      case U'a':
        emit_literal(body, 7);
        i_ += 2;
        return;
      case U'b':
        // Inside a class, \b is the backspace, code point 8, and not a boundary.
        emit_literal(body, 8);
        i_ += 2;
        return;
      case U'f':
        emit_literal(body, 12);
        i_ += 2;
        return;
      case U'n':
        emit_literal(body, 10);
        i_ += 2;
        return;
      case U'r':
        emit_literal(body, 13);
        i_ += 2;
        return;
      case U't':
        emit_literal(body, 9);
        i_ += 2;
        return;
      case U'v':
        emit_literal(body, 11);
        i_ += 2;
        return;
      case U'x':
      case U'u':
      case U'U': emit_literal(body, hex_escape(start, c)); return;
      case U'N': throw err("bad escape \\N: named characters are not supported here", start);
      default: break;
    }
    // Up to three octal digits, the first included. Example: "\101" gives 65 and "\0" gives 0.
    // "\400" is 256, beyond 0377.
    if (is_oct_digit(c)) {
      size_t k = i_ + 1;
      char32_t v = 0;
      for (int n = 0; n < 3 && has(k) && is_oct_digit(p_[k]); ++n) v = v * 8 + (p_[k++] - U'0');
      if (v > 0377)
        throw err("octal escape value " + u8(p_.substr(start, k - start)) + " outside of range 0-0o377", start);
      emit_literal(body, v);
      i_ = k;
      return;
    }
    // "\8", "\9" and unknown letters are errors here, since a class has no backreferences.
    if (is_ascii_digit(c) || is_ascii_letter(c)) throw err("bad escape " + u8(p_.substr(start, 2)), start);
    emit_literal(body, c);
    i_ += 2;
  }
};

// Per-thread matching resources: a match context with a JIT stack large
// enough for lazy patterns over long subjects.
struct ThreadMatch {
  pcre2_match_context* ctx = nullptr;
  pcre2_jit_stack* stack = nullptr;
  ThreadMatch() {
    ctx = pcre2_match_context_create(nullptr);
    // The JIT stack starts at 64 KiB and may grow to 8 MiB.
    stack = pcre2_jit_stack_create(64 * 1024, 8 * 1024 * 1024, nullptr);
    // When either creation fails, no stack is assigned and matching runs with PCRE2's defaults.
    if (ctx && stack) pcre2_jit_stack_assign(ctx, nullptr, stack);
  }
  ~ThreadMatch() {
    if (stack) pcre2_jit_stack_free(stack);
    if (ctx) pcre2_match_context_free(ctx);
  }
};

ThreadMatch& thread_match() {
  // thread_local gives each thread its own JIT stack, since PCRE2 does not let concurrent matches
  // share one.
  thread_local ThreadMatch tm;
  return tm;
}

struct MatchData {
  pcre2_match_data* md;
  // The match data is sized from the pattern's capture count. A failed allocation throws
  // bad_alloc.
  explicit MatchData(const pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (!md) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(md); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
};

std::string pcre2_message(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  // A negative result means the code is unknown or the buffer too short; the number alone is
  // reported then.
  if (n < 0) return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;
  int ngroups = 0;
  ~Impl() {
    if (code) pcre2_code_free(code);
  }

  // One PCRE2 match; fills m and returns true on a match.
  bool exec(std::string_view s, size_t pos, uint32_t options, MatchData& data, Match& m) const {
    ThreadMatch& tm = thread_match();
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), pos, options, data.md, tm.ctx);
    // When the JIT stack runs out, the same match is retried with the interpreter, which does not
    // use that stack.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
      rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), pos, options | PCRE2_NO_JIT, data.md,
                       tm.ctx);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) {
      // PCRE2's UTF-8 error codes are consecutive negatives, with ERR21 the lowest. These raise
      // ValueError; any other failure raises a runtime error.
      if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21)
        throw core::value_error("subject is not valid UTF-8: " + pcre2_message(rc));
      throw Error(ErrKind::Runtime, "regular expression matching failed: " + pcre2_message(rc));
    }
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.md);
    m.subject = s;
    // Two entries per group, group 0 included; -1 marks a group that took no part.
    m.spans.assign(static_cast<size_t>(2 * (ngroups + 1)), -1);
    // rc is one more than the highest group set. Example: "(a)|(b)" matching "a" gives rc 2, so
    // group 2 stays -1.
    int n = rc;  // pairs set by this match
    for (int g = 0; g < n && g <= ngroups; ++g) {
      if (ov[2 * g] == PCRE2_UNSET) continue;
      m.spans[2 * g] = static_cast<long>(ov[2 * g]);
      m.spans[2 * g + 1] = static_cast<long>(ov[2 * g + 1]);
    }
    return true;
  }

  // Python's scanning: after an empty match the next match may not be empty
  // at the same position; a match right after a non-empty one may be empty.
  template <typename F>
  void scan(std::string_view s, size_t limit, F&& on_match) const {
    // Example: "x*" on "ab" finds an empty match at 0. The next try from 0 may not be empty at 0,
    // so it finds the empty match at 1, then the one at 2. That is three empty matches, as in
    // Python.
    MatchData data(code);
    size_t pos = 0;
    bool must_advance = false;
    bool checked = false;
    size_t n = 0;
    Match m;
    // pos may equal the size, so an empty match at the very end is found. A limit of 0 means no
    // limit.
    while (pos <= s.size() && (limit == 0 || n < limit)) {
      // UTF-8 is checked on the first call only; later start positions are match ends, which lie
      // on character boundaries of the same subject.
      uint32_t opts = (checked ? PCRE2_NO_UTF_CHECK : 0) | (must_advance ? PCRE2_NOTEMPTY_ATSTART : 0);
      checked = true;
      if (!exec(s, pos, opts, data, m)) break;
      on_match(m);
      ++n;
      must_advance = m.end() == m.start();
      pos = m.end();
    }
  }
};

Regex::Regex(std::string_view pattern, int flags) : impl_(std::make_unique<Impl>()) {
  Translator tr(pattern, flags);
  std::string translated = tr.run();
  // PCRE2_ALT_CIRCUMFLEX lets "^" in multiline mode match after a final newline too, as Python's
  // does.
  uint32_t options = PCRE2_UTF | PCRE2_ALT_CIRCUMFLEX;
  // In ASCII mode, case-insensitivity is carried by the letter pairs in the translation, not by
  // PCRE2.
  if ((flags & IGNORECASE) && !tr.ascii()) options |= PCRE2_CASELESS;
  if (flags & MULTILINE) options |= PCRE2_MULTILINE;
  if (flags & DOTALL) options |= PCRE2_DOTALL;
  // The translator's verbose setting is used because a leading "(?x)" can turn it on.
  if (tr.verbose()) options |= PCRE2_EXTENDED;
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  // Only LF counts as a newline, for "$", "^" and ".", as in Python.
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  int errcode = 0;
  PCRE2_SIZE erroff = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options, &errcode,
                              &erroff, cctx);
  pcre2_compile_context_free(cctx);
  // Python's own errors were raised by run() above. This catches what PCRE2 alone rejects, and the
  // message gives no position.
  if (!impl_->code) throw core::re_error(pcre2_message(errcode));
  pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when unavailable
  uint32_t count = 0;
  // The capture count sets the size of every Match's spans and the limit on group references in
  // templates.
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  impl_->ngroups = static_cast<int>(count);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

int Regex::groups() const { return impl_->ngroups; }

int Regex::group_index(std::string_view name) const {
  // Copied to get the terminating NUL. Any negative result, such as an unknown name, becomes -1.
  std::string n(name);
  int rc = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  return rc < 0 ? -1 : rc;
}

std::optional<Match> Regex::search(std::string_view s, size_t pos) const {
  // A start past the end gives no match rather than an error. Each call creates its own match
  // data.
  if (pos > s.size()) return std::nullopt;
  MatchData data(impl_->code);
  Match m;
  if (!impl_->exec(s, pos, 0, data, m)) return std::nullopt;
  return m;
}

std::optional<Match> Regex::match(std::string_view s, size_t pos) const {
  if (pos > s.size()) return std::nullopt;
  MatchData data(impl_->code);
  Match m;
  // PCRE2_ANCHORED requires the match to start at pos itself.
  if (!impl_->exec(s, pos, PCRE2_ANCHORED, data, m)) return std::nullopt;
  return m;
}

std::optional<Match> Regex::fullmatch(std::string_view s) const {
  MatchData data(impl_->code);
  Match m;
  // Anchored at both ends, from position 0.
  if (!impl_->exec(s, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, data, m)) return std::nullopt;
  return m;
}

std::vector<Match> Regex::finditer(std::string_view s) const {
  std::vector<Match> out;
  impl_->scan(s, 0, [&](const Match& m) { out.push_back(m); });
  return out;
}

std::vector<std::vector<std::string>> Regex::findall(std::string_view s) const {
  std::vector<std::vector<std::string>> out;
  int ng = impl_->ngroups;
  impl_->scan(s, 0, [&](const Match& m) {
    std::vector<std::string> row;
    if (ng == 0) {
      // Each row holds the whole match when the pattern has no groups, otherwise one entry per
      // group from 1 up.
      row.emplace_back(m.group(0));
    } else {
      for (int g = 1; g <= ng; ++g) row.emplace_back(m.group(g));
    }
    out.push_back(std::move(row));
  });
  return out;
}

std::string Regex::sub(std::string_view repl_template, std::string_view s, size_t count) const {
  // The template is parsed before scanning, so a bad template raises even when nothing matches.
  // count 0 replaces every match.
  Template t(repl_template, impl_->ngroups, [this](std::string_view name) { return group_index(name); });
  std::string out;
  size_t last = 0;
  impl_->scan(s, count, [&](const Match& m) {
    // The text between the previous match's end and this match's start is copied unchanged.
    out.append(s.substr(last, m.start() - last));
    t.expand_into(out, m);
    last = m.end();
  });
  out.append(s.substr(last));
  return out;
}

std::string Regex::sub_fn(const std::function<std::string(const Match&)>& fn, std::string_view s, size_t count) const {
  std::string out;
  size_t last = 0;
  impl_->scan(s, count, [&](const Match& m) {
    out.append(s.substr(last, m.start() - last));
    out += fn(m);
    last = m.end();
  });
  out.append(s.substr(last));
  return out;
}

std::vector<std::optional<std::string>> Regex::split(std::string_view s, size_t maxsplit) const {
  std::vector<std::optional<std::string>> out;
  size_t last = 0;
  int ng = impl_->ngroups;
  impl_->scan(s, maxsplit, [&](const Match& m) {
    // Each match adds the text before it, then one entry per group, nullopt for a group that took
    // no part. Example: "," on "a,b" gives ["a", "b"], and "(,)" gives ["a", ",", "b"].
    out.emplace_back(std::string(s.substr(last, m.start() - last)));
    for (int g = 1; g <= ng; ++g) {
      if (m.matched(g))
        out.emplace_back(std::string(m.group(g)));
      else
        out.emplace_back(std::nullopt);
    }
    last = m.end();
  });
  // The tail after the last match is always added, so n matches give n + 1 pieces besides the
  // groups.
  out.emplace_back(std::string(s.substr(last)));
  return out;
}

// ---------------------------------------------------------------------------
// Replacement templates, parsed as re's parse_template does.

Template::Template(std::string_view repl, int groups, const std::function<int(std::string_view)>& group_index) {
  std::u32string src = core::text::to_u32(repl);
  std::string literal;
  auto flush = [&]() {
    if (!literal.empty()) {
      parts_.push_back(Part{literal, -1});
      literal.clear();
    }
  };
  // An index is a long long because a numeric name may have up to 12 digits. A reference past the
  // pattern's group count is an error.
  auto add_group = [&](long long index, size_t pos) {
    if (index > groups) throw re_err("invalid group reference " + std::to_string(index), src, pos);
    flush();
    parts_.push_back(Part{"", static_cast<int>(index)});
  };
  size_t i = 0, n = src.size();
  // Python's tokenizer reads one token ahead, so a lone backslash at the end
  // is reported as soon as the token before it has been read, ahead of any
  // error that token itself would give.
  size_t trailing = std::u32string::npos;
  // The scan steps over backslash pairs, so a final backslash is recorded only when nothing pairs
  // with it. Example: "a\\" ends in a pair, while "a\" ends in a lone backslash.
  for (size_t k = 0; k < n; k += src[k] == U'\\' ? 2 : 1)
    if (src[k] == U'\\' && k + 1 == n) trailing = k;
  try {
    while (i < n) {
      char32_t c = src[i];
      if (c != U'\\') {
        append_utf8(literal, c);
        ++i;
        continue;
      }
      if (i + 1 >= n) throw re_err("bad escape (end of pattern)", src, n - 1);
      char32_t e = src[i + 1];
      size_t esc = i;
      i += 2;  // the tokenizer's position after "\e"
      if (e == U'g') {
        // A "\g" must be followed by "<"; the error points just past the "g".
        if (i >= n || src[i] != U'<') {
          // s.error("missing <") at tell(): the start of the next token.
          throw re_err("missing <", src, i);
        }
        ++i;
        size_t name_start = i;
        std::u32string name;
        while (true) {
          if (i >= n) {
            if (name.empty()) throw re_err("missing group name", src, n);
            throw re_err("missing >, unterminated name", src, name_start);
          }
          // The tokenizer reads "\x" pairs as one token.
          char32_t t = src[i];
          // A backslash pair inside a name is kept whole, so such a name is never an identifier
          // and is reported as a bad character.
          if (t == U'\\') {
            if (i + 1 >= n) throw re_err("bad escape (end of pattern)", src, n - 1);
            name.push_back(t);
            name.push_back(src[i + 1]);
            i += 2;
            continue;
          }
          ++i;
          if (t == U'>') {
            if (name.empty()) throw re_err("missing group name", src, i - 1);
            break;
          }
          name.push_back(t);
        }
        size_t after = i;  // tell() after the ">"
        long long index = -1;
        // An identifier is looked up through the callback. An unknown name raises IndexError, not
        // re.error.
        if (is_identifier(name)) {
          int idx = group_index ? group_index(u8(name)) : -1;
          if (idx < 0) throw Error(ErrKind::Index, "unknown group name " + py_repr(name));
          index = idx;
        } else {
          bool negative = false;
          // Numeric names go through int() rules. "\g<0>" is the whole match, "\g<-0>" is
          // accepted, "\g<-1>" is rejected, and white space around the digits is dropped.
          std::string digits = py_int_digits(name, &negative);
          if (digits.empty() || (negative && digits != "0"))
            throw re_err("bad character in group name " + py_repr(name), src, after - name.size() - 1);
          // More than 12 digits is reported before conversion, so stoll cannot overflow.
          if (digits.size() > 12) throw re_err("invalid group reference " + digits, src, after - name.size() - 1);
          index = std::stoll(digits);
        }
        add_group(index, after - name.size() - 1);
        continue;
      }
      if (e == U'0') {
        unsigned v = 0;
        // "\0" takes up to two more octal digits. Example: "\012" gives code point 10.
        for (int k = 0; k < 2 && i < n && is_oct_digit(src[i]); ++k) v = v * 8 + (src[i++] - U'0');
        append_utf8(literal, static_cast<char32_t>(v & 0xFF));
        continue;
      }
      // The same rule as in patterns. Example: "\101" gives code point 65, "\10" is group 10 and
      // "\1" is group 1.
      if (is_ascii_digit(e)) {
        if (i < n && is_ascii_digit(src[i])) {
          char32_t d2 = src[i++];
          if (is_oct_digit(e) && is_oct_digit(d2) && i < n && is_oct_digit(src[i])) {
            char32_t d3 = src[i++];
            unsigned v = (e - U'0') * 64 + (d2 - U'0') * 8 + (d3 - U'0');
            if (v > 0377)
              throw re_err("octal escape value " + u8(src.substr(esc, 4)) + " outside of range 0-0o377", src, esc);
            append_utf8(literal, static_cast<char32_t>(v));
            continue;
          }
          // The error position for a group reference is the first digit, just past the backslash.
          add_group((e - U'0') * 10 + (d2 - U'0'), esc + 1);
          continue;
        }
        add_group(e - U'0', esc + 1);
        continue;
      }
      switch (e) {
        case U'a': literal.push_back('\a'); continue;
        case U'b': literal.push_back('\b'); continue;
        case U'f': literal.push_back('\f'); continue;
        case U'n': literal.push_back('\n'); continue;
        case U'r': literal.push_back('\r'); continue;
        case U't': literal.push_back('\t'); continue;
        case U'v': literal.push_back('\v'); continue;
        // "\\" gives one backslash.
        case U'\\': literal.push_back('\\'); continue;
        default: break;
      }
      if (is_ascii_letter(e)) throw re_err("bad escape " + u8(src.substr(esc, 2)), src, esc);
      // Any other escaped character stays as it is, backslash included.
      literal.push_back('\\');
      append_utf8(literal, e);
    }
  } catch (const core::Error&) {
    // When parsing had reached the lone final backslash, Python reports that backslash instead.
    // Example: "\q\" fails on "\q" with i at 2, the backslash's own position, so the error becomes
    // end of pattern at 2.
    if (trailing != std::u32string::npos && i >= trailing) throw re_err("bad escape (end of pattern)", src, trailing);
    throw;
  }
  flush();
  // An empty template yields one empty literal part, so parts_ is never empty.
  if (parts_.empty()) parts_.push_back(Part{"", -1});
}

void Template::expand_into(std::string& out, const Match& m) const {
  for (const Part& p : parts_) {
    if (p.group < 0)
      out += p.text;
    else if (p.group < static_cast<int>(m.spans.size() / 2))
      out.append(m.group(p.group));
  }
}

std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '(':
      case ')':
      case '[':
      case ']':
      case '{':
      case '}':
      case '?':
      case '*':
      case '+':
      case '-':
      case '|':
      case '^':
      case '$':
      case '\\':
      case '.':
      case '&':
      case '~':
      case '#':
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\v':
      case '\f': out.push_back('\\'); break;
      default: break;
    }
    out.push_back(c);
  }
  return out;
}

const Regex& cached(std::string_view pattern, int flags) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::unique_ptr<Regex>> cache;
  // The key is the flags, a NUL, then the pattern. The decimal flags never hold a NUL, so flags 1
  // with pattern "2x" and flags 12 with pattern "x" get different keys.
  std::string key = std::to_string(flags);
  key.push_back('\0');
  key.append(pattern);
  // The lock is held while compiling, so compilations from all threads run one at a time. A
  // pattern that fails to compile throws before emplace and is not cached.
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(key);
  if (it != cache.end()) return *it->second;
  auto rx = std::make_unique<Regex>(pattern, flags);
  // The map owns each Regex through a unique_ptr and never removes entries, so the reference stays
  // valid through rehashing for as long as the map lives.
  const Regex& ref = *rx;
  cache.emplace(std::move(key), std::move(rx));
  return ref;
}

}  // namespace core::pyre
