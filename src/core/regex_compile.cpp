// Regular expressions, the compiler: turns the parsed pattern into the
// matcher's program, as re._compiler does: case folding of literals and
// classes (with Python's case fixes), single-character repeats as
// REPEAT_ONE-style instructions, branches, marks, lookarounds, and the hints
// that let a search skip start positions.
#include <algorithm>
#include <bitset>
#include <iterator>
#include <mutex>

#include "core/regex_internal.hpp"

namespace core::regex::detail {

// Characters that match each other case-insensitively although their
// lower-case forms differ (Python's re._casefix), by lower-case form.
struct CaseFix {
  // The key that case_fix looks up by binary search, so kCaseFixes must stay sorted in ascending
  // order of this field.
  char32_t lower;
  // Up to two characters that match the key case-insensitively; a zero slot is unused, and both
  // readers, literal and build_class, skip it.
  char32_t other[2];
};
namespace {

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

// Binary search for the entry whose key equals lower exactly; returns null when the character has
// no extra case partners.
const CaseFix* case_fix(char32_t lower) {
  const CaseFix* end = std::end(kCaseFixes);
  const CaseFix* it =
      std::lower_bound(std::begin(kCaseFixes), end, lower, [](const CaseFix& f, char32_t v) { return f.lower < v; });
  return it != end && it->lower == lower ? it : nullptr;
}
// Appends an inclusive range without merging; both callers run normalize once all ranges are in.
void add_run(std::vector<std::pair<char32_t, char32_t>>& rs, char32_t lo, char32_t hi) { rs.emplace_back(lo, hi); }

// Sorts the inclusive ranges and merges those that overlap or touch. For example,
// {5,9},{1,3},{4,4} sorts to {1,3},{4,4},{5,9}; 4 <= 3+1 merges to {1,4}, then 5 <= 4+1 merges to
// {1,9}.
void normalize(std::vector<std::pair<char32_t, char32_t>>& rs) {
  std::sort(rs.begin(), rs.end());
  std::vector<std::pair<char32_t, char32_t>> out;
  for (const auto& r : rs) {
    if (!out.empty() && r.first <= out.back().second + 1)
      out.back().second = std::max(out.back().second, r.second);
    else
      out.push_back(r);
  }
  // Swapping puts the merged list into the caller's vector in place.
  rs.swap(out);
}

// Emits instructions into the program in one walk over the parsed tree. Forward targets are filled
// in by patching an instruction after its body has been emitted.
class Compiler {
 public:
  Compiler(Program& prog, const Parsed& parsed) : P(prog), parsed_(parsed) {}

  // Flags are passed down the recursion rather than stored, so an inline flag group changes only
  // its own body.
  void compile(const Seq& seq, int flags) {
    for (const Node& n : seq) node(n, flags);
  }

 private:
  Program& P;
  // Kept for the group widths that look-behind needs.
  const Parsed& parsed_;

  // Returns the new instruction's index so the caller can patch its x later.
  int emit(Inst in) {
    P.code.push_back(in);
    return static_cast<int>(P.code.size()) - 1;
  }
  // The index the next instruction will get; used as the target just past a body.
  int here() const { return static_cast<int>(P.code.size()); }

  // Applies a group's inline flags. Adding any type flag first clears the inherited type flags, so
  // the new one replaces them rather than joining them. Removed flags are masked last.
  static int combine(int flags, int add, int del) {
    if (add & kTypeFlags) flags &= ~kTypeFlags;
    return (flags | add) & ~del;
  }

