// Internals of the regular expressions, shared by their stages as Python's
// re package shares them between _parser, _compiler and the C matcher:
// the parsed pattern (regex_parse.cpp), the program it compiles to
// (regex_compile.cpp), the backtracking matcher (regex_match.cpp) and the
// replacement templates (regex_template.cpp); regex.cpp holds the public
// Regex API. Not part of the public interface: include core/regex.hpp.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"

namespace core::regex::detail {

// Flag bits as in Python's re module, with the ones the public enum leaves out.
inline constexpr int kTemplate = 1, kLocale = 4, kUnicode = 32, kDebug = 128;
inline constexpr int kTypeFlags = ASCII | kLocale | kUnicode;
inline constexpr int kGlobalFlags = kDebug | kTemplate;
inline constexpr uint32_t kMaxRepeat = 0xFFFFFFFFu;  // "no upper bound", as in Python
inline constexpr long kMaxGroups = 1073741823;
// How deep groups may nest. The stages that walk the parsed tree recurse
// (the compiler, the width), so this also bounds their machine stack.
inline constexpr int kMaxNesting = 500;

// Helpers of the parsers (pattern and template), defined in regex_parse.cpp.
std::string py_repr(std::u32string_view s);  // repr() of a str, as Python writes it
std::string u8(std::u32string_view s);
// re.error(msg, source, pos): the message names the position, and line and
// column when the source has more than one line.
core::Error re_err(const std::string& msg, std::u32string_view source, size_t pos);
// str.isidentifier(), close enough for group names.
bool is_identifier(std::u32string_view s);
// int(s) for a decimal string, as canonical digits ("" when int() would fail);
// *negative is set for a minus sign.
std::string py_int_digits(std::u32string_view s, bool* negative);
// Compares canonical digit strings as numbers.
bool digits_less(const std::string& a, const std::string& b);

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_oct_digit(char32_t c) { return c >= U'0' && c <= U'7'; }
inline bool is_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
inline bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// ---------------------------------------------------------------------------
// Character tests.

enum Category : uint8_t { kDigit, kNotDigit, kSpace, kNotSpace, kWord, kNotWord };

inline bool ascii_word(char32_t c) { return c < 0x80 && (is_ascii_letter(c) || is_ascii_digit(c) || c == U'_'); }
inline bool ascii_space(char32_t c) { return c == 0x20 || (c >= 0x9 && c <= 0xD); }

inline bool in_category(Category cat, bool unicode, char32_t c) {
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

inline char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }
inline bool ascii_cased(char32_t c) { return c < 0x80 && is_ascii_letter(c); }
bool unicode_cased(char32_t c);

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

using Width = std::pair<uint64_t, uint64_t>;

// A parsed pattern: the sequence, the flags after inline flags, the group
// count (groups + 1, as Python counts), the named groups and each group's width.
struct Parsed {
  Seq seq;
  int flags = 0;
  int groups = 1;
  std::vector<std::pair<std::string, int>> names;
  std::vector<std::optional<Width>> groupwidths;
};
// Parses a pattern with Python 3.11's re._parser rules; raises re.error's messages.
Parsed parse(std::string_view pattern, int flags);
// The (min, max) width of a sequence, as Python's getwidth().
Width width(const Seq& s, const std::vector<std::optional<Width>>& groupwidths);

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
// Compiles a parsed pattern into prog (code, classes, search hints).
void compile(Program& prog, const Parsed& parsed, int flags);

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
  int lastmark = -1;
  long ptr = 0;
  long count = 0;
  long saved = -1;  // a repeat's previous last position, or the repeat of a tail
  int rep = -1;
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
    start_ = pos;
    reset();
    sptr_ = pos;
    return run(0, true);
  }

  // Python's search from pos; the match starts at match_start().
  bool search(long pos) {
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
  // Backtracking steps of the attempt at one start position. Past the limit
  // (ten million, and more on a long subject, where one linear attempt, as
  // of (.)\1* over all of it, takes a step per character) the search gives
  // up with an error instead of running for hours on a runaway pattern.
  size_t calls_ = 0;
  size_t call_limit_ = 0;
  static constexpr size_t kCallLimit = 10000000;

  void reset() {
    calls_ = 0;
    call_limit_ = kCallLimit + 8 * static_cast<size_t>(end_ - start_);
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
    if (++calls_ > call_limit_)
      throw Error(ErrKind::Runtime, "regular expression matching failed: match limit exceeded");
    Frame f;
    f.pc = pc;
    f.toplevel = toplevel;
    frames_.push_back(f);
  }

  bool run(int pc0, bool toplevel0);
};
}  // namespace core::regex::detail
