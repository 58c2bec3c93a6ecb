// Internals of the regular expressions, shared by their stages as Python's
// re package shares them between _parser, _compiler and the C matcher:
// the parsed pattern (regex_parse.cpp), the program it compiles to
// (regex_compile.cpp), the backtracking matcher (regex_match.cpp) and the
// replacement templates (regex_template.cpp); regex.cpp holds the public
// Regex API. Not part of the public interface: include core/regex.hpp.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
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
  int y = 0;  // repeats of one character: the tail's first instruction after its marks
};

// A class: the characters in ranges (sorted, disjoint), the categories, and
// the ranges that also match through their capitals (RANGE_UNI_IGNORE).
struct CharClass {
  bool negated = false;
  bool unicode = true;  // the categories' kind
  std::vector<std::pair<char32_t, char32_t>> ranges;
  std::vector<Category> cats;
  std::vector<std::pair<char32_t, char32_t>> upper_ranges;

  uint64_t ascii[2] = {0, 0};  // contains() of the ASCII characters, filled in by the compiler
  bool ascii_only = false;     // contains no other character

  [[gnu::always_inline]] bool contains(char32_t c) const {
    if (c < 0x80) return (ascii[c >> 6] >> (c & 63)) & 1;
    return contains_slow(c);
  }
  [[gnu::noinline]] bool contains_slow(char32_t c) const {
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
  // How a search finds the positions worth an attempt, chosen when the
  // pattern is compiled (as Python's _compile_info and PCRE2's start-up
  // optimisations do):
  // - anchored: the pattern starts with \A or ^ (not MULTILINE): one attempt;
  // - line_start: it starts with ^ under MULTILINE: the text's start and the
  //   places after a line feed;
  // - prefix: the UTF-8 text every match starts with, found by substring search;
  // - first_bytes/first_items: otherwise the first character of every match
  //   is one of first_items; first_bytes tells which UTF-8 lead bytes can
  //   start such a character, first_blocks which blocks of 64 characters of
  //   the BMP (cp >> 6: for three-byte characters, lead and second byte) hold
  //   one, first_odd which bytes can be one as a byte that begins no
  //   well-formed character; so the scan skips the others without decoding;
  // - lead: the one-character items of the first characters of every match,
  //   as far as they are fixed, checked at a candidate position before an attempt;
  // - required: a text every match contains: where it does not occur from
  //   the search position on, there is no match and nothing is scanned.
  bool anchored = false;
  bool line_start = false;
  std::string prefix;
  bool use_first = false;
  bool first_bytes[256] = {};
  bool first_blocks[1024] = {};
  bool first_odd[256] = {};
  std::vector<Inst> first_items;
  std::vector<Inst> lead;
  std::string required;
  // Repeats of one character (greedy or lazy) whose tail does not start with
  // one character item: tail_first[pc] >= 0 indexes tail_items, the items
  // that the first character of every match of the tail is one of, so that
  // the tail is not tried where it cannot start.
  std::vector<int> tail_first;
  std::vector<std::vector<Inst>> tail_items;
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
  Frame(int pc_, bool toplevel_) : pc(pc_), toplevel(toplevel_) {}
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

// UTF-8 decoding for the matcher, which works on the subject's bytes: the
// character at byte i of s (n bytes) and its length. A byte that starts no
// well-formed sequence reads as one character of its own (U+DC80..U+DCFF,
// as Python's surrogateescape reads it), so every input has a meaning.
inline char32_t utf8_at(const unsigned char* s, long i, long n, int* len) {
  unsigned char c0 = s[i];
  if (c0 < 0x80) {
    *len = 1;
    return c0;
  }
  auto cont = [&](long k) { return k < n && (s[k] & 0xC0) == 0x80; };
  if (c0 >= 0xC2 && c0 <= 0xDF && cont(i + 1)) {
    *len = 2;
    return (char32_t(c0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
  }
  if (c0 >= 0xE0 && c0 <= 0xEF && cont(i + 1) && cont(i + 2)) {
    char32_t cp = (char32_t(c0 & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
    if (cp >= 0x800 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      *len = 3;
      return cp;
    }
  } else if (c0 >= 0xF0 && c0 <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    char32_t cp = (char32_t(c0 & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) | (char32_t(s[i + 2] & 0x3F) << 6) |
                  (s[i + 3] & 0x3F);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      *len = 4;
      return cp;
    }
  }
  *len = 1;
  return 0xDC00 + c0;
}

// The start of the character that ends at byte i (i > 0), consistent with utf8_at.
inline long utf8_prev(const unsigned char* s, long i, long n) {
  long j = i - 1;
  if (s[j] < 0x80) return j;
  long k = j;
  while (k > i - 4 && k > 0 && (s[k] & 0xC0) == 0x80) --k;
  int len = 0;
  if (k < j) {
    utf8_at(s, k, n, &len);
    if (k + len == i) return k;
  }
  return j;
}

// The matcher's working storage. A thread keeps the storage of finished
// matchers for the next ones (a matcher started while another runs, from a
// sub() callback, takes storage of its own), so that matching a short text
// costs no allocation.
struct Scratch {
  std::vector<long> marks;
  std::vector<Frame> frames;
  std::vector<long> markstack;
  std::vector<Rep> reps;
};

inline std::vector<Scratch>& scratch_pool() {
  thread_local std::vector<Scratch> pool;
  return pool;
}

class Matcher {
 public:
  Matcher(const Program& prog, std::string_view s)
      : P(prog), s_(reinterpret_cast<const unsigned char*>(s.data())), end_(static_cast<long>(s.size())) {
    std::vector<Scratch>& pool = scratch_pool();
    if (!pool.empty()) {
      Scratch& sc = pool.back();
      marks_.swap(sc.marks);
      frames_.swap(sc.frames);
      markstack_.swap(sc.markstack);
      reps_.swap(sc.reps);
      pool.pop_back();
    }
    marks_.assign(static_cast<size_t>(2 * P.ngroups), -1);
  }
  ~Matcher() {
    std::vector<Scratch>& pool = scratch_pool();
    if (pool.size() >= 8 || frames_.capacity() > 4096) return;  // big storage goes back to the heap
    pool.emplace_back();
    Scratch& sc = pool.back();
    marks_.swap(sc.marks);
    frames_.swap(sc.frames);
    markstack_.swap(sc.markstack);
    reps_.swap(sc.reps);
  }
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  bool match_all = false;
  bool must_advance = false;

  // Python's match() at byte pos (fullmatch with match_all).
  bool match_at(long pos) {
    if (!required_from(pos)) return false;
    start_ = pos;
    reset();
    sptr_ = pos;
    return run(0, true);
  }

  // Python's search from byte pos; the match starts at match_start().
  bool search(long pos);

  long match_start() const { return start_; }
  long match_end() const { return sptr_; }
  // Group g's span in bytes, or -1s.
  std::pair<long, long> span(int g) const {
    size_t j = static_cast<size_t>(2 * g);
    if (static_cast<int>(j) + 1 <= lastmark_ && marks_[j] >= 0 && marks_[j + 1] >= 0) return {marks_[j], marks_[j + 1]};
    return {-1, -1};
  }

 private:
  const Program& P;
  const unsigned char* s_;
  long end_;
  long start_ = 0;
  long sptr_ = 0;
  std::vector<long> marks_;
  int lastmark_ = -1;
  int repeat_ = -1;
  std::vector<Frame> frames_;
  std::vector<long> markstack_;
  size_t ms_top_ = 0;
  std::vector<Rep> reps_;
  // Where the required text was last found (-1: not looked for yet; end_ + 1:
  // not there), so that a scan looks for it once per occurrence.
  long required_at_ = -1;
  // Backtracking steps of the attempt at one start position. Past the limit
  // (a hundred million, about a second or two of backtracking, where Python's
  // re too runs for seconds; more on a long subject, where one linear
  // attempt, as of (.)\1* over all of it, takes a step per character) the
  // search gives up with an error instead of running for hours on a runaway
  // pattern.
  size_t calls_ = 0;
  size_t call_limit_ = 0;
#ifndef CORE_REGEX_STEP_LIMIT
#define CORE_REGEX_STEP_LIMIT 100000000  // the fuzz build's is smaller: its steps are slow
#endif
  static constexpr size_t kCallLimit = CORE_REGEX_STEP_LIMIT;

  void reset() {
    calls_ = 0;
    call_limit_ = kCallLimit + 8 * static_cast<size_t>(end_ - start_);
    lastmark_ = -1;
    repeat_ = -1;
    frames_.clear();
    ms_top_ = 0;
    reps_.clear();
  }

  // Whether the required text occurs at or after pos.
  bool required_from(long pos) {
    if (P.required.empty()) return true;
    if (required_at_ >= pos) return required_at_ <= end_;
    if (required_at_ > end_) return false;
    size_t at = std::string_view(reinterpret_cast<const char*>(s_), static_cast<size_t>(end_))
                    .find(P.required, static_cast<size_t>(pos));
    required_at_ = at == std::string_view::npos ? end_ + 1 : static_cast<long>(at);
    return required_at_ <= end_;
  }

  char32_t cp(long i, int* len) const { return utf8_at(s_, i, end_, len); }
  char32_t cp(long i) const {
    int len;
    return utf8_at(s_, i, end_, &len);
  }
  long prev(long i) const { return utf8_prev(s_, i, end_); }
  // The start of the character n characters before ptr, or -1 when the text starts sooner.
  long back(long ptr, uint32_t n) const {
    for (uint32_t k = 0; k < n; ++k) {
      if (ptr <= 0) return -1;
      ptr = prev(ptr);
    }
    return ptr;
  }
  long next(long i) const {
    int len;
    utf8_at(s_, i, end_, &len);
    return i + len;
  }

  // The saved marks: markstack_ holds ms_top_ of them (the vector's size is its room).
  void mark_push(int lastmark) {
    if (lastmark < 0) return;
    size_t n = static_cast<size_t>(lastmark) + 1;
    if (ms_top_ + n > markstack_.size()) markstack_.resize(std::max(2 * markstack_.size(), ms_top_ + n + 64));
    std::memcpy(markstack_.data() + ms_top_, marks_.data(), n * sizeof(long));
    ms_top_ += n;
  }
  void mark_pop_keep(int lastmark) {
    if (lastmark < 0) return;
    size_t n = static_cast<size_t>(lastmark) + 1;
    std::memcpy(marks_.data(), markstack_.data() + ms_top_ - n, n * sizeof(long));
  }
  void mark_pop_discard(int lastmark) {
    if (lastmark >= 0) ms_top_ -= static_cast<size_t>(lastmark) + 1;
  }
  void mark_pop(int lastmark) {
    mark_pop_keep(lastmark);
    mark_pop_discard(lastmark);
  }

  static char32_t fold(uint8_t mode, char32_t c) {
    return mode == 0 ? c : mode == 1 ? ascii_lower(c) : core::text::lower_first(c);
  }

  bool at(long ptr, uint32_t code) const {
    auto word = [&](long k, bool unicode) {
      char32_t c = cp(k);
      return unicode ? core::text::is_word(c) : ascii_word(c);
    };
    switch (code) {
      case kAtBeginning:
      case kAtBeginningString: return ptr == 0;
      case kAtBeginningLine: return ptr == 0 || s_[ptr - 1] == '\n';
      case kAtEnd: return ptr == end_ || (ptr + 1 == end_ && s_[ptr] == '\n');
      case kAtEndLine: return ptr == end_ || s_[ptr] == '\n';
      case kAtEndString: return ptr == end_;
      case kAtBoundary:
      case kAtNonBoundary:
      case kAtUniBoundary:
      case kAtUniNonBoundary: {
        if (end_ == 0) return false;
        bool unicode = code == kAtUniBoundary || code == kAtUniNonBoundary;
        bool that = ptr > 0 && word(prev(ptr), unicode);
        bool here = ptr < end_ && word(ptr, unicode);
        return (code == kAtBoundary || code == kAtUniBoundary) ? here != that : here == that;
      }
      default: return false;
    }
  }

 public:
  // Whether the one-character item in matches c.
  static bool unit(const Program& P, const Inst& in, char32_t c) {
    switch (in.op) {
      case I::Lit: return fold(in.mode, c) == in.a;
      case I::NotLit: return fold(in.mode, c) != in.a;
      case I::Any: return c != U'\n';
      case I::AnyAll: return true;
      case I::In: return P.classes[in.a].contains(fold(in.mode, c));
      default: return false;
    }
  }

 private:
  bool unit(const Inst& in, char32_t c) const { return unit(P, in, c); }

  static bool is_char_item(I op) {
    return op == I::Lit || op == I::NotLit || op == I::Any || op == I::AnyAll || op == I::In;
  }

  // Whether the tail of the repeat at pc may match from ptr (see Program::tail_first).
  bool tail_may_start(int pc, long ptr) const {
    const size_t at = static_cast<size_t>(pc);
    if (at >= P.tail_first.size() || P.tail_first[at] < 0) return true;
    if (ptr >= end_) return false;
    long after = 0;
    for (const Inst& item : P.tail_items[static_cast<size_t>(P.tail_first[at])])
      if (unit_at(item, ptr, &after)) return true;
    return false;
  }

  // Whether the one-character item matches at ptr (< end_); *next is the byte after it.
  [[gnu::always_inline]] bool unit_at(const Inst& in, long ptr, long* after) const {
    unsigned char b = s_[ptr];
    if (b < 0x80) {
      *after = ptr + 1;
      switch (in.op) {
        case I::Lit: return fold(in.mode, b) == in.a;
        case I::Any: return b != '\n';
        case I::AnyAll: return true;
        case I::In: return P.classes[in.a].contains(fold(in.mode, b));
        default: return unit(in, b);
      }
    }
    // Items that match ASCII characters only fail here without decoding
    // (*after matters only on success).
    if ((in.op == I::Lit && in.mode != 2 && in.a < 0x80) ||
        (in.op == I::In && in.mode == 0 && P.classes[in.a].ascii_only))
      return false;
    int len;
    char32_t c = cp(ptr, &len);
    *after = ptr + len;
    return unit(in, c);
  }

  // A greedy run of the one-character item at item_pc from ptr, of at most
  // maxcount characters: returns the byte after it; *floor is the byte after
  // its first mincount characters, or -1 when the run is shorter.
  long count(int item_pc, long ptr, uint32_t mincount, uint32_t maxcount, long* floor) const {
    const Inst& in = P.code[static_cast<size_t>(item_pc)];
    if (in.op != I::In || in.mode != 0) return count_other(in, ptr, mincount, maxcount, floor);
    // A class without folding, the most common run: ASCII characters straight from its table.
    const CharClass& cls = P.classes[in.a];
    const uint64_t most = maxcount == kMaxRepeat ? UINT64_MAX : maxcount;
    *floor = mincount == 0 ? ptr : -1;
    uint64_t n = 0;
    long k = ptr;
    while (n < most && k < end_) {
      const unsigned char b = s_[k];
      if (b < 0x80) {
        if (!((cls.ascii[b >> 6] >> (b & 63)) & 1)) break;
        ++k;
      } else {
        int len;
        if (!cls.contains_slow(cp(k, &len))) break;
        k += len;
      }
      if (++n == mincount) *floor = k;
    }
    return k;
  }
  long count_other(const Inst& in, long ptr, uint32_t mincount, uint32_t maxcount, long* floor) const;

  void push_frame(int pc, bool toplevel) {
    if (++calls_ > call_limit_)
      throw Error(ErrKind::Runtime, "regular expression matching failed: match limit exceeded");
    frames_.emplace_back(pc, toplevel);
  }

  bool run(int pc0, bool toplevel0);
};
}  // namespace core::regex::detail
