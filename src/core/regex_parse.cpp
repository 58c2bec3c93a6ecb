// Regular expressions, the parser: reads a pattern in Python 3.11's syntax
// into the tree that re._parser builds (alternatives with their common
// prefix taken out, single-character alternatives as one class, groups,
// repeats, lookarounds, conditionals, inline flags), with re.error's
// messages and positions, and the width of a subpattern (getwidth()).
#include <algorithm>

#include "core/regex_internal.hpp"

namespace core::regex::detail {

// repr() of a str, as Python writes it.
std::string py_repr(std::u32string_view s) { return core::text::repr(core::text::to_utf8(s)); }

// Converts UTF-32 text to UTF-8 for messages and group names.
std::string u8(std::u32string_view s) { return core::text::to_utf8(s); }

// re.error(msg, source, pos): the message names the position, and line and
// column when the source has more than one line.
core::Error re_err(const std::string& msg, std::u32string_view source, size_t pos) {
  // The column is counted from 1 after the last line feed before pos. For "ab\ncd" with pos 4, the
  // line is 2, last_nl is 2 and the column is 2.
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

// str.isidentifier(), close enough for group names: a letter or "_" first,
// then word characters.
bool is_identifier(std::u32string_view s) {
  // An empty name is never an identifier.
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
  // Surrounding whitespace is dropped, then one optional sign is read.
  size_t b = 0, e = s.size();
  while (b < e && core::text::is_space(s[b])) ++b;
  while (e > b && core::text::is_space(s[e - 1])) --e;
  if (b < e && (s[b] == U'+' || s[b] == U'-')) {
    *negative = s[b] == U'-';
    ++b;
  }
  // A blank string, or a sign alone, is not a number.
  if (b == e) return "";
  std::string digits;
  bool prev_digit = false;
  // Digits may be split by single underscores, as int() allows: "1_000" gives "1000", while "_1",
  // "1_" and "1__0" give "".
  for (size_t k = b; k < e; ++k) {
    char32_t c = s[k];
    int d = core::text::decimal_value(c);
    if (d >= 0) {
      // decimal_value may also accept decimal digits outside ASCII; each is stored as its ASCII
      // digit.
      digits.push_back(static_cast<char>('0' + d));
      prev_digit = true;
    } else if (c == U'_' && prev_digit && k + 1 < e && core::text::decimal_value(s[k + 1]) >= 0) {
      prev_digit = false;
    } else {
      return "";
    }
  }
  // Leading zeros are removed, and an all-zero string gives "0": "007" becomes "7".
  size_t nz = digits.find_first_not_of('0');
  return nz == std::string::npos ? "0" : digits.substr(nz);
}

// Compares canonical digit strings as numbers.
bool digits_less(const std::string& a, const std::string& b) {
  // With canonical digits, a longer string is the larger number, and strings of equal length
  // compare as text: "99" < "100".
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

namespace {

// Python's parser compares the leading items of alternatives by value; for
// items that hold a subpattern the comparison is by identity, never equal.
bool same_leaf(const Node& a, const Node& b) {
  // Items of different kinds are never the same.
  if (a.op != b.op) return false;
  switch (a.op) {
    case Op::Literal:
    case Op::NotLiteral:
    case Op::At:
    case Op::GroupRef: return a.value == b.value;
    case Op::Any: return true;
    // The sets compare item by item, so the same items in a different order count as different.
    case Op::In: return a.set == b.set;
    default: return false;
  }
}

// Saturating width arithmetic; anything from kMaxRepeat on reads as "unbounded".
constexpr uint64_t kWidthCap = uint64_t(1) << 40;
// Both operands stay at or below 2^40, so the sum cannot overflow before it is capped.
uint64_t wadd(uint64_t a, uint64_t b) { return std::min(a + b, kWidthCap); }
// Checking a > cap / b first keeps a * b from overflowing: a = 2^30 and b = 2^20 give cap / b =
// 2^20 < a, so the result is the cap.
uint64_t wmul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kWidthCap / b ? kWidthCap : std::min(a * b, kWidthCap);
}
// ---------------------------------------------------------------------------
// Parser: Python 3.11's re._parser, with its error messages and positions.

class Parser {
 public:
  // The first token is read at once, so next_ always holds the token after the last one consumed.
  Parser(std::string_view pattern, int flags) : p_(core::text::to_u32(pattern)), flags_(flags) { advance(); }

  // The flags are settled after the whole pattern is read, because global inline flags add to
  // flags_ during parsing. A token left over can only be a ")" that no group opened. Numeric
  // references in conditionals may point forward, so they are checked here against the final group
  // count.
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

  Width width(const Seq& s) const { return detail::width(s, groupwidths_); }
  const std::vector<std::optional<Width>>& groupwidths() const { return groupwidths_; }

 private:
  std::u32string p_;
  int flags_;
  size_t index_ = 0;
  std::u32string next_;  // the next token: one character or a backslash pair; empty at the end
  // Starts with the entry for group 0, so its size is the group count plus one. An entry is
  // nullopt while its group is open and gets the group's width when it closes.
  std::vector<std::optional<Width>> groupwidths_{Width{0, 0}};
  // groupdict_ maps names to numbers for lookups while parsing; names_ holds the same pairs in
  // UTF-8 for the result.
  std::vector<std::pair<std::u32string, int>> groupdict_;
  std::vector<std::pair<std::string, int>> names_;
  // Set while a lookbehind is being parsed, to the group count at the start of the outermost one.
  // Groups numbered from that value up were opened inside it.
  std::optional<int> lookbehindgroups_;
  int depth_ = 0;  // groups open at this point
  // The numbers of groups used as conditions in (?(n)...), each with the pattern position of its
  // text, checked once parsing ends.
  std::vector<std::pair<int, size_t>> grouprefpos_;

  // --- the tokenizer
  void advance() {
    // A backslash and the character after it form one two-character token. A backslash at the end
    // of the pattern is reported at its own position.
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
  // Only single-character tokens compare equal, so an escaped "\|" is never taken for "|".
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
  // Takes up to n single-character tokens that satisfy pred, and stops at the first escape or
  // other character.
  std::u32string getwhile(int n, bool (*pred)(char32_t)) {
    std::u32string r;
    for (int k = 0; k < n; ++k) {
      if (next_.size() != 1 || !pred(next_[0])) break;
      r += next_;
      advance();
    }
    return r;
  }
  // Reads tokens up to term and consumes it. If the pattern ends first, the message is "missing"
  // plus the name when nothing was read, or "unterminated name" pointing back over what was read.
  // A terminator straight away reports the missing name at the terminator itself.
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
  // index_ is past the lookahead token, so this is the position where that token begins.
  size_t tell() const { return index_ - next_.size(); }
  void seek(size_t index) {
    index_ = index;
    advance();
  }
  // The offset counts back from the lookahead token to the place the message points at.
  core::Error error(const std::string& msg, size_t offset = 0) const { return re_err(msg, p_, tell() - offset); }
  void checkgroupname(const std::u32string& name, size_t offset) const {
    if (!is_identifier(name)) throw error("bad character in group name " + py_repr(name), name.size() + offset);
  }

  // --- groups
  int opengroup(const std::optional<std::u32string>& name) {
    // The new group's number is the current count. Its width is left empty to mark it open. The
    // limit and redefinition errors have no position here; parse_group throws them again with one.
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
  // True only for a group that has already closed.
  bool checkgroup(int gid) const { return gid < groups() && groupwidths_[gid].has_value(); }
  // Inside a lookbehind, references to open groups, and to groups opened within that lookbehind,
  // are refused.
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
  // The control characters of C's escapes. \b reaches this only inside a class, since escape()
  // takes \b as a word boundary before calling it.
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
    // Always throws: a missing "{", a missing name, or the refusal.
    if (!match(U'{')) throw error("missing {");
    std::u32string name = getuntil(U'}', "character name");
    throw error("named character escapes are not supported: \\N{" + u8(name) + "}", name.size() + 4);
  }

  // One escape inside a class: a literal or a category.
  Node class_escape(std::u32string escape) {
    // Inside a class, any octal digit starts an octal escape of up to three digits, never a group
    // reference. A value above 0o377 is an error: "\477" is 319.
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
    // Other single characters that are neither letters nor digits stand for themselves. Escaped
    // letters, 8 and 9 are errors.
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
    // "\0" takes up to two more octal digits and is always a character. Its largest value, "\077",
    // is below 0o377, so no range check is needed.
    if (c == U'0') {
      escape += getwhile(2, is_oct_digit);
      v = 0;
      for (size_t k = 1; k < escape.size(); ++k) v = v * 8 + (escape[k] - U'0');
      return literal(v);
    }
    // Three octal digits, the first two read here, make a character: "\101" is 65. Otherwise the
    // one or two digits form a group number. "\18" is therefore group 18, because 8 is not an
    // octal digit.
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
      // groups() counts group 0 as well, so any number below it names a group already opened,
      // which must also be closed.
      if (group < groups()) {
        if (!checkgroup(group)) throw error("cannot refer to an open group", escape.size());
        checklookbehindgroup(group);
        Node n;
        n.op = Op::GroupRef;
        n.value = static_cast<char32_t>(group);
        return n;
      }
      // The offset points at the digits, just after the backslash.
      throw error("invalid group reference " + std::to_string(group), escape.size() - 1);
    }
    // An escaped character that is neither a letter nor a digit is itself: "\." is ".".
    if (escape.size() == 2 && !is_ascii_letter(c)) return literal(c);
    throw error("bad escape " + u8(escape), escape.size());
  }

  // --- structure
  Seq parse_sub(bool verbose, int nested) {
    // Reads alternatives separated by "|". Only the first sequence at the top level may hold
    // global flags. At the top level, verbose is read again from flags_ after each "|", so a (?x)
    // met in an earlier alternative applies to the later ones.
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
    // If each alternative is a single literal or a class that is not negated, all of them merge
    // into one class: "b|c" becomes [bc]. A Negate item can only come first, so set[0] is the only
    // place checked for it.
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

  // Removes duplicates and keeps the first of each, in order.
  static std::vector<SetItem> uniq(const std::vector<SetItem>& items) {
    std::vector<SetItem> out;
    for (const SetItem& x : items)
      if (std::find(out.begin(), out.end(), x) == out.end()) out.push_back(x);
    return out;
  }

  static bool is_repeat(const Node& n) {
    return n.op == Op::MaxRepeat || n.op == Op::MinRepeat || n.op == Op::PossRepeat;
  }

  // here is the position of "[". A "]" right after "[" or "[^" is a literal, because the set is
  // still empty. A "-" just before "]" is a literal too: "[a-]" holds "a" and "-".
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
        // Both ends of a range have to be single characters in order; "[\d-z]" and "[z-a]" are
        // errors.
        if (code1.op != Op::Literal || code2.op != Op::Literal) throw error(msg, t.size() + 1 + that.size());
        if (code2.value < code1.value) throw error(msg, t.size() + 1 + that.size());
        set.push_back({SetItem::Range, code1.value, code2.value});
      } else {
        set.push_back(code1.op == Op::In ? code1.set[0] : SetItem{SetItem::Lit, code1.value, 0});
      }
    }
    set = uniq(set);
    Node n;
    // A class of one literal turns into that literal: [a] becomes a, and [^a] becomes NotLiteral.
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
    // "{" without valid bounds, or "{}", is a literal "{". After a failed bounds read, the
    // tokenizer goes back to just after it. A missing lower bound means 0 and a missing upper
    // bound means unbounded: "{,3}" is 0..3 and "{2,}" is at least 2. "{3}" sets both bounds to 3.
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
      // Leading zeros are removed, then numbers of 4294967295 or more are refused.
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
    // A repeat needs an item before it that is not an anchor. The offset points back at the
    // quantifier's first character.
    if (sub.empty() || sub.back().op == Op::At) throw error("nothing to repeat", tell() - here + width);
    if (is_repeat(sub.back())) throw error("multiple repeat", tell() - here + width);
    Node item = std::move(sub.back());
    sub.pop_back();
    Seq body;
    // A flagless non-capturing group is repeated through its contents directly.
    if (item.op == Op::Subpattern && item.group == 0 && !item.add_flags && !item.del_flags)
      body = std::move(item.subs[0]);
    else
      body.push_back(std::move(item));
    Node n;
    // A "?" after the quantifier makes the repeat lazy; a "+" makes it possessive.
    n.op = match(U'?') ? Op::MinRepeat : match(U'+') ? Op::PossRepeat : Op::MaxRepeat;
    n.min = min;
    n.max = max;
    n.subs.push_back(std::move(body));
    sub.push_back(std::move(n));
  }

  // (?aiLmsux-imsx:...) or (?aiLmsux): the flags after "(?" and the first flag
  // character; nullopt for global flags.
  std::optional<std::pair<int, int>> parse_flags(char32_t ch) {
    // Characters that are not flags map to 0.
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
    // Flags to turn on are read up to ")", "-" or ":". Only one of a, u and L may appear, so "au"
    // is refused.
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
    // "(?flags)" alone sets global flags and returns nullopt to the caller.
    if (t == U")") {
      flags_ |= add;
      return std::nullopt;
    }
    // A scoped group cannot turn on a global flag.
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
        // The type flags a, u and L cannot be turned off.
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
    // The same flag both on and off, as in "(?i-i:x)", is refused.
    if (add & del) throw error("bad inline flags: flag turned on and off", 1);
    return std::make_pair(add, del);
  }

  // After "(": a group, an extension, or a comment (false: nothing added).
  void parse_group(Seq& sub, bool& verbose, int nested, bool first) {
    // Python's recursive parser runs out of its recursion limit at about 500
    // nested groups; so does this one, before the machine stack could.
    if (++depth_ > kMaxNesting) throw core::Error(ErrKind::Recursion, "maximum recursion depth exceeded");
    // depth_ goes back down on every return and every throw from this function.
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    // start is the position of "(", used by the unterminated-group messages.
    size_t start = tell() - 1;
    bool capture = true, atomic = false;
    std::optional<std::u32string> name;
    int add_flags = 0, del_flags = 0;
    if (match(U'?')) {
      std::u32string t = get();
      if (t.empty()) throw error("unexpected end of pattern");
      char32_t ch = t.size() == 1 ? t[0] : 0;
      // "(?P<name>...)" names a capturing group; "(?P=name)" refers to a closed group and adds a
      // back-reference node.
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
        // An escaped ")" is a two-character token, so it does not end the comment.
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
          // In nested lookbehinds the outermost start is kept; only the lookbehind that set the
          // value clears it.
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
        // The condition is a group name or a number in int() syntax. "-0" reads as 0 and gets "bad
        // group number"; other negative numbers are bad characters. A number may refer to a group
        // defined later, so each is recorded once with the position of its text and checked in
        // parse().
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
        // The branches are read with parse_seq, so "|" separates yes from no instead of starting
        // alternatives. A third branch is an error.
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
        // Global flags are allowed only at the very start of the pattern. After them, verbose is
        // read again, so (?x) applies to the rest of the pattern.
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
    // The group is numbered before its body, so it comes before the groups inside it. An error
    // from opengroup is thrown again, pointing at the name.
    int group = 0;
    if (capture) {
      try {
        group = opengroup(name);
      } catch (const core::Error& e) {
        throw error(e.what(), name ? name->size() + 1 : 0);
      }
    }
    // The body is verbose when verbose is on here or turned on by the group's flags, unless the
    // group turns it off.
    bool sub_verbose = (verbose || (add_flags & VERBOSE)) && !(del_flags & VERBOSE);
    Seq p = parse_sub(sub_verbose, nested + 1);
    if (!match(U')')) throw error("missing ), unterminated subpattern", tell() - start);
    // The width is set only when the group closes; checkgroup tests for this.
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

  // Reads items up to the end, "|" or ")" and leaves that token unread. In verbose mode,
  // whitespace and "#" comments up to a line feed are skipped. Escaped whitespace is a
  // two-character token, so it is kept.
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
    // Flagless non-capturing groups are replaced by their contents.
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

}  // namespace

// Gives the least and most characters a sequence can match. A branch takes the minimum and maximum
// over its alternatives, a repeat multiplies its body's width by its bounds, and a back-reference
// adds the width recorded for its group. Anchors and lookarounds add nothing. For example,
// "a{2,3}b?" gives (2, 4).
Width width(const Seq& s, const std::vector<std::optional<Width>>& groupwidths) {
  uint64_t lo = 0, hi = 0;
  for (const Node& n : s) {
    switch (n.op) {
      case Op::Branch: {
        // i starts at the top so that the first alternative's minimum replaces it.
        uint64_t i = kMaxRepeat - 1, j = 0;
        for (const Seq& alt : n.subs) {
          Width w = width(alt, groupwidths);
          i = std::min(i, w.first);
          j = std::max(j, w.second);
        }
        lo = wadd(lo, i);
        hi = wadd(hi, j);
        break;
      }
      case Op::Atomic:
      case Op::Subpattern: {
        Width w = width(n.subs[0], groupwidths);
        lo = wadd(lo, w.first);
        hi = wadd(hi, w.second);
        break;
      }
      case Op::MaxRepeat:
      case Op::MinRepeat:
      case Op::PossRepeat: {
        Width w = width(n.subs[0], groupwidths);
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
        const Width& w = *groupwidths[n.value];
        lo = wadd(lo, w.first);
        hi = wadd(hi, w.second);
        break;
      }
      case Op::GroupRefExists: {
        Width w = width(n.subs[0], groupwidths);
        uint64_t i = w.first, j = w.second;
        if (n.has_no) {
          Width v = width(n.subs[1], groupwidths);
          i = std::min(i, v.first);
          j = std::max(j, v.second);
        } else {
          // Without a no-branch, nothing may be matched when the group is unset, so the minimum is
          // 0.
          i = 0;
        }
        lo = wadd(lo, i);
        hi = wadd(hi, j);
        break;
      }
      default: break;
    }
  }
  // The minimum stays below kMaxRepeat, while a maximum at kMaxRepeat means unbounded.
  return {std::min<uint64_t>(lo, kMaxRepeat - 1), std::min<uint64_t>(hi, kMaxRepeat)};
}

// Parses the pattern and gathers the tree, the final flags, the group count (including group 0),
// the group names and the widths of the groups.
Parsed parse(std::string_view pattern, int flags) {
  Parser parser(pattern, flags);
  Parsed out;
  out.seq = parser.parse();
  out.flags = parser.flags();
  out.groups = parser.groups();
  out.names = parser.names();
  out.groupwidths = parser.groupwidths();
  return out;
}

}  // namespace core::regex::detail
