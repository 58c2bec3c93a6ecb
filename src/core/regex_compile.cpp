// Regular expressions, the compiler: turns the parsed pattern into the
// matcher's program, as re._compiler does: case folding of literals and
// classes (with Python's case fixes), single-character repeats as
// REPEAT_ONE-style instructions, branches, marks, lookarounds, and the hints
// that let a search skip start positions.
#include <algorithm>
#include <iterator>

#include "core/regex_internal.hpp"

namespace core::regex::detail {

// Characters that match each other case-insensitively although their
// lower-case forms differ (Python's re._casefix), by lower-case form.
struct CaseFix {
  char32_t lower;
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

const CaseFix* case_fix(char32_t lower) {
  const CaseFix* end = std::end(kCaseFixes);
  const CaseFix* it =
      std::lower_bound(std::begin(kCaseFixes), end, lower, [](const CaseFix& f, char32_t v) { return f.lower < v; });
  return it != end && it->lower == lower ? it : nullptr;
}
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

class Compiler {
 public:
  Compiler(Program& prog, const Parsed& parsed) : P(prog), parsed_(parsed) {}

  void compile(const Seq& seq, int flags) {
    for (const Node& n : seq) node(n, flags);
  }

 private:
  Program& P;
  const Parsed& parsed_;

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

}  // namespace

bool unicode_cased(char32_t c) { return core::text::lower_first(c) != c || core::text::upper_first(c) != c; }

void compile(Program& prog, const Parsed& parsed, int flags) {
  prog.ngroups = parsed.groups - 1;
  prog.names = parsed.names;
  Compiler(prog, parsed).compile(parsed.seq, flags);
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

}  // namespace core::regex::detail