  // Classes are stored once in the program and referenced by index from In instructions.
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
    // The folded form a set character is stored as: Unicode lowering, or ASCII lowering when the
    // pattern is not in Unicode mode.
    auto fixup = [&](char32_t c) { return unicode ? core::text::lower_first(c) : ascii_lower(c); };
    auto iscased = [&](char32_t c) { return unicode ? unicode_cased(c) : ascii_cased(c); };
    std::vector<bool> map;  // the BMP characters, when folding
    // Folded BMP characters, and in Unicode mode their case partners, are collected in a bitmap.
    // They become runs at the end, so a large folded range does not yield one range per character.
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
          // Without IGNORECASE the character goes in unchanged. With IGNORECASE, a folded form in
          // the BMP goes into the bitmap; a folded form beyond the BMP keeps the original
          // character and counts as cased.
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
            // Folds the range character by character while the folded form stays in the BMP; c
            // stops at the first character whose folded form lies beyond it.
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
    // Turns the bitmap into maximal runs. For example, marks at 0x61..0x63 and at 0x65 give the
    // runs {0x61,0x63} and {0x65,0x65}.
    if (!map.empty()) {
      for (char32_t c = 0; c < 0x10000; ++c) {
        if (!map[c]) continue;
        char32_t e = c;
        while (e + 1 < 0x10000 && map[e + 1]) ++e;
        add_run(cls.ranges, c, e);
        c = e;
      }
    }
    // Merges the bitmap runs with the ranges added directly, which may overlap them.
    normalize(cls.ranges);
    return hascased;
  }

  // The stored value is the exact, ASCII-lowered or Unicode-lowered character for mode 0, 1 and 2.
  // A folded character with case partners becomes an In of a small class, so one instruction
  // covers all of them.
  void literal(const Node& n, int flags) {
    I op = n.op == Op::Literal ? I::Lit : I::NotLit;
    bool unicode = flags & kUnicode;
    // An uncased character, or any character without IGNORECASE, needs no folding.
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
    // NotLiteral keeps its meaning by negating the class.
    cls.negated = n.op == Op::NotLiteral;
    add_run(cls.ranges, lo, lo);
    for (char32_t o : f->other)
      if (o) add_run(cls.ranges, o, o);
    normalize(cls.ranges);
    emit({I::In, 2, static_cast<uint32_t>(add_class(std::move(cls)))});
  }

