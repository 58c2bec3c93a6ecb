// Python's `re` on str patterns, implemented here without a regex library:
// a parser that reads Python's syntax and raises its errors, a compiler into
// a small program, and a backtracking matcher that follows the rules of
// Python's own engine (which group a capture comes from, when a repeat of an
// empty match stops, lazy, possessive and atomic repeats, \b in an empty
// text, the empty-match rules of sub/finditer/split). Subjects are matched
// as code points; results are byte offsets into the UTF-8 subject.
//
// Character classes, \d, \w and \s are kept as one table each, referenced by
// index from the program, and tested against the interpreter's Unicode tables
// (core::text) when matching, so a pattern is as small as Python's.
#include "core/regex.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "core/errors.hpp"
#include "core/text.hpp"

namespace core::regex {

namespace {

using core::text::append_utf8;

// Flag bits as in Python's re module, with the ones the public enum leaves out.
constexpr int kTemplate = 1, kLocale = 4, kUnicode = 32, kDebug = 128;
constexpr int kTypeFlags = ASCII | kLocale | kUnicode;
constexpr int kGlobalFlags = kDebug | kTemplate;
constexpr uint32_t kMaxRepeat = 0xFFFFFFFFu;  // "no upper bound", as in Python
constexpr long kMaxGroups = 1073741823;

// repr() of a str, as Python writes it.
std::string py_repr(std::u32string_view s) { return core::text::repr(core::text::to_utf8(s)); }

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
    size_t col = last_nl == std::u32string_view::npos ? pos + 1 : pos - last_nl;
    m += " (line " + std::to_string(line) + ", column " + std::to_string(col) + ")";
  }
  return core::re_error(m);
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_oct_digit(char32_t c) { return c >= U'0' && c <= U'7'; }
bool is_hex_digit(char32_t c) { return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// str.isidentifier(), close enough for group names: a letter or "_" first,
// then word characters.
bool is_identifier(std::u32string_view s) {
  if (s.empty()) return false;
  if (!(s[0] == U'_' || core::text::is_alpha(s[0]))) return false;
  for (char32_t c : s)
    if (!core::text::is_word(c)) return false;
  return true;
}

// int(s) for a decimal string, as canonical digits ("" when int() would fail);
// *negative is set for a minus sign.
std::string py_int_digits(std::u32string_view s, bool* negative) {
  *negative = false;
  size_t b = 0, e = s.size();
  while (b < e && core::text::is_space(s[b])) ++b;
  while (e > b && core::text::is_space(s[e - 1])) --e;
  if (b < e && (s[b] == U'+' || s[b] == U'-')) {
    *negative = s[b] == U'-';
    ++b;
  }
  if (b == e) return "";
  std::string digits;
  bool prev_digit = false;
  for (size_t k = b; k < e; ++k) {
    char32_t c = s[k];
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
  return nz == std::string::npos ? "0" : digits.substr(nz);
}

// Compares canonical digit strings as numbers.
bool digits_less(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// ---------------------------------------------------------------------------
// Character tests.

enum Category : uint8_t { kDigit, kNotDigit, kSpace, kNotSpace, kWord, kNotWord };

bool ascii_word(char32_t c) { return c < 0x80 && (is_ascii_letter(c) || is_ascii_digit(c) || c == U'_'); }
bool ascii_space(char32_t c) { return c == 0x20 || (c >= 0x9 && c <= 0xD); }

bool in_category(Category cat, bool unicode, char32_t c) {
  switch (cat) {
    case kDigit: return unicode ? core::text::is_decimal(c) : is_ascii_digit(c);
    case kNotDigit: return !(unicode ? core::text::is_decimal(c) : is_ascii_digit(c));
    case kSpace: return unicode ? core::text::is_space(c) : ascii_space(c);
    case kNotSpace: return !(unicode ? core::text::is_space(c) : ascii_space(c));
    case kWord: return unicode ? core::text::is_word(c) : ascii_word(c);
    case kNotWord: return !(unicode ? core::text::is_word(c) : ascii_word(c));
  }
  return false;
}

char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }
bool ascii_cased(char32_t c) { return c < 0x80 && is_ascii_letter(c); }
bool unicode_cased(char32_t c) { return core::text::lower_first(c) != c || core::text::upper_first(c) != c; }

// Characters that match each other case-insensitively although their
// lower-case forms differ (Python's re._casefix), by lower-case form.
struct CaseFix {
  char32_t lower;
  char32_t other[2];
};
const CaseFix kCaseFixes[] = {
    {0x69, {0x131, 0x0}},     {0x73, {0x17F, 0x0}},      {0xB5, {0x3BC, 0x0}},      {0x131, {0x69, 0x0}},
    {0x17F, {0x73, 0x0}},     {0x345, {0x3B9, 0x1FBE}},  {0x390, {0x1FD3, 0x0}},    {0x3B0, {0x1FE3, 0x0}},
    {0x3B2, {0x3D0, 0x0}},    {0x3B5, {0x3F5, 0x0}},     {0x3B8, {0x3D1, 0x0}},     {0x3B9, {0x345, 0x1FBE}},
    {0x3BA, {0x3F0, 0x0}},    {0x3BC, {0xB5, 0x0}},      {0x3C0, {0x3D6, 0x0}},     {0x3C1, {0x3F1, 0x0}},
    {0x3C2, {0x3C3, 0x0}},    {0x3C3, {0x3C2, 0x0}},     {0x3C6, {0x3D5, 0x0}},     {0x3D0, {0x3B2, 0x0}},
    {0x3D1, {0x3B8, 0x0}},    {0x3D5, {0x3C6, 0x0}},     {0x3D6, {0x3C0, 0x0}},     {0x3F0, {0x3BA, 0x0}},
    {0x3F1, {0x3C1, 0x0}},    {0x3F5, {0x3B5, 0x0}},     {0x432, {0x1C80, 0x0}},    {0x434, {0x1C81, 0x0}},
    {0x43E, {0x1C82, 0x0}},   {0x441, {0x1C83, 0x0}},    {0x442, {0x1C84, 0x1C85}}, {0x44A, {0x1C86, 0x0}},
    {0x463, {0x1C87, 0x0}},   {0x1C80, {0x432, 0x0}},    {0x1C81, {0x434, 0x0}},    {0x1C82, {0x43E, 0x0}},
    {0x1C83, {0x441, 0x0}},   {0x1C84, {0x442, 0x1C85}}, {0x1C85, {0x442, 0x1C84}}, {0x1C86, {0x44A, 0x0}},
    {0x1C87, {0x463, 0x0}},   {0x1C88, {0xA64B, 0x0}},   {0x1E61, {0x1E9B, 0x0}},   {0x1E9B, {0x1E61, 0x0}},
    {0x1FBE, {0x345, 0x3B9}}, {0x1FD3, {0x390, 0x0}},    {0x1FE3, {0x3B0, 0x0}},    {0xA64B, {0x1C88, 0x0}},
    {0xFB05, {0xFB06, 0x0}},  {0xFB06, {0xFB05, 0x0}},
};

const CaseFix* case_fix(char32_t lower) {
  const CaseFix* end = std::end(kCaseFixes);
  const CaseFix* it =
      std::lower_bound(std::begin(kCaseFixes), end, lower, [](const CaseFix& f, char32_t v) { return f.lower < v; });
  return it != end && it->lower == lower ? it : nullptr;
}

// ---------------------------------------------------------------------------
// The parsed pattern, as Python's parser builds it.

enum class Op : uint8_t {
  Literal,
  NotLiteral,
  Any,
  In,
  At,
  Branch,
  Subpattern,
  MaxRepeat,
  MinRepeat,
  PossRepeat,
  GroupRef,
  GroupRefExists,
  Assert,
  AssertNot,
  Atomic,
};

enum AtCode : uint8_t {
  kAtBeginning,
  kAtBeginningLine,
  kAtBeginningString,
  kAtBoundary,
  kAtNonBoundary,
  kAtEnd,
  kAtEndLine,
  kAtEndString,
  kAtUniBoundary,
  kAtUniNonBoundary,
};

struct SetItem {
  enum Kind : uint8_t { Negate, Lit, Range, Cat } kind;
  char32_t lo = 0, hi = 0;  // the character, the range, or the category
  bool operator==(const SetItem& o) const { return kind == o.kind && lo == o.lo && hi == o.hi; }
};

struct Node;
using Seq = std::vector<Node>;

struct Node {
  Op op{};
  char32_t value = 0;  // Literal/NotLiteral: the character; At: the code; GroupRef(Exists): the group
  int group = 0;       // Subpattern: capturing group number, 0 for none
  int add_flags = 0, del_flags = 0;
  uint32_t min = 0, max = 0;
  bool behind = false;       // Assert/AssertNot: a lookbehind
  std::vector<SetItem> set;  // In
  std::vector<Seq> subs;     // Branch: alternatives; otherwise the body (and GroupRefExists' "no")
  bool has_no = false;
};

// Python's parser compares the leading items of alternatives by value; for
// items that hold a subpattern the comparison is by identity, never equal.
bool same_leaf(const Node& a, const Node& b) {
  if (a.op != b.op) return false;
  switch (a.op) {
    case Op::Literal:
    case Op::NotLiteral:
    case Op::At:
    case Op::GroupRef: return a.value == b.value;
    case Op::Any: return true;
    case Op::In: return a.set == b.set;
    default: return false;
  }
}

// Saturating width arithmetic; anything from kMaxRepeat on reads as "unbounded".
using Width = std::pair<uint64_t, uint64_t>;
constexpr uint64_t kWidthCap = uint64_t(1) << 40;
uint64_t wadd(uint64_t a, uint64_t b) { return std::min(a + b, kWidthCap); }
uint64_t wmul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kWidthCap / b ? kWidthCap : std::min(a * b, kWidthCap);
}

// ---------------------------------------------------------------------------
// Parser: Python 3.11's re._parser, with its error messages and positions.

class Parser {
 public:
  Parser(std::string_view pattern, int flags) : p_(core::text::to_u32(pattern)), flags_(flags) { advance(); }

  Seq parse() {
    Seq s = parse_sub(flags_ & VERBOSE, 0);
    if (flags_ & kLocale) throw core::value_error("cannot use LOCALE flag with a str pattern");
    if (!(flags_ & ASCII))
      flags_ |= kUnicode;
    else if (flags_ & kUnicode)
      throw core::value_error("ASCII and UNICODE flags are incompatible");
    if (!next_.empty()) throw error("unbalanced parenthesis");
    for (const auto& [g, pos] : grouprefpos_)
      if (g >= groups()) throw re_err("invalid group reference " + std::to_string(g), p_, pos);
    return s;
  }

  int flags() const { return flags_; }
  int groups() const { return static_cast<int>(groupwidths_.size()); }  // groups + 1, as Python counts
  const std::vector<std::pair<std::string, int>>& names() const { return names_; }

  Width width(const Seq& s) const {
    uint64_t lo = 0, hi = 0;
    for (const Node& n : s) {
      switch (n.op) {
        case Op::Branch: {
          uint64_t i = kMaxRepeat - 1, j = 0;
          for (const Seq& alt : n.subs) {
            Width w = width(alt);
            i = std::min(i, w.first);
            j = std::max(j, w.second);
          }
          lo = wadd(lo, i);
          hi = wadd(hi, j);
          break;
        }
        case Op::Atomic:
        case Op::Subpattern: {
          Width w = width(n.subs[0]);
          lo = wadd(lo, w.first);
          hi = wadd(hi, w.second);
          break;
        }
        case Op::MaxRepeat:
        case Op::MinRepeat:
        case Op::PossRepeat: {
          Width w = width(n.subs[0]);
          lo = wadd(lo, wmul(w.first, n.min));
          hi = wadd(hi, wmul(w.second, n.max));
          break;
        }
        case Op::Literal:
        case Op::NotLiteral:
        case Op::Any:
        case Op::In:
          lo = wadd(lo, 1);
          hi = wadd(hi, 1);
          break;
        case Op::GroupRef: {
          const Width& w = *groupwidths_[n.value];
          lo = wadd(lo, w.first);
          hi = wadd(hi, w.second);
          break;
        }
        case Op::GroupRefExists: {
          Width w = width(n.subs[0]);
          uint64_t i = w.first, j = w.second;
          if (n.has_no) {
            Width v = width(n.subs[1]);
            i = std::min(i, v.first);
            j = std::max(j, v.second);
          } else {
            i = 0;
          }
          lo = wadd(lo, i);
          hi = wadd(hi, j);
          break;
        }
        default: break;
      }
    }
    return {std::min<uint64_t>(lo, kMaxRepeat - 1), std::min<uint64_t>(hi, kMaxRepeat)};
  }

 private:
  std::u32string p_;
  int flags_;
  size_t index_ = 0;
  std::u32string next_;  // the next token: one character or a backslash pair; empty at the end
  std::vector<std::optional<Width>> groupwidths_{Width{0, 0}};
  std::vector<std::pair<std::u32string, int>> groupdict_;
  std::vector<std::pair<std::string, int>> names_;
  std::optional<int> lookbehindgroups_;
  std::vector<std::pair<int, size_t>> grouprefpos_;

  // --- the tokenizer
  void advance() {
    size_t i = index_;
    if (i >= p_.size()) {
      next_.clear();
      return;
    }
    next_.assign(1, p_[i]);
    if (p_[i] == U'\\') {
      ++i;
      if (i >= p_.size()) throw re_err("bad escape (end of pattern)", p_, p_.size() - 1);
      next_.push_back(p_[i]);
    }
    index_ = i + 1;
  }
  bool is(char32_t c) const { return next_.size() == 1 && next_[0] == c; }
  bool match(char32_t c) {
    if (!is(c)) return false;
    advance();
    return true;
  }
  std::u32string get() {
    std::u32string t = next_;
    advance();
    return t;
  }
  std::u32string getwhile(int n, bool (*pred)(char32_t)) {
    std::u32string r;
    for (int k = 0; k < n; ++k) {
      if (next_.size() != 1 || !pred(next_[0])) break;
      r += next_;
      advance();
    }
    return r;
  }
  std::u32string getuntil(char32_t term, const std::string& name) {
    std::u32string r;
    while (true) {
      std::u32string c = next_;
      advance();
      if (c.empty()) {
        if (r.empty()) throw error("missing " + name);
        throw error("missing " + u8(std::u32string(1, term)) + ", unterminated name", r.size());
      }
      if (c.size() == 1 && c[0] == term) {
        if (r.empty()) throw error("missing " + name, 1);
        break;
      }
      r += c;
    }
    return r;
  }
  size_t tell() const { return index_ - next_.size(); }
  void seek(size_t index) {
    index_ = index;
    advance();
  }
  core::Error error(const std::string& msg, size_t offset = 0) const { return re_err(msg, p_, tell() - offset); }
  void checkgroupname(const std::u32string& name, size_t offset) const {
    if (!is_identifier(name)) throw error("bad character in group name " + py_repr(name), name.size() + offset);
  }

  // --- groups
  int opengroup(const std::optional<std::u32string>& name) {
    int gid = groups();
    groupwidths_.emplace_back(std::nullopt);
    if (groups() > kMaxGroups) throw core::re_error("too many groups");
    if (name) {
      for (const auto& [n, g] : groupdict_)
        if (n == *name)
          throw core::re_error("redefinition of group name " + py_repr(*name) + " as group " + std::to_string(gid) +
                               "; was group " + std::to_string(g));
      groupdict_.emplace_back(*name, gid);
      names_.emplace_back(u8(*name), gid);
    }
    return gid;
  }
  bool checkgroup(int gid) const { return gid < groups() && groupwidths_[gid].has_value(); }
  void checklookbehindgroup(int gid) const {
    if (lookbehindgroups_) {
      if (!checkgroup(gid)) throw error("cannot refer to an open group");
      if (gid >= *lookbehindgroups_) throw error("cannot refer to group defined in the same lookbehind subpattern");
    }
  }
  int group_by_name(const std::u32string& name) const {
    for (const auto& [n, g] : groupdict_)
      if (n == name) return g;
    return -1;
  }

  // --- escapes
  static Node literal(char32_t c) {
    Node n;
    n.op = Op::Literal;
    n.value = c;
    return n;
  }
  static Node category(Category cat) {
    Node n;
    n.op = Op::In;
    n.set.push_back({SetItem::Cat, cat, 0});
    return n;
  }
  static Node at(AtCode code) {
    Node n;
    n.op = Op::At;
    n.value = code;
    return n;
  }
  static bool simple_escape(char32_t c, char32_t* out) {
    switch (c) {
      case U'a': *out = 7; return true;
      case U'b': *out = 8; return true;
      case U'f': *out = 12; return true;
      case U'n': *out = 10; return true;
      case U'r': *out = 13; return true;
      case U't': *out = 9; return true;
      case U'v': *out = 11; return true;
      case U'\\': *out = U'\\'; return true;
      default: return false;
    }
  }
  static bool category_escape(char32_t c, Category* out) {
    switch (c) {
      case U'd': *out = kDigit; return true;
      case U'D': *out = kNotDigit; return true;
      case U's': *out = kSpace; return true;
      case U'S': *out = kNotSpace; return true;
      case U'w': *out = kWord; return true;
      case U'W': *out = kNotWord; return true;
      default: return false;
    }
  }

  // \x.., \u...., \U........ after the escape token; nullopt when the kind is none of them.
  std::optional<char32_t> hex_escape(std::u32string& escape) {
    char32_t c = escape[1];
    size_t need = c == U'x' ? 2 : c == U'u' ? 4 : c == U'U' ? 8 : 0;
    if (!need) return std::nullopt;
    escape += getwhile(static_cast<int>(need), is_hex_digit);
    if (escape.size() != need + 2) throw error("incomplete escape " + u8(escape), escape.size());
    char32_t v = 0;
    for (size_t k = 2; k < escape.size(); ++k) {
      char32_t d = escape[k];
      v = v * 16 + (is_ascii_digit(d) ? d - U'0' : (d | 0x20) - U'a' + 10);
    }
    if (c == U'U' && v > 0x10FFFF) throw error("bad escape " + u8(escape), escape.size());
    return v;
  }

  // \N{...} needs the Unicode name table, which the core does not carry:
  // refused with a message that says so.
  void named_escape() {
    if (!match(U'{')) throw error("missing {");
    std::u32string name = getuntil(U'}', "character name");
    throw error("named character escapes are not supported: \\N{" + u8(name) + "}", name.size() + 4);
  }

  // One escape inside a class: a literal or a category.
  Node class_escape(std::u32string escape) {
    char32_t c = escape[1], v = 0;
    Category cat;
    if (simple_escape(c, &v)) return literal(v);
    if (category_escape(c, &cat)) return category(cat);
    if (auto h = hex_escape(escape)) return literal(*h);
    if (c == U'N') named_escape();
    if (is_oct_digit(c)) {
      escape += getwhile(2, is_oct_digit);
      v = 0;
      for (size_t k = 1; k < escape.size(); ++k) v = v * 8 + (escape[k] - U'0');
      if (v > 0377) throw error("octal escape value " + u8(escape) + " outside of range 0-0o377", escape.size());
      return literal(v);
    }
    if (!is_ascii_digit(c) && escape.size() == 2 && !is_ascii_letter(c)) return literal(c);
    throw error("bad escape " + u8(escape), escape.size());
  }

  Node escape(std::u32string escape) {
    char32_t c = escape[1], v = 0;
    Category cat;
    switch (c) {
      case U'A': return at(kAtBeginningString);
      case U'b': return at(kAtBoundary);
      case U'B': return at(kAtNonBoundary);
      case U'Z': return at(kAtEndString);
      default: break;
    }
    if (category_escape(c, &cat)) return category(cat);
    if (simple_escape(c, &v)) return literal(v);
    if (auto h = hex_escape(escape)) return literal(*h);
    if (c == U'N') named_escape();
    if (c == U'0') {
      escape += getwhile(2, is_oct_digit);
      v = 0;
      for (size_t k = 1; k < escape.size(); ++k) v = v * 8 + (escape[k] - U'0');
      return literal(v);
    }
    if (is_ascii_digit(c)) {
      if (next_.size() == 1 && is_ascii_digit(next_[0])) {
        escape += get();
        if (is_oct_digit(escape[1]) && is_oct_digit(escape[2]) && next_.size() == 1 && is_oct_digit(next_[0])) {
          escape += get();
          v = (escape[1] - U'0') * 64 + (escape[2] - U'0') * 8 + (escape[3] - U'0');
          if (v > 0377) throw error("octal escape value " + u8(escape) + " outside of range 0-0o377", escape.size());
          return literal(v);
        }
      }
      int group = 0;
      for (size_t k = 1; k < escape.size(); ++k) group = group * 10 + static_cast<int>(escape[k] - U'0');
      if (group < groups()) {
        if (!checkgroup(group)) throw error("cannot refer to an open group", escape.size());
        checklookbehindgroup(group);
        Node n;
        n.op = Op::GroupRef;
        n.value = static_cast<char32_t>(group);
        return n;
      }
      throw error("invalid group reference " + std::to_string(group), escape.size() - 1);
    }
    if (escape.size() == 2 && !is_ascii_letter(c)) return literal(c);
    throw error("bad escape " + u8(escape), escape.size());
  }

  // --- structure
  Seq parse_sub(bool verbose, int nested) {
    std::vector<Seq> items;
    while (true) {
      items.push_back(parse_seq(verbose, nested + 1, nested == 0 && items.empty()));
      if (!match(U'|')) break;
      if (!nested) verbose = flags_ & VERBOSE;
    }
    if (items.size() == 1) return std::move(items[0]);
    Seq sub;
    // A common first item of every alternative moves out in front.
    while (true) {
      bool all = true;
      for (const Seq& it : items)
        if (it.empty() || !same_leaf(it[0], items[0][0])) {
          all = false;
          break;
        }
      if (!all) break;
      sub.push_back(items[0][0]);
      for (Seq& it : items) it.erase(it.begin());
    }
    // Alternatives of single characters make one class.
    std::vector<SetItem> set;
    bool chars = true;
    for (const Seq& it : items) {
      if (it.size() != 1) {
        chars = false;
        break;
      }
      const Node& n = it[0];
      if (n.op == Op::Literal) {
        set.push_back({SetItem::Lit, n.value, 0});
      } else if (n.op == Op::In && n.set[0].kind != SetItem::Negate) {
        set.insert(set.end(), n.set.begin(), n.set.end());
      } else {
        chars = false;
        break;
      }
    }
    Node n;
    if (chars) {
      n.op = Op::In;
      n.set = uniq(set);
    } else {
      n.op = Op::Branch;
      n.subs = std::move(items);
    }
    sub.push_back(std::move(n));
    return sub;
  }

  static std::vector<SetItem> uniq(const std::vector<SetItem>& items) {
    std::vector<SetItem> out;
    for (const SetItem& x : items)
      if (std::find(out.begin(), out.end(), x) == out.end()) out.push_back(x);
    return out;
  }

  static bool is_repeat(const Node& n) {
    return n.op == Op::MaxRepeat || n.op == Op::MinRepeat || n.op == Op::PossRepeat;
  }

  void parse_class(Seq& sub) {
    size_t here = tell() - 1;
    std::vector<SetItem> set;
    bool negate = match(U'^');
    while (true) {
      std::u32string t = get();
      if (t.empty()) throw error("unterminated character set", tell() - here);
      if (t == U"]" && !set.empty()) break;
      Node code1 = t[0] == U'\\' ? class_escape(t) : literal(t[0]);
      if (match(U'-')) {
        std::u32string that = get();
        if (that.empty()) throw error("unterminated character set", tell() - here);
        if (that == U"]") {
          set.push_back(code1.op == Op::In ? code1.set[0] : SetItem{SetItem::Lit, code1.value, 0});
          set.push_back({SetItem::Lit, U'-', 0});
          break;
        }
        Node code2 = that[0] == U'\\' ? class_escape(that) : literal(that[0]);
        std::string msg = "bad character range " + u8(t) + "-" + u8(that);
        if (code1.op != Op::Literal || code2.op != Op::Literal) throw error(msg, t.size() + 1 + that.size());
        if (code2.value < code1.value) throw error(msg, t.size() + 1 + that.size());
        set.push_back({SetItem::Range, code1.value, code2.value});
      } else {
        set.push_back(code1.op == Op::In ? code1.set[0] : SetItem{SetItem::Lit, code1.value, 0});
      }
    }
    set = uniq(set);
    Node n;
    if (set.size() == 1 && set[0].kind == SetItem::Lit) {
      n.op = negate ? Op::NotLiteral : Op::Literal;
      n.value = set[0].lo;
    } else {
      if (negate) set.insert(set.begin(), SetItem{SetItem::Negate, 0, 0});
      n.op = Op::In;
      n.set = std::move(set);
    }
    sub.push_back(std::move(n));
  }

  // A quantifier after an item; returns false when "{" turned out to be a literal.
  void parse_repeat(Seq& sub, char32_t c) {
    size_t here = tell();
    uint32_t min = 0, max = kMaxRepeat;
    if (c == U'?') {
      max = 1;
    } else if (c == U'+') {
      min = 1;
    } else if (c == U'{') {
      if (is(U'}')) {
        sub.push_back(literal(U'{'));
        return;
      }
      std::string lo, hi;
      while (next_.size() == 1 && is_ascii_digit(next_[0])) lo.push_back(static_cast<char>(get()[0]));
      if (match(U',')) {
        while (next_.size() == 1 && is_ascii_digit(next_[0])) hi.push_back(static_cast<char>(get()[0]));
      } else {
        hi = lo;
      }
      if (!match(U'}')) {
        sub.push_back(literal(U'{'));
        seek(here);
        return;
      }
      auto number = [](const std::string& d) {
        size_t nz = d.find_first_not_of('0');
        std::string n = nz == std::string::npos ? "0" : d.substr(nz);
        if (!digits_less(n, "4294967295")) throw core::value_error("the repetition number is too large");
        return static_cast<uint32_t>(std::stoul(n));
      };
      if (!lo.empty()) min = number(lo);
      if (!hi.empty()) {
        max = number(hi);
        if (max < min) throw error("min repeat greater than max repeat", tell() - here);
      }
    }
    size_t width = 1;
    if (sub.empty() || sub.back().op == Op::At) throw error("nothing to repeat", tell() - here + width);
    if (is_repeat(sub.back())) throw error("multiple repeat", tell() - here + width);
    Node item = std::move(sub.back());
    sub.pop_back();
    Seq body;
    if (item.op == Op::Subpattern && item.group == 0 && !item.add_flags && !item.del_flags)
      body = std::move(item.subs[0]);
    else
      body.push_back(std::move(item));
    Node n;
    n.op = match(U'?') ? Op::MinRepeat : match(U'+') ? Op::PossRepeat : Op::MaxRepeat;
    n.min = min;
    n.max = max;
    n.subs.push_back(std::move(body));
    sub.push_back(std::move(n));
  }

  // (?aiLmsux-imsx:...) or (?aiLmsux): the flags after "(?" and the first flag
  // character; nullopt for global flags.
  std::optional<std::pair<int, int>> parse_flags(char32_t ch) {
    auto flag_of = [](char32_t f) -> int {
      switch (f) {
        case U'i': return IGNORECASE;
        case U'L': return kLocale;
        case U'm': return MULTILINE;
        case U's': return DOTALL;
        case U'x': return VERBOSE;
        case U'a': return ASCII;
        case U't': return kTemplate;
        case U'u': return kUnicode;
        default: return 0;
      }
    };
    auto is_flag = [&](const std::u32string& t) { return t.size() == 1 && flag_of(t[0]) != 0; };
    int add = 0, del = 0;
    std::u32string t(1, ch);
    if (ch != U'-') {
      while (true) {
        int flag = flag_of(t[0]);
        if (t[0] == U'L') throw error("bad inline flags: cannot use 'L' flag with a str pattern");
        add |= flag;
        if ((flag & kTypeFlags) && (add & kTypeFlags) != flag)
          throw error("bad inline flags: flags 'a', 'u' and 'L' are incompatible");
        t = get();
        if (t.empty()) throw error("missing -, : or )");
        if (t == U")" || t == U"-" || t == U":") break;
        if (!is_flag(t)) {
          bool alpha = t.size() == 1 && core::text::is_alpha(t[0]);
          throw error(alpha ? "unknown flag" : "missing -, : or )", t.size());
        }
      }
    }
    if (t == U")") {
      flags_ |= add;
      return std::nullopt;
    }
    if (add & kGlobalFlags) throw error("bad inline flags: cannot turn on global flag", 1);
    if (t == U"-") {
      t = get();
      if (t.empty()) throw error("missing flag");
      if (!is_flag(t)) {
        bool alpha = t.size() == 1 && core::text::is_alpha(t[0]);
        throw error(alpha ? "unknown flag" : "missing flag", t.size());
      }
      while (true) {
        int flag = flag_of(t[0]);
        if (flag & kTypeFlags) throw error("bad inline flags: cannot turn off flags 'a', 'u' and 'L'");
        del |= flag;
        t = get();
        if (t.empty()) throw error("missing :");
        if (t == U":") break;
        if (!is_flag(t)) {
          bool alpha = t.size() == 1 && core::text::is_alpha(t[0]);
          throw error(alpha ? "unknown flag" : "missing :", t.size());
        }
      }
    }
    if (del & kGlobalFlags) throw error("bad inline flags: cannot turn off global flag", 1);
    if (add & del) throw error("bad inline flags: flag turned on and off", 1);
    return std::make_pair(add, del);
  }

  // After "(": a group, an extension, or a comment (false: nothing added).
  void parse_group(Seq& sub, bool& verbose, int nested, bool first) {
    size_t start = tell() - 1;
    bool capture = true, atomic = false;
    std::optional<std::u32string> name;
    int add_flags = 0, del_flags = 0;
    if (match(U'?')) {
      std::u32string t = get();
      if (t.empty()) throw error("unexpected end of pattern");
      char32_t ch = t.size() == 1 ? t[0] : 0;
      if (t == U"P") {
        if (match(U'<')) {
          name = getuntil(U'>', "group name");
          checkgroupname(*name, 1);
        } else if (match(U'=')) {
          std::u32string n = getuntil(U')', "group name");
          checkgroupname(n, 1);
          int gid = group_by_name(n);
          if (gid < 0) throw error("unknown group name " + py_repr(n), n.size() + 1);
          if (!checkgroup(gid)) throw error("cannot refer to an open group", n.size() + 1);
          checklookbehindgroup(gid);
          Node r;
          r.op = Op::GroupRef;
          r.value = static_cast<char32_t>(gid);
          sub.push_back(std::move(r));
          return;
        } else {
          std::u32string c = get();
          if (c.empty()) throw error("unexpected end of pattern");
          throw error("unknown extension ?P" + u8(c), c.size() + 2);
        }
      } else if (t == U":") {
        capture = false;
      } else if (t == U"#") {
        while (true) {
          if (next_.empty()) throw error("missing ), unterminated comment", tell() - start);
          if (get() == U")") break;
        }
        return;
      } else if (t == U"=" || t == U"!" || t == U"<") {
        bool behind = false;
        std::optional<int> saved_lbg;
        bool positive = t == U"=";
        if (t == U"<") {
          std::u32string c = get();
          if (c.empty()) throw error("unexpected end of pattern");
          if (c != U"=" && c != U"!") throw error("unknown extension ?<" + u8(c), c.size() + 2);
          positive = c == U"=";
          behind = true;
          saved_lbg = lookbehindgroups_;
          if (!lookbehindgroups_) lookbehindgroups_ = groups();
        }
        Seq p = parse_sub(verbose, nested + 1);
        if (behind && !saved_lbg) lookbehindgroups_.reset();
        if (!match(U')')) throw error("missing ), unterminated subpattern", tell() - start);
        Node n;
        n.op = positive ? Op::Assert : Op::AssertNot;
        n.behind = behind;
        n.subs.push_back(std::move(p));
        sub.push_back(std::move(n));
        return;
      } else if (t == U"(") {
        std::u32string condname = getuntil(U')', "group name");
        int condgroup = 0;
        if (is_identifier(condname)) {
          condgroup = group_by_name(condname);
          if (condgroup < 0) throw error("unknown group name " + py_repr(condname), condname.size() + 1);
        } else {
          bool negative = false;
          std::string digits = py_int_digits(condname, &negative);
          if (digits.empty() || (negative && digits != "0"))
            throw error("bad character in group name " + py_repr(condname), condname.size() + 1);
          if (digits == "0") throw error("bad group number", condname.size() + 1);
          if (!digits_less(digits, std::to_string(kMaxGroups)))
            throw error("invalid group reference " + digits, condname.size() + 1);
          condgroup = std::stoi(digits);
          bool seen = false;
          for (const auto& gp : grouprefpos_) seen = seen || gp.first == condgroup;
          if (!seen) grouprefpos_.emplace_back(condgroup, tell() - condname.size() - 1);
        }
        checklookbehindgroup(condgroup);
        Seq yes = parse_seq(verbose, nested + 1, false);
        Node n;
        n.op = Op::GroupRefExists;
        n.value = static_cast<char32_t>(condgroup);
        n.subs.push_back(std::move(yes));
        if (match(U'|')) {
          n.subs.push_back(parse_seq(verbose, nested + 1, false));
          n.has_no = true;
          if (is(U'|')) throw error("conditional backref with more than two branches");
        }
        if (!match(U')')) throw error("missing ), unterminated subpattern", tell() - start);
        sub.push_back(std::move(n));
        return;
      } else if (t == U">") {
        capture = false;
        atomic = true;
      } else if (ch && (ch == U'-' || std::u32string_view(U"iLmsxatu").find(ch) != std::u32string_view::npos)) {
        auto f = parse_flags(ch);
        if (!f) {
          if (!first || !sub.empty()) throw error("global flags not at the start of the expression", tell() - start);
          verbose = flags_ & VERBOSE;
          return;
        }
        add_flags = f->first;
        del_flags = f->second;
        capture = false;
      } else {
        throw error("unknown extension ?" + u8(t), t.size() + 1);
      }
    }
    int group = 0;
    if (capture) {
      try {
        group = opengroup(name);
      } catch (const core::Error& e) {
        throw error(e.what(), name ? name->size() + 1 : 0);
      }
    }
    bool sub_verbose = (verbose || (add_flags & VERBOSE)) && !(del_flags & VERBOSE);
    Seq p = parse_sub(sub_verbose, nested + 1);
    if (!match(U')')) throw error("missing ), unterminated subpattern", tell() - start);
    if (group) groupwidths_[group] = width(p);
    Node n;
    if (atomic) {
      n.op = Op::Atomic;
    } else {
      n.op = Op::Subpattern;
      n.group = group;
      n.add_flags = add_flags;
      n.del_flags = del_flags;
    }
    n.subs.push_back(std::move(p));
    sub.push_back(std::move(n));
  }

  Seq parse_seq(bool verbose, int nested, bool first) {
    Seq sub;
    while (true) {
      if (next_.empty() || is(U'|') || is(U')')) break;
      std::u32string t = get();
      if (verbose) {
        if (t.size() == 1 && std::u32string_view(U" \t\n\r\v\f").find(t[0]) != std::u32string_view::npos) continue;
        if (t == U"#") {
          while (true) {
            std::u32string c = get();
            if (c.empty() || c == U"\n") break;
          }
          continue;
        }
      }
      if (t[0] == U'\\') {
        sub.push_back(escape(t));
        continue;
      }
      char32_t c = t[0];
      switch (c) {
        case U'[': parse_class(sub); break;
        case U'*':
        case U'+':
        case U'?':
        case U'{': parse_repeat(sub, c); break;
        case U'.': {
          Node n;
          n.op = Op::Any;
          sub.push_back(n);
          break;
        }
        case U'(': parse_group(sub, verbose, nested, first); break;
        case U'^': sub.push_back(at(kAtBeginning)); break;
        case U'$': sub.push_back(at(kAtEnd)); break;
        default: sub.push_back(literal(c)); break;
      }
    }
    // Non-capturing groups without flags dissolve into the sequence.
    Seq out;
    out.reserve(sub.size());
    for (Node& n : sub) {
      if (n.op == Op::Subpattern && n.group == 0 && !n.add_flags && !n.del_flags) {
        for (Node& m : n.subs[0]) out.push_back(std::move(m));
      } else {
        out.push_back(std::move(n));
      }
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// The program.

enum class I : uint8_t {
  Mark,
  Lit,     // mode: 0 exact, 1 ASCII lower case, 2 Unicode lower case
  NotLit,  // the same modes
  Any,
  AnyAll,
  In,  // a: class; mode as for Lit
  At,
  Jump,
  Branch,  // a: index of the list of alternatives
  RepeatOne,
  MinRepeatOne,
  PossRepeatOne,  // a, b: min, max; the item follows; x: the tail
  Repeat,         // mode 1: lazy; a, b: min, max; the body follows; x: the Until
  MaxUntil,
  MinUntil,
  PossRepeat,      // a, b: min, max; the body follows, ends in Success; x: the tail
  Atomic,          // the body follows, ends in Success; x: the tail
  GroupRef,        // a: group - 1; mode as for Lit
  GroupRefExists,  // a: group - 1; x: where "no" starts
  Assert,
  AssertNot,  // a: how far behind; the body follows, ends in Success; x: the tail
  Success,
  Failure,
};

struct Inst {
  I op;
  uint8_t mode = 0;
  uint32_t a = 0, b = 0;
  int x = 0;
};

// A class: the characters in ranges (sorted, disjoint), the categories, and
// the ranges that also match through their capitals (RANGE_UNI_IGNORE).
struct CharClass {
  bool negated = false;
  bool unicode = true;  // the categories' kind
  std::vector<std::pair<char32_t, char32_t>> ranges;
  std::vector<Category> cats;
  std::vector<std::pair<char32_t, char32_t>> upper_ranges;

  bool contains(char32_t c) const {
    bool hit = false;
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
    if (it != ranges.begin() && c <= std::prev(it)->second) hit = true;
    for (size_t k = 0; !hit && k < cats.size(); ++k) hit = in_category(cats[k], unicode, c);
    if (!hit && !upper_ranges.empty()) {
      char32_t u = core::text::upper_first(c);
      for (const auto& r : upper_ranges)
        if ((c >= r.first && c <= r.second) || (u >= r.first && u <= r.second)) {
          hit = true;
          break;
        }
    }
    return hit != negated;
  }
};

void add_run(std::vector<std::pair<char32_t, char32_t>>& rs, char32_t lo, char32_t hi) { rs.emplace_back(lo, hi); }

void normalize(std::vector<std::pair<char32_t, char32_t>>& rs) {
  std::sort(rs.begin(), rs.end());
  std::vector<std::pair<char32_t, char32_t>> out;
  for (const auto& r : rs) {
    if (!out.empty() && r.first <= out.back().second + 1)
      out.back().second = std::max(out.back().second, r.second);
    else
      out.push_back(r);
  }
  rs.swap(out);
}

struct Program {
  std::vector<Inst> code;
  std::vector<CharClass> classes;
  std::vector<std::vector<int>> alts;
  int ngroups = 0;
  std::vector<std::pair<std::string, int>> names;
  // For searching: a literal every match starts with, when there is one.
  bool anchored = false;
  bool first_lit = false;
  char32_t first_char = 0;
};

class Compiler {
 public:
  Compiler(Program& prog, const Parser& parser) : P(prog), parser_(parser) {}

  void compile(const Seq& seq, int flags) {
    for (const Node& n : seq) node(n, flags);
  }

 private:
  Program& P;
  const Parser& parser_;

  int emit(Inst in) {
    P.code.push_back(in);
    return static_cast<int>(P.code.size()) - 1;
  }
  int here() const { return static_cast<int>(P.code.size()); }

  static int combine(int flags, int add, int del) {
    if (add & kTypeFlags) flags &= ~kTypeFlags;
    return (flags | add) & ~del;
  }

  int add_class(CharClass cls) {
    P.classes.push_back(std::move(cls));
    return static_cast<int>(P.classes.size()) - 1;
  }

  // The class of a set, with Python's case folding: returns whether any of
  // its characters is cased (then the subject's character is lowered first).
  bool build_class(const std::vector<SetItem>& set, int flags, CharClass& cls) {
    bool ignore = flags & IGNORECASE;
    bool unicode = flags & kUnicode;
    cls.unicode = unicode;
    bool hascased = false;
    auto fixup = [&](char32_t c) { return unicode ? core::text::lower_first(c) : ascii_lower(c); };
    auto iscased = [&](char32_t c) { return unicode ? unicode_cased(c) : ascii_cased(c); };
    std::vector<bool> map;  // the BMP characters, when folding
    auto mark = [&](char32_t c) {
      if (map.empty()) map.assign(0x10000, false);
      map[c] = true;
      if (unicode)
        if (const CaseFix* f = case_fix(c))
          for (char32_t o : f->other)
            if (o) map[o] = true;
    };
    for (const SetItem& it : set) {
      switch (it.kind) {
        case SetItem::Negate: cls.negated = true; break;
        case SetItem::Cat: cls.cats.push_back(static_cast<Category>(it.lo)); break;
        case SetItem::Lit:
          if (!ignore) {
            add_run(cls.ranges, it.lo, it.lo);
          } else if (fixup(it.lo) < 0x10000) {
            mark(fixup(it.lo));
            hascased = hascased || iscased(it.lo);
          } else {
            hascased = true;
            add_run(cls.ranges, it.lo, it.lo);
          }
          break;
        case SetItem::Range:
          if (!ignore) {
            add_run(cls.ranges, it.lo, it.hi);
            break;
          }
          {
            char32_t c = it.lo;
            for (; c <= it.hi && fixup(c) < 0x10000; ++c) mark(fixup(c));
            if (c <= it.hi) {
              // Beyond the BMP the range is also tried with the capital
              // of the (lowered) character, in ASCII mode too.
              hascased = true;
              cls.upper_ranges.emplace_back(it.lo, it.hi);
            } else if (!hascased) {
              for (char32_t k = it.lo; k <= it.hi && !hascased; ++k) hascased = iscased(k);
            }
          }
          break;
      }
    }
    if (!map.empty()) {
      for (char32_t c = 0; c < 0x10000; ++c) {
        if (!map[c]) continue;
        char32_t e = c;
        while (e + 1 < 0x10000 && map[e + 1]) ++e;
        add_run(cls.ranges, c, e);
        c = e;
      }
    }
    normalize(cls.ranges);
    return hascased;
  }

  void literal(const Node& n, int flags) {
    I op = n.op == Op::Literal ? I::Lit : I::NotLit;
    bool unicode = flags & kUnicode;
    if (!(flags & IGNORECASE) || !(unicode ? unicode_cased(n.value) : ascii_cased(n.value))) {
      emit({op, 0, n.value});
      return;
    }
    if (!unicode) {
      emit({op, 1, ascii_lower(n.value)});
      return;
    }
    char32_t lo = core::text::lower_first(n.value);
    const CaseFix* f = case_fix(lo);
    if (!f) {
      emit({op, 2, lo});
      return;
    }
    CharClass cls;
    cls.negated = n.op == Op::NotLiteral;
    add_run(cls.ranges, lo, lo);
    for (char32_t o : f->other)
      if (o) add_run(cls.ranges, o, o);
    normalize(cls.ranges);
    emit({I::In, 2, static_cast<uint32_t>(add_class(std::move(cls)))});
  }

  static bool simple(const Seq& s) {
    if (s.size() != 1) return false;
    const Node& n = s[0];
    if (n.op == Op::Subpattern) return n.group == 0 && simple(n.subs[0]);
    return n.op == Op::Literal || n.op == Op::NotLiteral || n.op == Op::Any || n.op == Op::In;
  }

  void node(const Node& n, int flags) {
    switch (n.op) {
      case Op::Literal:
      case Op::NotLiteral: literal(n, flags); break;
      case Op::In: {
        CharClass cls;
        bool hascased = build_class(n.set, flags, cls);
        uint8_t mode = !hascased ? 0 : (flags & kUnicode) ? 2 : 1;
        emit({I::In, mode, static_cast<uint32_t>(add_class(std::move(cls)))});
        break;
      }
      case Op::Any: emit({(flags & DOTALL) ? I::AnyAll : I::Any}); break;
      case Op::MaxRepeat:
      case Op::MinRepeat:
      case Op::PossRepeat: {
        if (flags & kTemplate) {
          const char* name = n.op == Op::MaxRepeat   ? "MAX_REPEAT"
                             : n.op == Op::MinRepeat ? "MIN_REPEAT"
                                                     : "POSSESSIVE_REPEAT";
          throw core::re_error(std::string("internal: unsupported template operator ") + name);
        }
        const Seq& body = n.subs[0];
        if (simple(body)) {
          I op = n.op == Op::MaxRepeat ? I::RepeatOne : n.op == Op::MinRepeat ? I::MinRepeatOne : I::PossRepeatOne;
          int at = emit({op, 0, n.min, n.max});
          compile(body, flags);
          emit({I::Success});
          P.code[at].x = here();
        } else if (n.op == Op::PossRepeat) {
          int at = emit({I::PossRepeat, 0, n.min, n.max});
          compile(body, flags);
          emit({I::Success});
          P.code[at].x = here();
        } else {
          int at = emit({I::Repeat, static_cast<uint8_t>(n.op == Op::MinRepeat), n.min, n.max});
          compile(body, flags);
          P.code[at].x = emit({n.op == Op::MinRepeat ? I::MinUntil : I::MaxUntil});
        }
        break;
      }
      case Op::Subpattern: {
        if (n.group) emit({I::Mark, 0, static_cast<uint32_t>((n.group - 1) * 2)});
        compile(n.subs[0], combine(flags, n.add_flags, n.del_flags));
        if (n.group) emit({I::Mark, 0, static_cast<uint32_t>((n.group - 1) * 2 + 1)});
        break;
      }
      case Op::Atomic: {
        int at = emit({I::Atomic});
        compile(n.subs[0], flags);
        emit({I::Success});
        P.code[at].x = here();
        break;
      }
      case Op::Assert:
      case Op::AssertNot: {
        uint32_t back = 0;
        if (n.behind) {
          Width w = parser_.width(n.subs[0]);
          if (w.first != w.second) throw core::re_error("look-behind requires fixed-width pattern");
          back = static_cast<uint32_t>(w.first);
        }
        int at = emit({n.op == Op::Assert ? I::Assert : I::AssertNot, 0, back});
        compile(n.subs[0], flags);
        emit({I::Success});
        P.code[at].x = here();
        break;
      }
      case Op::At: {
        uint32_t code = n.value;
        if (flags & MULTILINE) {
          if (code == kAtBeginning) code = kAtBeginningLine;
          if (code == kAtEnd) code = kAtEndLine;
        }
        if (flags & kUnicode) {
          if (code == kAtBoundary) code = kAtUniBoundary;
          if (code == kAtNonBoundary) code = kAtUniNonBoundary;
        }
        emit({I::At, 0, code});
        break;
      }
      case Op::Branch: {
        int at = emit({I::Branch});
        std::vector<int> starts, jumps;
        for (const Seq& alt : n.subs) {
          starts.push_back(here());
          compile(alt, flags);
          jumps.push_back(emit({I::Jump}));
        }
        for (int j : jumps) P.code[j].x = here();
        P.code[at].a = static_cast<uint32_t>(P.alts.size());
        P.alts.push_back(std::move(starts));
        break;
      }
      case Op::GroupRef: {
        uint8_t mode = !(flags & IGNORECASE) ? 0 : (flags & kUnicode) ? 2 : 1;
        emit({I::GroupRef, mode, n.value - 1});
        break;
      }
      case Op::GroupRefExists: {
        int at = emit({I::GroupRefExists, 0, n.value - 1});
        compile(n.subs[0], flags);
        if (n.has_no) {
          int jump = emit({I::Jump});
          P.code[at].x = here();
          compile(n.subs[1], flags);
          P.code[jump].x = here();
        } else {
          P.code[at].x = here();
        }
        break;
      }
    }
  }
};

// ---------------------------------------------------------------------------
// The matcher: a backtracking machine with its own stack of frames, so deep
// repeats over long texts need no machine stack.

enum Resume : uint8_t {
  kNone,
  kBranch,
  kRepeatOneLit,
  kRepeatOne,
  kMinRepeatOne,
  kRepeat,
  kMaxUntil1,
  kMaxUntil2,
  kMaxUntil3,
  kMinUntil1,
  kMinUntil2,
  kMinUntil3,
  kPossRepeat1,
  kPossRepeat2,
  kAtomic,
  kAssert,
  kAssertNot,
};

struct Frame {
  int pc;
  long ptr = 0;
  long count = 0;
  int lastmark = -1;
  int rep = -1;
  long saved = -1;  // a repeat's previous last position, or the repeat of a tail
  bool toplevel = false;
  Resume resume = kNone;
};

struct Rep {
  long count;
  long last_ptr;
  int pc;  // the Repeat instruction
  int prev;
};

class Matcher {
 public:
  Matcher(const Program& prog, const std::u32string& s) : P(prog), s_(s), end_(static_cast<long>(s.size())) {
    marks_.assign(static_cast<size_t>(2 * P.ngroups), -1);
  }

  bool match_all = false;
  bool must_advance = false;

  // Python's match() at pos (fullmatch with match_all).
  bool match_at(long pos) {
    calls_ = 0;
    start_ = pos;
    reset();
    sptr_ = pos;
    return run(0, true);
  }

  // Python's search from pos; the match starts at match_start().
  bool search(long pos) {
    calls_ = 0;
    if (pos > end_) return false;
    for (long ptr = pos; ptr <= end_; ++ptr) {
      if (P.first_lit) {
        while (ptr < end_ && s_[static_cast<size_t>(ptr)] != P.first_char) ++ptr;
        if (ptr >= end_) return false;
      }
      start_ = ptr;
      reset();
      sptr_ = ptr;
      if (run(0, true)) return true;
      must_advance = false;
      if (P.anchored) return false;
    }
    return false;
  }

  long match_start() const { return start_; }
  long match_end() const { return sptr_; }
  // Group g's span in code points, or -1s.
  std::pair<long, long> span(int g) const {
    size_t j = static_cast<size_t>(2 * g);
    if (static_cast<int>(j) + 1 <= lastmark_ && marks_[j] >= 0 && marks_[j + 1] >= 0) return {marks_[j], marks_[j + 1]};
    return {-1, -1};
  }

 private:
  const Program& P;
  const std::u32string& s_;
  long end_;
  long start_ = 0;
  long sptr_ = 0;
  std::vector<long> marks_;
  int lastmark_ = -1;
  int repeat_ = -1;
  std::vector<Frame> frames_;
  std::vector<long> markstack_;
  std::vector<Rep> reps_;
  // Backtracking steps of this search; past the limit the search gives up
  // with an error instead of running for hours on a runaway pattern.
  size_t calls_ = 0;
  static constexpr size_t kCallLimit = 10000000;

  void reset() {
    lastmark_ = -1;
    repeat_ = -1;
    frames_.clear();
    markstack_.clear();
    reps_.clear();
  }

  void mark_push(int lastmark) {
    if (lastmark >= 0) markstack_.insert(markstack_.end(), marks_.begin(), marks_.begin() + lastmark + 1);
  }
  void mark_pop_keep(int lastmark) {
    if (lastmark < 0) return;
    size_t n = static_cast<size_t>(lastmark) + 1;
    std::copy(markstack_.end() - static_cast<long>(n), markstack_.end(), marks_.begin());
  }
  void mark_pop_discard(int lastmark) {
    if (lastmark >= 0) markstack_.resize(markstack_.size() - static_cast<size_t>(lastmark) - 1);
  }
  void mark_pop(int lastmark) {
    mark_pop_keep(lastmark);
    mark_pop_discard(lastmark);
  }

  char32_t fold(uint8_t mode, char32_t c) const {
    return mode == 0 ? c : mode == 1 ? ascii_lower(c) : core::text::lower_first(c);
  }

  bool at(long ptr, uint32_t code) const {
    auto word = [&](long k, bool unicode) {
      char32_t c = s_[static_cast<size_t>(k)];
      return unicode ? core::text::is_word(c) : ascii_word(c);
    };
    switch (code) {
      case kAtBeginning:
      case kAtBeginningString: return ptr == 0;
      case kAtBeginningLine: return ptr == 0 || s_[static_cast<size_t>(ptr - 1)] == U'\n';
      case kAtEnd: return ptr == end_ || (ptr + 1 == end_ && s_[static_cast<size_t>(ptr)] == U'\n');
      case kAtEndLine: return ptr == end_ || s_[static_cast<size_t>(ptr)] == U'\n';
      case kAtEndString: return ptr == end_;
      case kAtBoundary:
      case kAtNonBoundary:
      case kAtUniBoundary:
      case kAtUniNonBoundary: {
        if (end_ == 0) return false;
        bool unicode = code == kAtUniBoundary || code == kAtUniNonBoundary;
        bool that = ptr > 0 && word(ptr - 1, unicode);
        bool here = ptr < end_ && word(ptr, unicode);
        return (code == kAtBoundary || code == kAtUniBoundary) ? here != that : here == that;
      }
      default: return false;
    }
  }

  // Whether the one-character item at pc matches c.
  bool unit(const Inst& in, char32_t c) const {
    switch (in.op) {
      case I::Lit: return fold(in.mode, c) == in.a;
      case I::NotLit: return fold(in.mode, c) != in.a;
      case I::Any: return c != U'\n';
      case I::AnyAll: return true;
      case I::In: return P.classes[in.a].contains(fold(in.mode, c));
      default: return false;
    }
  }

  long count(int item_pc, long ptr, uint32_t maxcount) const {
    long limit = end_;
    if (maxcount != kMaxRepeat && static_cast<long>(maxcount) < end_ - ptr) limit = ptr + static_cast<long>(maxcount);
    const Inst& in = P.code[static_cast<size_t>(item_pc)];
    long k = ptr;
    while (k < limit && unit(in, s_[static_cast<size_t>(k)])) ++k;
    return k - ptr;
  }

  void push_frame(int pc, bool toplevel) {
    if (++calls_ > kCallLimit)
      throw Error(ErrKind::Runtime, "regular expression matching failed: match limit exceeded");
    Frame f;
    f.pc = pc;
    f.toplevel = toplevel;
    frames_.push_back(f);
  }

  bool run(int pc0, bool toplevel0);
};

bool Matcher::run(int pc0, bool toplevel0) {
  const size_t base = frames_.size();
  push_frame(pc0, toplevel0);
  bool ret = false;
  size_t fi = 0;
  int pc = 0;
  long ptr = 0;
  long c = 0;
  const Inst* in = nullptr;

// Calls the program at `target` from the current frame, to come back at `label`.
#define REGEX_CALL(kind, target, top) \
  do {                                \
    frames_[fi].pc = pc;              \
    frames_[fi].ptr = ptr;            \
    frames_[fi].resume = kind;        \
    push_frame(target, top);          \
    goto entrance;                    \
  } while (0)
#define REGEX_FAIL \
  do {             \
    ret = false;   \
    goto leave;    \
  } while (0)
#define REGEX_SUCCEED \
  do {                \
    ret = true;       \
    goto leave;       \
  } while (0)
#define F frames_[fi]

entrance:
  fi = frames_.size() - 1;
  pc = F.pc;
  ptr = sptr_;

dispatch:
  in = &P.code[static_cast<size_t>(pc)];
  switch (in->op) {
    case I::Mark: {
      int i = static_cast<int>(in->a);
      if (i > lastmark_) {
        for (int j = lastmark_ + 1; j < i; ++j) marks_[static_cast<size_t>(j)] = -1;
        lastmark_ = i;
      }
      marks_[static_cast<size_t>(i)] = ptr;
      ++pc;
      goto dispatch;
    }
    case I::Lit:
    case I::NotLit:
    case I::Any:
    case I::AnyAll:
    case I::In:
      if (ptr >= end_ || !unit(*in, s_[static_cast<size_t>(ptr)])) REGEX_FAIL;
      ++ptr;
      ++pc;
      goto dispatch;
    case I::At:
      if (!at(ptr, in->a)) REGEX_FAIL;
      ++pc;
      goto dispatch;
    case I::Jump: pc = in->x; goto dispatch;
    case I::Success:
      if (F.toplevel && ((match_all && ptr != end_) || (must_advance && ptr == start_))) REGEX_FAIL;
      sptr_ = ptr;
      REGEX_SUCCEED;
    case I::Failure: REGEX_FAIL;

    case I::Branch:
      F.lastmark = lastmark_;
      if (repeat_ >= 0) mark_push(F.lastmark);
      F.count = 0;
    branch_next:
      in = &P.code[static_cast<size_t>(pc)];
      {
        const std::vector<int>& alts = P.alts[in->a];
        while (F.count < static_cast<long>(alts.size())) {
          const Inst& first = P.code[static_cast<size_t>(alts[static_cast<size_t>(F.count)])];
          if ((first.op == I::Lit || first.op == I::In) && first.mode == 0 &&
              (ptr >= end_ || !unit(first, s_[static_cast<size_t>(ptr)]))) {
            ++F.count;
            continue;
          }
          sptr_ = ptr;
          REGEX_CALL(kBranch, alts[static_cast<size_t>(F.count)], F.toplevel);
        }
      }
      if (repeat_ >= 0) mark_pop_discard(F.lastmark);
      REGEX_FAIL;
    resume_branch:
      if (ret) {
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        REGEX_SUCCEED;
      }
      if (repeat_ >= 0) mark_pop_keep(F.lastmark);
      lastmark_ = F.lastmark;
      ++F.count;
      goto branch_next;

    case I::RepeatOne:
      if (static_cast<long>(in->a) > end_ - ptr) REGEX_FAIL;
      sptr_ = ptr;
      F.count = count(pc + 1, ptr, in->b);
      ptr += F.count;
      if (F.count < static_cast<long>(in->a)) REGEX_FAIL;
      if (P.code[static_cast<size_t>(in->x)].op == I::Success && ptr == end_ &&
          !(F.toplevel && must_advance && ptr == start_)) {
        sptr_ = ptr;
        REGEX_SUCCEED;
      }
      F.lastmark = lastmark_;
      if (repeat_ >= 0) mark_push(F.lastmark);
      if (P.code[static_cast<size_t>(in->x)].op == I::Lit && P.code[static_cast<size_t>(in->x)].mode == 0) {
      repeat_one_lit:
        in = &P.code[static_cast<size_t>(pc)];
        {
          char32_t ch = P.code[static_cast<size_t>(in->x)].a;
          while (F.count >= static_cast<long>(in->a) && (ptr >= end_ || s_[static_cast<size_t>(ptr)] != ch)) {
            --ptr;
            --F.count;
          }
        }
        if (F.count < static_cast<long>(in->a)) {
          if (repeat_ >= 0) mark_pop_discard(F.lastmark);
          REGEX_FAIL;
        }
        sptr_ = ptr;
        REGEX_CALL(kRepeatOneLit, in->x, F.toplevel);
      resume_repeat_one_lit:
        if (ret) {
          if (repeat_ >= 0) mark_pop_discard(F.lastmark);
          REGEX_SUCCEED;
        }
        if (repeat_ >= 0) mark_pop_keep(F.lastmark);
        lastmark_ = F.lastmark;
        --ptr;
        --F.count;
        goto repeat_one_lit;
      }
    repeat_one:
      in = &P.code[static_cast<size_t>(pc)];
      if (F.count >= static_cast<long>(in->a)) {
        sptr_ = ptr;
        REGEX_CALL(kRepeatOne, in->x, F.toplevel);
      }
      if (repeat_ >= 0) mark_pop_discard(F.lastmark);
      REGEX_FAIL;
    resume_repeat_one:
      if (ret) {
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        REGEX_SUCCEED;
      }
      if (repeat_ >= 0) mark_pop_keep(F.lastmark);
      lastmark_ = F.lastmark;
      --ptr;
      --F.count;
      goto repeat_one;

    case I::MinRepeatOne:
      if (static_cast<long>(in->a) > end_ - ptr) REGEX_FAIL;
      sptr_ = ptr;
      if (in->a == 0) {
        F.count = 0;
      } else {
        c = count(pc + 1, ptr, in->a);
        if (c < static_cast<long>(in->a)) REGEX_FAIL;
        F.count = c;
        ptr += c;
      }
      if (P.code[static_cast<size_t>(in->x)].op == I::Success &&
          !(F.toplevel && ((match_all && ptr != end_) || (must_advance && ptr == start_)))) {
        sptr_ = ptr;
        REGEX_SUCCEED;
      }
      F.lastmark = lastmark_;
      if (repeat_ >= 0) mark_push(F.lastmark);
    min_repeat_one:
      in = &P.code[static_cast<size_t>(pc)];
      if (in->b == kMaxRepeat || F.count <= static_cast<long>(in->b)) {
        sptr_ = ptr;
        REGEX_CALL(kMinRepeatOne, in->x, F.toplevel);
      }
      if (repeat_ >= 0) mark_pop_discard(F.lastmark);
      REGEX_FAIL;
    resume_min_repeat_one:
      if (ret) {
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        REGEX_SUCCEED;
      }
      if (repeat_ >= 0) mark_pop_keep(F.lastmark);
      lastmark_ = F.lastmark;
      sptr_ = ptr;
      if (count(pc + 1, ptr, 1) == 0) {
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        REGEX_FAIL;
      }
      ++ptr;
      ++F.count;
      goto min_repeat_one;

    case I::PossRepeatOne:
      if (ptr + static_cast<long>(in->a) > end_) REGEX_FAIL;
      sptr_ = ptr;
      F.count = count(pc + 1, ptr, in->b);
      ptr += F.count;
      if (F.count < static_cast<long>(in->a)) REGEX_FAIL;
      pc = in->x;
      if (P.code[static_cast<size_t>(pc)].op == I::Success && ptr == end_ &&
          !(F.toplevel && must_advance && ptr == start_)) {
        sptr_ = ptr;
        REGEX_SUCCEED;
      }
      goto dispatch;

    case I::Repeat:
      reps_.push_back(Rep{-1, -1, pc, repeat_});
      F.rep = static_cast<int>(reps_.size()) - 1;
      repeat_ = F.rep;
      sptr_ = ptr;
      REGEX_CALL(kRepeat, in->x, F.toplevel);
    resume_repeat:
      repeat_ = reps_[static_cast<size_t>(F.rep)].prev;
      reps_.pop_back();
      if (ret) REGEX_SUCCEED;
      REGEX_FAIL;

    case I::MaxUntil:
    case I::MinUntil:
      if (repeat_ < 0) throw Error(ErrKind::Runtime, "regular expression matching failed: internal state");
      F.rep = repeat_;
      sptr_ = ptr;
      {
        Rep& r = reps_[static_cast<size_t>(F.rep)];
        const Inst& rp = P.code[static_cast<size_t>(r.pc)];
        F.count = r.count + 1;
        if (F.count < static_cast<long>(rp.a)) {
          r.count = F.count;
          REGEX_CALL(in->op == I::MaxUntil ? kMaxUntil1 : kMinUntil1, r.pc + 1, F.toplevel);
        }
        if (in->op == I::MinUntil) goto min_until_tail;
        if ((F.count < static_cast<long>(rp.b) || rp.b == kMaxRepeat) && sptr_ != r.last_ptr) {
          r.count = F.count;
          F.lastmark = lastmark_;
          mark_push(F.lastmark);
          F.saved = r.last_ptr;
          r.last_ptr = sptr_;
          REGEX_CALL(kMaxUntil2, r.pc + 1, F.toplevel);
        }
      }
      goto max_until_tail;
    resume_until1:
      if (ret) REGEX_SUCCEED;
      reps_[static_cast<size_t>(F.rep)].count = F.count - 1;
      sptr_ = ptr;
      REGEX_FAIL;
    resume_max_until2:
      reps_[static_cast<size_t>(F.rep)].last_ptr = F.saved;
      if (ret) {
        mark_pop_discard(F.lastmark);
        REGEX_SUCCEED;
      }
      mark_pop(F.lastmark);
      lastmark_ = F.lastmark;
      reps_[static_cast<size_t>(F.rep)].count = F.count - 1;
      sptr_ = ptr;
    max_until_tail:
      repeat_ = reps_[static_cast<size_t>(F.rep)].prev;
      REGEX_CALL(kMaxUntil3, pc + 1, F.toplevel);
    resume_max_until3:
      repeat_ = F.rep;
      if (ret) REGEX_SUCCEED;
      sptr_ = ptr;
      REGEX_FAIL;

    min_until_tail:
      repeat_ = reps_[static_cast<size_t>(F.rep)].prev;
      F.lastmark = lastmark_;
      if (repeat_ >= 0) mark_push(F.lastmark);
      REGEX_CALL(kMinUntil2, pc + 1, F.toplevel);
    resume_min_until2:
      F.saved = repeat_;  // the repeat of the tail
      repeat_ = F.rep;
      if (ret) {
        if (F.saved >= 0) mark_pop_discard(F.lastmark);
        REGEX_SUCCEED;
      }
      if (F.saved >= 0) mark_pop(F.lastmark);
      lastmark_ = F.lastmark;
      sptr_ = ptr;
      {
        Rep& r = reps_[static_cast<size_t>(F.rep)];
        const Inst& rp = P.code[static_cast<size_t>(r.pc)];
        if ((F.count >= static_cast<long>(rp.b) && rp.b != kMaxRepeat) || sptr_ == r.last_ptr) REGEX_FAIL;
        r.count = F.count;
        F.saved = r.last_ptr;
        r.last_ptr = sptr_;
        REGEX_CALL(kMinUntil3, r.pc + 1, F.toplevel);
      }
    resume_min_until3:
      reps_[static_cast<size_t>(F.rep)].last_ptr = F.saved;
      if (ret) REGEX_SUCCEED;
      reps_[static_cast<size_t>(F.rep)].count = F.count - 1;
      sptr_ = ptr;
      REGEX_FAIL;

    case I::PossRepeat:
      sptr_ = ptr;
      F.count = 0;
    poss_min:
      in = &P.code[static_cast<size_t>(pc)];
      if (F.count < static_cast<long>(in->a)) REGEX_CALL(kPossRepeat1, pc + 1, false);
      ptr = -1;  // no previous position yet
      goto poss_more;
    resume_poss1:
      if (!ret) {
        sptr_ = ptr;
        REGEX_FAIL;
      }
      ++F.count;
      goto poss_min;
    poss_more:
      in = &P.code[static_cast<size_t>(pc)];
      if ((F.count < static_cast<long>(in->b) || in->b == kMaxRepeat) && sptr_ != ptr) {
        F.lastmark = lastmark_;
        mark_push(F.lastmark);
        ptr = sptr_;
        REGEX_CALL(kPossRepeat2, pc + 1, false);
      }
      goto poss_tail;
    resume_poss2:
      if (ret) {
        mark_pop_discard(F.lastmark);
        ++F.count;
        goto poss_more;
      }
      mark_pop(F.lastmark);
      lastmark_ = F.lastmark;
      sptr_ = ptr;
    poss_tail:
      in = &P.code[static_cast<size_t>(pc)];
      pc = in->x;
      ptr = sptr_;
      goto dispatch;

    case I::Atomic:
      sptr_ = ptr;
      REGEX_CALL(kAtomic, pc + 1, false);
    resume_atomic:
      if (!ret) {
        sptr_ = ptr;
        REGEX_FAIL;
      }
      pc = P.code[static_cast<size_t>(pc)].x;
      ptr = sptr_;
      goto dispatch;

    case I::GroupRef: {
      size_t g = static_cast<size_t>(in->a) * 2;
      if (static_cast<int>(g) >= lastmark_) REGEX_FAIL;
      long p = marks_[g], e = marks_[g + 1];
      if (p < 0 || e < 0 || e < p) REGEX_FAIL;
      for (; p < e; ++p, ++ptr)
        if (ptr >= end_ || fold(in->mode, s_[static_cast<size_t>(ptr)]) != fold(in->mode, s_[static_cast<size_t>(p)]))
          REGEX_FAIL;
      ++pc;
      goto dispatch;
    }
    case I::GroupRefExists: {
      size_t g = static_cast<size_t>(in->a) * 2;
      if (static_cast<int>(g) >= lastmark_ || marks_[g] < 0 || marks_[g + 1] < 0 || marks_[g + 1] < marks_[g])
        pc = in->x;
      else
        ++pc;
      goto dispatch;
    }

    case I::Assert:
      if (ptr < static_cast<long>(in->a)) REGEX_FAIL;
      sptr_ = ptr - static_cast<long>(in->a);
      REGEX_CALL(kAssert, pc + 1, false);
    resume_assert:
      if (!ret) REGEX_FAIL;
      pc = P.code[static_cast<size_t>(pc)].x;
      goto dispatch;

    case I::AssertNot:
      if (ptr >= static_cast<long>(in->a)) {
        sptr_ = ptr - static_cast<long>(in->a);
        F.lastmark = lastmark_;
        if (repeat_ >= 0) mark_push(F.lastmark);
        REGEX_CALL(kAssertNot, pc + 1, false);
      }
      pc = in->x;
      goto dispatch;
    resume_assert_not:
      if (ret) {
        if (repeat_ >= 0) mark_pop_discard(F.lastmark);
        REGEX_FAIL;
      }
      if (repeat_ >= 0) mark_pop(F.lastmark);
      lastmark_ = F.lastmark;
      pc = P.code[static_cast<size_t>(pc)].x;
      goto dispatch;
  }
  REGEX_FAIL;

leave:
  frames_.pop_back();
  if (frames_.size() == base) return ret;
  fi = frames_.size() - 1;
  pc = F.pc;
  ptr = F.ptr;
  switch (F.resume) {
    case kBranch: goto resume_branch;
    case kRepeatOneLit: goto resume_repeat_one_lit;
    case kRepeatOne: goto resume_repeat_one;
    case kMinRepeatOne: goto resume_min_repeat_one;
    case kRepeat: goto resume_repeat;
    case kMaxUntil1:
    case kMinUntil1: goto resume_until1;
    case kMaxUntil2: goto resume_max_until2;
    case kMaxUntil3: goto resume_max_until3;
    case kMinUntil2: goto resume_min_until2;
    case kMinUntil3: goto resume_min_until3;
    case kPossRepeat1: goto resume_poss1;
    case kPossRepeat2: goto resume_poss2;
    case kAtomic: goto resume_atomic;
    case kAssert: goto resume_assert;
    case kAssertNot: goto resume_assert_not;
    case kNone: break;
  }
  return ret;
#undef REGEX_CALL
#undef REGEX_FAIL
#undef REGEX_SUCCEED
#undef F
}

// The subject as code points, with the byte offset of each.
struct Subject {
  std::u32string cps;
  std::vector<size_t> offsets;  // empty when every character is one byte
  size_t bytes = 0;

  explicit Subject(std::string_view s) : bytes(s.size()) {
    cps.reserve(s.size());
    bool ascii = true;
    for (unsigned char ch : s) ascii = ascii && ch < 0x80;
    if (ascii) {
      for (unsigned char ch : s) cps.push_back(ch);
      return;
    }
    offsets.reserve(s.size() + 1);
    size_t i = 0;
    while (i < s.size()) {
      offsets.push_back(i);
      auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
      unsigned char c0 = b(i);
      size_t n = c0 < 0x80 ? 1 : (c0 >> 5) == 0x6 ? 2 : (c0 >> 4) == 0xE ? 3 : (c0 >> 3) == 0x1E ? 4 : 0;
      bool ok = n > 0 && i + n <= s.size();
      char32_t cp = n == 1 ? c0 : n == 2 ? (c0 & 0x1F) : n == 3 ? (c0 & 0x0F) : (c0 & 0x07);
      for (size_t k = 1; ok && k < n; ++k) {
        ok = (b(i + k) & 0xC0) == 0x80;
        cp = (cp << 6) | (b(i + k) & 0x3F);
      }
      if (ok) {
        static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = cp >= kMin[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
      }
      if (!ok) throw core::value_error("subject is not valid UTF-8 (byte offset " + std::to_string(i) + ")");
      cps.push_back(cp);
      i += n;
    }
    offsets.push_back(s.size());
  }
  size_t byte(long cp) const { return offsets.empty() ? static_cast<size_t>(cp) : offsets[static_cast<size_t>(cp)]; }
  // The character index of a byte offset (the next character start when it falls inside one).
  long index(size_t byte_offset) const {
    if (offsets.empty()) return static_cast<long>(std::min(byte_offset, bytes));
    return static_cast<long>(std::lower_bound(offsets.begin(), offsets.end(), byte_offset) - offsets.begin());
  }
};

}  // namespace

struct Regex::Impl {
  Program prog;

  Match result(const Matcher& m, const Subject& subj, std::string_view s) const {
    Match out;
    out.subject = s;
    out.spans.assign(static_cast<size_t>(2 * (prog.ngroups + 1)), -1);
    out.spans[0] = static_cast<long>(subj.byte(m.match_start()));
    out.spans[1] = static_cast<long>(subj.byte(m.match_end()));
    for (int g = 0; g < prog.ngroups; ++g) {
      auto [a, b] = m.span(g);
      if (a < 0) continue;
      out.spans[static_cast<size_t>(2 * g + 2)] = static_cast<long>(subj.byte(a));
      out.spans[static_cast<size_t>(2 * g + 3)] = static_cast<long>(subj.byte(b));
    }
    return out;
  }

  // Python's scanning: each search starts where the last match ended; after
  // an empty match the next one may not be empty at the same place.
  template <typename F>
  void scan(std::string_view s, size_t limit, F&& on_match) const {
    Subject subj(s);
    Matcher m(prog, subj.cps);
    long pos = 0;
    size_t n = 0;
    while (limit == 0 || n < limit) {
      if (!m.search(pos)) break;
      on_match(result(m, subj, s));
      ++n;
      m.must_advance = m.match_end() == m.match_start();
      pos = m.match_end();
    }
  }
};

Regex::Regex(std::string_view pattern, int flags) : impl_(std::make_unique<Impl>()) {
  Parser parser(pattern, flags);
  Seq seq = parser.parse();
  int all = parser.flags() | flags;
  if (!(all & ASCII)) all |= kUnicode;
  Program& prog = impl_->prog;
  prog.ngroups = parser.groups() - 1;
  prog.names = parser.names();
  Compiler(prog, parser).compile(seq, all);
  prog.code.push_back({I::Success});
  // Search hints: an anchor at the start, or a literal every match starts with.
  size_t k = 0;
  while (k < prog.code.size() && prog.code[k].op == I::At) {
    if (k == 0 && (prog.code[k].a == kAtBeginning || prog.code[k].a == kAtBeginningString)) prog.anchored = true;
    ++k;
  }
  if (k < prog.code.size() && prog.code[k].op == I::Lit && prog.code[k].mode == 0) {
    prog.first_lit = true;
    prog.first_char = prog.code[k].a;
  }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

int Regex::groups() const { return impl_->prog.ngroups; }

int Regex::group_index(std::string_view name) const {
  for (const auto& [n, g] : impl_->prog.names)
    if (n == name) return g;
  return -1;
}

std::optional<Match> Regex::search(std::string_view s, size_t pos) const {
  if (pos > s.size()) return std::nullopt;
  Subject subj(s);
  Matcher m(impl_->prog, subj.cps);
  if (!m.search(subj.index(pos))) return std::nullopt;
  return impl_->result(m, subj, s);
}

std::optional<Match> Regex::match(std::string_view s, size_t pos) const {
  if (pos > s.size()) return std::nullopt;
  Subject subj(s);
  Matcher m(impl_->prog, subj.cps);
  if (!m.match_at(subj.index(pos))) return std::nullopt;
  return impl_->result(m, subj, s);
}

std::optional<Match> Regex::fullmatch(std::string_view s) const {
  Subject subj(s);
  Matcher m(impl_->prog, subj.cps);
  m.match_all = true;
  if (!m.match_at(0)) return std::nullopt;
  return impl_->result(m, subj, s);
}

std::vector<Match> Regex::finditer(std::string_view s) const {
  std::vector<Match> out;
  impl_->scan(s, 0, [&](const Match& m) { out.push_back(m); });
  return out;
}

std::vector<std::vector<std::string>> Regex::findall(std::string_view s) const {
  std::vector<std::vector<std::string>> out;
  int ng = impl_->prog.ngroups;
  impl_->scan(s, 0, [&](const Match& m) {
    std::vector<std::string> row;
    if (ng == 0) {
      row.emplace_back(m.group(0));
    } else {
      for (int g = 1; g <= ng; ++g) row.emplace_back(m.group(g));
    }
    out.push_back(std::move(row));
  });
  return out;
}

std::string Regex::sub(std::string_view repl_template, std::string_view s, size_t count) const {
  Template t(repl_template, impl_->prog.ngroups, [this](std::string_view name) { return group_index(name); });
  std::string out;
  size_t last = 0;
  impl_->scan(s, count, [&](const Match& m) {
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
  int ng = impl_->prog.ngroups;
  impl_->scan(s, maxsplit, [&](const Match& m) {
    out.emplace_back(std::string(s.substr(last, m.start() - last)));
    for (int g = 1; g <= ng; ++g) {
      if (m.matched(g))
        out.emplace_back(std::string(m.group(g)));
      else
        out.emplace_back(std::nullopt);
    }
    last = m.end();
  });
  out.emplace_back(std::string(s.substr(last)));
  return out;
}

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
        if (is_identifier(name)) {
          int idx = group_index ? group_index(u8(name)) : -1;
          if (idx < 0) throw Error(ErrKind::Index, "unknown group name " + py_repr(name));
          index = idx;
        } else {
          bool negative = false;
          std::string digits = py_int_digits(name, &negative);
          if (digits.empty() || (negative && digits != "0"))
            throw re_err("bad character in group name " + py_repr(name), src, after - name.size() - 1);
          if (digits.size() > 12) throw re_err("invalid group reference " + digits, src, after - name.size() - 1);
          index = std::stoll(digits);
        }
        add_group(index, after - name.size() - 1);
        continue;
      }
      if (e == U'0') {
        unsigned v = 0;
        for (int k = 0; k < 2 && i < n && is_oct_digit(src[i]); ++k) v = v * 8 + (src[i++] - U'0');
        append_utf8(literal, static_cast<char32_t>(v & 0xFF));
        continue;
      }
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
        case U'\\': literal.push_back('\\'); continue;
        default: break;
      }
      if (is_ascii_letter(e)) throw re_err("bad escape " + u8(src.substr(esc, 2)), src, esc);
      // Any other escaped character stays as it is, backslash included.
      literal.push_back('\\');
      append_utf8(literal, e);
    }
  } catch (const core::Error&) {
    if (trailing != std::u32string::npos && i >= trailing) throw re_err("bad escape (end of pattern)", src, trailing);
    throw;
  }
  flush();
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
  std::string key = std::to_string(flags);
  key.push_back('\0');
  key.append(pattern);
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(key);
  if (it != cache.end()) return *it->second;
  auto rx = std::make_unique<Regex>(pattern, flags);
  const Regex& ref = *rx;
  cache.emplace(std::move(key), std::move(rx));
  return ref;
}

}  // namespace core::regex
