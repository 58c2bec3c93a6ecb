// The regular expressions on their own: any pattern either compiles or raises
// re.error; an escaped text matches itself; and the scanning functions agree
// with each other (matches in order, never overlapping, on character
// boundaries; sub with the whole match and split give the text back).
//
// Input: one flag byte, the pattern, a 0xFF byte, the subject. Two bits of
// the flag byte ask for a size byte after it. With 0x20 the pattern is
// nested: the text before a 0xFE byte in it (or "(?:" without one) opens
// 64 to 16,384 groups around the rest, and as many ")" close them; the engine
// must compile it or raise re.error, never run out of stack. With 0x40 the
// subject is repeated up to 100,000 bytes, and only the scanning functions
// that share one scan are compared (finditer, search, sub with count 1).
//
// A runaway pattern may cost the engine its whole backtracking budget (ten
// million steps, seconds under the sanitizers) at each start position, so
// the checks run on the longest prefix of the subject, doubling from one
// character, whose finditer takes a quarter of a second at most; a pattern
// slower than that on a single character is left there.
#include <algorithm>
#include <chrono>

#include "core/errors.hpp"
#include "core/regex.hpp"
#include "fuzz_common.hpp"

namespace {

namespace re = core::regex;

int flags_from(uint8_t b) {
  int f = 0;
  if (b & 1) f |= re::IGNORECASE;
  if (b & 2) f |= re::MULTILINE;
  if (b & 4) f |= re::DOTALL;
  if (b & 8) f |= re::VERBOSE;
  if (b & 16) f |= re::ASCII;
  return f;
}

// A text for a message; a long one by its ends and its length.
std::string shown(std::string_view s) {
  if (s.size() <= 300) return fuzz::show(s);
  auto start_of_char = [&](size_t at) {
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    return at;
  };
  size_t head = start_of_char(150), tail = start_of_char(s.size() - 100);
  return fuzz::show(s.substr(0, head)) + "...(" + std::to_string(s.size()) + " bytes)..." + fuzz::show(s.substr(tail));
}

bool on_boundary(std::string_view s, long at) {
  if (at < 0 || static_cast<size_t>(at) > s.size()) return false;
  return static_cast<size_t>(at) == s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

void check_spans(const re::Match& m, std::string_view s, const std::string& ctx) {
  FUZZ_CHECK(m.matched(0), ctx);
  for (int g = 0; g <= m.groups(); ++g) {
    if (!m.matched(g)) continue;
    FUZZ_CHECK(m.start(g) <= m.end(g), ctx);
    FUZZ_CHECK(on_boundary(s, m.spans[2 * g]) && on_boundary(s, m.spans[2 * g + 1]), ctx);
  }
}

void escaped_text_matches_itself(std::string_view text, int flags) {
  std::string ctx = "re.escape(" + shown(text) + ") flags " + std::to_string(flags);
  std::optional<re::Match> m;
  try {
    m = re::Regex(re::escape(text), flags).fullmatch(text);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "an escaped text compiles and matches", ctx + ": " + e.what());
  }
  FUZZ_CHECK(m && m->start() == 0 && m->end() == text.size(), ctx);
}

// sub, findall and split over the whole text, each a scan of its own.
void whole_text_agrees(const re::Regex& rx, std::string_view s, const std::vector<re::Match>& all,
                       const std::string& ctx) {
  FUZZ_CHECK(rx.sub("\\g<0>", s) == s, ctx + ": sub with the whole match changed the text");
  FUZZ_CHECK(rx.findall(s).size() == all.size(), ctx + ": findall and finditer differ");

  std::vector<std::optional<std::string>> parts = rx.split(s);
  std::string pieces_and_matches;  // the text rebuilt from split's pieces and the matches
  const size_t ng = static_cast<size_t>(rx.groups());
  FUZZ_CHECK(parts.size() == all.size() * (ng + 1) + 1, ctx + ": split gave the wrong number of parts");
  for (size_t k = 0; k < all.size(); ++k) {
    FUZZ_CHECK(parts[k * (ng + 1)].has_value(), ctx);
    pieces_and_matches += *parts[k * (ng + 1)];
    pieces_and_matches += all[k].group(0);
  }
  pieces_and_matches += parts.back().value_or("");
  FUZZ_CHECK(pieces_and_matches == s, ctx + ": split's pieces and the matches do not give the text back");
}

// The length of that prefix; 0 when the engine gave up at its step limit or
// took too long on the first character (nothing more to check).
size_t affordable_prefix(const re::Regex& rx, std::string_view s) {
  size_t n = 0, fast = 0;
  while (true) {
    n = std::min(s.size(), std::max<size_t>(1, 2 * n));
    while (n < s.size() && !on_boundary(s, static_cast<long>(n))) ++n;
    auto t0 = std::chrono::steady_clock::now();
    try {
      rx.finditer(s.substr(0, n));
    } catch (const core::Error& e) {
      FUZZ_CHECK(e.kind() == core::ErrKind::Runtime, std::string("a scan raised ") + e.what());
      return 0;
    }
    if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(250)) return fast;
    if (n >= s.size()) return n;
    fast = n;
  }
}