  // Whether a repeat body is a single one-character item, possibly wrapped in non-capturing
  // groups; such bodies get the RepeatOne family. A capturing group is excluded because it emits
  // marks.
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
        // Mode follows the literal modes: 0 when nothing in the class is cased, 1 for ASCII
        // folding, 2 for Unicode folding.
        uint8_t mode = !hascased ? 0 : (flags & kUnicode) ? 2 : 1;
        emit({I::In, mode, static_cast<uint32_t>(add_class(std::move(cls)))});
        break;
      }
      // DOTALL is decided here, at compile time, by the choice of instruction.
      case Op::Any: emit({(flags & DOTALL) ? I::AnyAll : I::Any}); break;
      case Op::MaxRepeat:
      case Op::MinRepeat:
      case Op::PossRepeat: {
        // Under kTemplate a repeat raises an internal error that names the operator.
        if (flags & kTemplate) {
          const char* name = n.op == Op::MaxRepeat   ? "MAX_REPEAT"
                             : n.op == Op::MinRepeat ? "MIN_REPEAT"
                                                     : "POSSESSIVE_REPEAT";
          throw core::re_error(std::string("internal: unsupported template operator ") + name);
        }
        const Seq& body = n.subs[0];
        // Each form is laid out as the repeat instruction (a = min, b = max), then its body, then
        // Success or an Until, with x patched after the body.
        if (simple(body)) {
          I op = n.op == Op::MaxRepeat ? I::RepeatOne : n.op == Op::MinRepeat ? I::MinRepeatOne : I::PossRepeatOne;
          int at = emit({op, 0, n.min, n.max});
          compile(body, flags);
          emit({I::Success});
          // x is the index just after Success, where matching continues once the repeat is done.
          P.code[at].x = here();
        } else if (n.op == Op::PossRepeat) {
          int at = emit({I::PossRepeat, 0, n.min, n.max});
          compile(body, flags);
          emit({I::Success});
          P.code[at].x = here();
        } else {
          // mode is 1 for a lazy repeat. x points at the closing Until, so what follows the repeat
          // starts at x + 1, as first_items and search_hints assume.
          int at = emit({I::Repeat, static_cast<uint8_t>(n.op == Op::MinRepeat), n.min, n.max});
          compile(body, flags);
          P.code[at].x = emit({n.op == Op::MinRepeat ? I::MinUntil : I::MaxUntil});
        }
        break;
      }
      case Op::Subpattern: {
        // Group g uses mark slots 2(g-1) for its start and 2(g-1)+1 for its end; e.g. group 2 uses
        // slots 2 and 3. Inline flags apply to the body only.
        if (n.group) emit({I::Mark, 0, static_cast<uint32_t>((n.group - 1) * 2)});
        compile(n.subs[0], combine(flags, n.add_flags, n.del_flags));
        if (n.group) emit({I::Mark, 0, static_cast<uint32_t>((n.group - 1) * 2 + 1)});
        break;
      }
      case Op::Atomic: {
        // Same layout as the repeats: Atomic, body, Success, with x just past Success.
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
          // A look-behind body must have a single width, which is stored in a. For example,
          // (?<=ab) stores 2, while (?<=a|bc) has widths 1 and 2 and is rejected.
          Width w = width(n.subs[0], parsed_.groupwidths);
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
        // MULTILINE and Unicode mode are resolved here by rewriting the anchor code itself.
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
        // a indexes P.alts, which holds each alternative's start. Each alternative ends in a Jump
        // that is patched to the end of the whole branch.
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
        // Mode as for classes; n.value - 1 turns the 1-based group number into a 0-based one.
        uint8_t mode = !(flags & IGNORECASE) ? 0 : (flags & kUnicode) ? 2 : 1;
        emit({I::GroupRef, mode, n.value - 1});
        break;
      }
      case Op::GroupRefExists: {
        // x is patched to the start of the no-branch, or to the end when there is none; the
        // yes-branch ends in a Jump over the no-branch.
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

}  // namespace

// A character is cased when lowering or uppercasing changes it: 'a' is cased and '1' is not.
bool unicode_cased(char32_t c) { return core::text::lower_first(c) != c || core::text::upper_first(c) != c; }

namespace {

// ---------------------------------------------------------------------------
// Search hints.

// The BMP in blocks of 64 characters (cp >> 6); blocks 2 to 1023 are the
// characters of two and three bytes, whose lead and (for three) second
// byte name the block.
using Blocks = std::bitset<1024>;

// ASCII is tracked byte by byte, so the range is clipped to 0x80..0xFFFF. A range left empty marks
// nothing; e.g. 0x100..0x17F marks blocks 4 and 5.
void mark_blocks(Blocks& blocks, char32_t lo, char32_t hi) {
  lo = std::max<char32_t>(lo, 0x80);
  hi = std::min<char32_t>(hi, 0xFFFF);
  for (char32_t k = lo >> 6; lo <= hi && k <= (hi >> 6); ++k) blocks.set(k);
}

// Marks the blocks in which test holds for some character, trying each
// block's characters until one does.
template <typename Test>
void find_blocks(Blocks& blocks, Test&& test) {
  // The ASCII blocks 0 and 1 are not searched, blocks already marked are skipped, and surrogate
  // code points are never tested.
  for (char32_t k = 2; k < 1024; ++k) {
    if (blocks.test(k)) continue;
    for (char32_t cp = k << 6; cp < ((k + 1) << 6); ++cp)
      if (!(cp >= 0xD800 && cp <= 0xDFFF) && test(cp)) {
        blocks.set(k);
        break;
      }
  }
}

// The blocks of each category's characters (Unicode and ASCII kinds),
// worked out once per process when first needed.
const Blocks& category_blocks(Category cat, bool unicode) {
  // One table per category and kind, at index cat*2 + unicode; call_once makes concurrent first
  // callers wait for a single computation.
  static Blocks tables[12];
  static std::once_flag done[12];
  size_t k = static_cast<size_t>(cat) * 2 + (unicode ? 1 : 0);
  std::call_once(done[k], [&] { find_blocks(tables[k], [&](char32_t cp) { return in_category(cat, unicode, cp); }); });
  return tables[k];
}

// Marks the ASCII characters, the blocks and the other lead bytes (of bytes
// that begin no well-formed character, and of characters beyond the BMP)
// of every character that the one-character item can match (some more,
// never fewer).
void first_chars(const Program& P, const Inst& in, bool* bytes, Blocks& blocks, bool* odd) {
  // ASCII is tested exactly, character by character.
  for (char32_t c = 0; c < 0x80; ++c)
    if (Matcher::unit(P, in, c)) bytes[c] = true;
  // Bytes that begin no well-formed character read as U+DC80..U+DCFF.
  for (char32_t b = 0x80; b < 0x100; ++b)
    if (Matcher::unit(P, in, 0xDC00 + b)) odd[b] = true;
  // An exact literal marks only its own block, or, beyond the BMP, the four-byte lead 0xF0 | (cp
  // >> 18); e.g. U+1F600 gives 0xF0.
  if (in.op == I::Lit && in.mode == 0) {
    if (in.a >= 0x10000)
      odd[0xF0 | (in.a >> 18)] = true;
    else
      mark_blocks(blocks, in.a, in.a);
    return;
  }
  if (in.op == I::Lit && in.mode == 1) return;  // only ASCII letters fold to ASCII letters
  // Any other item may match a character beyond the BMP, so all four-byte lead bytes are marked.
  for (unsigned b = 0xF0; b <= 0xF4; ++b) odd[b] = true;
  // A plain class marks its range blocks and category blocks directly. upper_ranges fold through
  // the capital, so they mark every block.
  if (in.op == I::In && in.mode == 0 && !P.classes[in.a].negated) {
    const CharClass& cls = P.classes[in.a];
    for (const auto& r : cls.ranges) mark_blocks(blocks, r.first, r.second);
    for (Category cat : cls.cats) blocks |= category_blocks(cat, cls.unicode);
    if (!cls.upper_ranges.empty()) blocks.set();
    return;
  }
  // Otherwise each block is probed with the matcher's own one-character test.
  find_blocks(blocks, [&](char32_t cp) { return Matcher::unit(P, in, cp); });
}

// The one-character items that the first character of every match starting
// at pc is one of; false when a match can start otherwise (or be empty). An
// item that may be left out adds what comes after it. budget bounds the work
// (and the recursion) on long patterns: past it, the answer is false.
bool first_items(const Program& P, int pc, std::vector<Inst>& items, int& budget) {
  // Each call spends one unit; from the starting 64, the 65th call answers false.
  if (--budget < 0) return false;
  while (true) {
    const Inst& in = P.code[static_cast<size_t>(pc)];
    switch (in.op) {
      case I::Mark:
      // Marks and anchors consume nothing, so the next instruction decides.
      case I::At: ++pc; continue;
      case I::Jump: pc = in.x; continue;
      case I::Lit:
      case I::NotLit:
      case I::Any:
      case I::AnyAll:
      case I::In: items.push_back(in); return true;
      case I::RepeatOne:
      case I::MinRepeatOne:
      case I::PossRepeatOne:
        // The body item is the instruction right after the repeat. With min 0 the repeat can be
        // skipped, so what follows at x is added too.
        items.push_back(P.code[static_cast<size_t>(pc) + 1]);
        return in.a > 0 || first_items(P, in.x, items, budget);
      case I::Repeat:
        if (!first_items(P, pc + 1, items, budget)) return false;
        // For Repeat, x is the Until, so what follows starts at x + 1.
        return in.a > 0 || first_items(P, in.x + 1, items, budget);
      case I::PossRepeat:
        if (!first_items(P, pc + 1, items, budget)) return false;
        return in.a > 0 || first_items(P, in.x, items, budget);
      case I::Atomic: return first_items(P, pc + 1, items, budget);
      // Every alternative must have known first items; a single unknown one makes the whole answer
      // false.
      case I::Branch:
        for (int alt : P.alts[in.a])
          if (!first_items(P, alt, items, budget)) return false;
        return true;
      // Anything else gives false, including a group reference, a lookaround or Success (which
      // would allow an empty match).
      default: return false;
    }
  }
}

void search_hints(Program& P) {
  const std::vector<Inst>& code = P.code;
  // An anchor as the very first instruction marks the search as anchored (start of string) or as
  // starting only at line starts.
  if (code[0].op == I::At) {
    P.anchored = code[0].a == kAtBeginning || code[0].a == kAtBeginningString;
    P.line_start = code[0].a == kAtBeginningLine;
  }
  // The literal prefix: exact characters from the first consuming item on.
  size_t k = 0;
  // Marks and anchors are skipped; the prefix ends at the first instruction that is not an exact
  // literal, e.g. ^ab[cd] gives the prefix ab.
  for (; k < code.size(); ++k) {
    const Inst& in = code[k];
    if (in.op == I::Mark || in.op == I::At) continue;
    if (in.op != I::Lit || in.mode != 0) break;
    core::text::append_utf8(P.prefix, in.a);
  }
  // The longest run of exact characters at the top level of the pattern.
  std::string run, best;
  auto end_run = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  // Walks the top-level instructions only. Any compound item ends the current run and is jumped
  // over through its x target.
  for (size_t pc = 0; pc < code.size();) {
    const Inst& in = code[pc];
    switch (in.op) {
      case I::Mark:
      case I::At: ++pc; continue;
      case I::Lit:
        if (in.mode == 0) {
          core::text::append_utf8(run, in.a);
        } else {
          end_run();
        }
        ++pc;
        continue;
      case I::RepeatOne:
      case I::MinRepeatOne:
      case I::PossRepeatOne:
      case I::PossRepeat:
      case I::Atomic:
      case I::Assert:
      case I::AssertNot:
        end_run();
        pc = static_cast<size_t>(in.x);
        continue;
      case I::Repeat:
        end_run();
        pc = static_cast<size_t>(in.x) + 1;
        continue;
      case I::Branch:
        end_run();
        // Each alternative ends in a jump to the end of the branch.
        pc = static_cast<size_t>(code[static_cast<size_t>(P.alts[in.a][1]) - 1].x);
        continue;
      case I::NotLit:
      case I::Any:
      case I::AnyAll:
      case I::In:
      case I::GroupRef:
        end_run();
        ++pc;
        continue;
      default: break;
    }
    // Any other instruction, e.g. GroupRefExists or Success, stops the walk.
    break;
  }
  end_run();
  // Kept only when longer than the prefix: for a\d+hello the prefix is a, and the required run is
  // hello.
  if (best.size() > P.prefix.size()) P.required = best;
  // The items of the first characters, up to four, as far as every match has them.
  for (size_t pc = 0; pc < code.size() && P.lead.size() < 4;) {
    const Inst& in = code[pc];
    if (in.op == I::Mark || in.op == I::At) {
      ++pc;
    } else if (in.op == I::Lit || in.op == I::NotLit || in.op == I::Any || in.op == I::AnyAll || in.op == I::In) {
      P.lead.push_back(in);
      ++pc;
    } else if (in.op == I::RepeatOne || in.op == I::MinRepeatOne || in.op == I::PossRepeatOne) {
      for (uint32_t k = 0; k < in.a && P.lead.size() < 4; ++k) P.lead.push_back(code[pc + 1]);
      // Only a fixed count lets the walk continue; a variable count stops after its minimum
      // copies.
      if (in.a != in.b) break;
      pc = static_cast<size_t>(in.x);  // a fixed count: what follows is fixed too
    } else {
      break;
    }
  }
  // Fewer than two lead items are dropped.
  if (P.lead.size() < 2) P.lead.clear();
  // The first-byte scan is built only when no anchor and no literal prefix already narrow the
  // search.
  if (P.anchored || !P.prefix.empty()) return;
  // The first character's items, when they leave out enough lead bytes to be worth a scan.
  std::vector<Inst> items;
  int budget = 64;
  if (!first_items(P, 0, items, budget)) return;
  // Items equal in op, mode and a are kept once, so each is probed only once.
  std::vector<Inst> unique;
  for (const Inst& in : items)
    if (std::none_of(unique.begin(), unique.end(),
                     [&](const Inst& u) { return u.op == in.op && u.mode == in.mode && u.a == in.a; }))
      unique.push_back(in);
  items.swap(unique);
  Blocks blocks;
  bool odd[256] = {};
  for (const Inst& in : items) first_chars(P, in, P.first_bytes, blocks, odd);
  for (unsigned b = 0x80; b < 0x100; ++b) {
    P.first_odd[b] = odd[b];
    if (odd[b]) P.first_bytes[b] = true;
  }
  for (size_t k = 2; k < 1024; ++k) {
    if (!blocks.test(k)) continue;
    P.first_blocks[k] = true;
    // A marked block sets its UTF-8 lead byte: 0xC0 | k for blocks below 32, 0xE0 | (k >> 6)
    // otherwise. For example, block 4 (U+0100) gives 0xC4 and block 64 (U+1000) gives 0xE1.
    P.first_bytes[k < 32 ? 0xC0 | k : 0xE0 | (k >> 6)] = true;
  }
  int marked = 0;
  for (bool b : P.first_bytes) marked += b;
  // With more than 200 of the 256 lead bytes possible, the scan is not enabled.
  if (marked > 200) return;
  P.use_first = true;
  P.first_items = std::move(items);
}

}  // namespace

void compile(Program& prog, const Parsed& parsed, int flags) {
  // parsed.groups counts group 0, hence the minus one.
  prog.ngroups = parsed.groups - 1;
  prog.names = parsed.names;
  Compiler(prog, parsed).compile(parsed.seq, flags);
  prog.code.push_back({I::Success});
  // For each one-character repeat, y is its continuation x with any Marks skipped.
  for (Inst& in : prog.code)
    if (in.op == I::RepeatOne || in.op == I::MinRepeatOne || in.op == I::PossRepeatOne) {
      in.y = in.x;
      while (prog.code[static_cast<size_t>(in.y)].op == I::Mark) ++in.y;
    }
  // Each class caches its ASCII membership as two 64-bit words (bit c & 63 of word c >> 6).
  // ascii_only holds when nothing at or above 0x80 can match.
  for (CharClass& cls : prog.classes) {
    for (char32_t c = 0; c < 0x80; ++c)
      if (cls.contains_slow(c)) cls.ascii[c >> 6] |= uint64_t(1) << (c & 63);
    cls.ascii_only = !cls.negated && cls.cats.empty() && cls.upper_ranges.empty() &&
                     (cls.ranges.empty() || cls.ranges.back().second < 0x80);
  }
  // Per branch, the ASCII bytes its alternatives can start with. An alternative that starts with
  // neither an ASCII exact literal nor an ASCII-only exact class sets every bit, so no byte is
  // ruled out.
  for (const std::vector<int>& alts : prog.alts) {
    std::array<uint64_t, 4> bytes = {};
    for (int alt : alts) {
      const Inst& first = prog.code[static_cast<size_t>(alt)];
      if (first.op == I::Lit && first.mode == 0 && first.a < 0x80) {
        bytes[first.a >> 6] |= uint64_t(1) << (first.a & 63);
      } else if (first.op == I::In && first.mode == 0 && prog.classes[first.a].ascii_only) {
        for (int k = 0; k < 2; ++k) bytes[k] |= prog.classes[first.a].ascii[k];
      } else {
        bytes.fill(~uint64_t(0));
        break;
      }
    }
    prog.alt_bytes.push_back(bytes);
  }
  // Hints come last because they read the finished code, alts and classes.
  search_hints(prog);
}

}  // namespace core::regex::detail