void scanning_agrees(const re::Regex& rx, std::string_view s, const std::string& ctx, bool long_subject) {
  std::vector<re::Match> all = rx.finditer(s);
  size_t prev_end = 0;
  bool prev_empty_at = false;
  size_t prev_pos = 0;
  for (const re::Match& m : all) {
    check_spans(m, s, ctx);
    FUZZ_CHECK(m.start() >= prev_end, ctx + ": overlapping matches");
    bool empty = m.start() == m.end();
    FUZZ_CHECK(!(empty && prev_empty_at && m.start() == prev_pos), ctx + ": two empty matches at one place");
    prev_empty_at = empty;
    prev_pos = m.start();
    prev_end = m.end();
  }
  if (!all.empty()) {
    std::optional<re::Match> first = rx.search(s);
    FUZZ_CHECK(first && first->spans == all[0].spans, ctx + ": search differs from the first match");
  }
  if (!long_subject) whole_text_agrees(rx, s, all, ctx);

  std::string once = rx.sub("", s, 1);
  std::string want(s);
  if (!all.empty()) want.erase(all[0].start(), all[0].end() - all[0].start());
  FUZZ_CHECK(once == want, ctx + ": sub with count 1 removed something else than the first match");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 600) return 0;
  const int flags = flags_from(data[0]);
  const bool nested = data[0] & 0x20, long_subject = data[0] & 0x40;
  size_t skip = 1;
  unsigned size_byte = 0;
  if (nested || long_subject) {
    if (size < 2) return 0;
    size_byte = data[1];
    skip = 2;
  }
  std::string_view rest = fuzz::bytes(data + skip, size - skip);
  size_t cut = rest.find('\xFF');
  std::string_view written = rest.substr(0, cut);
  std::string_view short_subject = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  std::string pattern(written), subject(short_subject);
  if (nested) {
    size_t open_end = written.find('\xFE');
    std::string_view opening = open_end == std::string_view::npos ? "(?:" : written.substr(0, open_end);
    std::string_view inner = open_end == std::string_view::npos ? written : written.substr(open_end + 1);
    const size_t depth = 64 * (1 + size_t{size_byte});
    pattern.clear();
    for (size_t k = 0; k < depth; ++k) pattern += opening;
    pattern += inner;
    pattern.append(depth, ')');
  }
  if (long_subject && !subject.empty()) {
    const size_t want = std::min<size_t>(100000, 400 * (1 + size_t{size_byte}));
    while (subject.size() + short_subject.size() <= want) subject += short_subject;
  }
  if (!fuzz::valid_utf8(pattern) || !fuzz::valid_utf8(subject)) return 0;  // not a Python str

  if (!nested) escaped_text_matches_itself(pattern, flags);
  escaped_text_matches_itself(subject, flags);

  std::optional<re::Regex> rx;
  try {
    rx.emplace(pattern, flags);
  } catch (const core::Error& e) {
    // re.error, or ValueError for a repeat count past Python's limit;
    // RecursionError for groups nested deeper than Python's parser can
    // follow (it runs out of recursion at about 500).
    const bool deep = std::count(pattern.begin(), pattern.end(), '(') > 500;
    FUZZ_CHECK(e.kind() == core::ErrKind::Re || e.kind() == core::ErrKind::Value ||
                   (deep && e.kind() == core::ErrKind::Recursion),
               std::string("compiling raised something else than re.error: ") + e.what());
    return 0;
  }
  if (!subject.empty()) {
    const size_t n = affordable_prefix(*rx, subject);
    if (n == 0) return 0;
    subject.resize(n);
  }
  std::string ctx = "pattern " + shown(pattern) + " flags " + std::to_string(flags) + " on " + shown(subject);
  try {
    scanning_agrees(*rx, subject, ctx, long_subject);
  } catch (const core::Error& e) {
    // The matcher gives up on runaway backtracking; nothing else may fail.
    FUZZ_CHECK(e.kind() == core::ErrKind::Runtime, ctx + ": " + e.what());
  }
  return 0;
}
