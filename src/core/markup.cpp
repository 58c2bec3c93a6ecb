/*
 * Finds the markup that begins at a position of cue text and builds every other reading on it:
 * text without markup, its length and last character, leading override blocks, tags carried across
 * cuts, timestamps kept inside a cue, and WebVTT character references read. at() alone decides
 * what is markup, and scan() from the header walks a text with it; the other functions see markup
 * only through these two. carry_across_cuts works in two passes over pieces in order: it first
 * moves trailing start tags and timestamps forward, then re-opens and closes the tags left open at
 * each cut.
 */
#include "core/markup.hpp"

#include <cctype>

#include "core/subtitle_read.hpp"
#include "core/text.hpp"

namespace core::markup {

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The tag names read as markup, in any letter case.
bool known_name(std::string_view name) {
  // A name longer than four letters is none of the known ones, so low never takes more than four
  // bytes; only letters reach the | 0x20, which lower-cases an ASCII letter.
  if (name.empty() || name.size() > 4) return false;
  char low[4];
  for (size_t k = 0; k < name.size(); ++k) {
    if (!ascii_alpha(name[k])) return false;
    low[k] = static_cast<char>(name[k] | 0x20);
  }
  const std::string_view n(low, name.size());
  for (std::string_view t : {"i", "b", "u", "font", "v", "c", "lang", "ruby", "rt"})
    if (n == t) return true;
  return false;
}

Found tag_at(std::string_view s, size_t i) {
  // A tag is one line: it holds no line end and no second '<'.
  size_t close = i + 1;
  while (close < s.size() && s[close] != '>' && s[close] != '<' && s[close] != '\n' && s[close] != '\r') ++close;
  if (close >= s.size() || s[close] != '>') return {};
  std::string_view inner = s.substr(i + 1, close - i - 1);
  const size_t length = close + 1 - i;
  if (inner.empty()) return {};
  // A tag that begins with a digit is a timestamp only when the strict WebVTT clock reading gives
  // a time: "<00:00:01.000>" is a Timestamp, "<1x>" is no markup.
  if (inner[0] >= '0' && inner[0] <= '9') {
    const core::subs::ClockRead t =
        core::subs::read_clock(inner, core::subs::Format::Vtt, core::subs::Tolerance::Strict);
    return t.ms ? Found{Kind::Timestamp, length, {}} : Found{};
  }
  const bool end_tag = inner[0] == '/';
  if (end_tag) inner.remove_prefix(1);
  size_t name_end = 0;
  // The name ends at '.', a blank or a tab: "<c.yellow>" and "<v Bob>" give "c" and "v".
  while (name_end < inner.size() && inner[name_end] != '.' && inner[name_end] != ' ' && inner[name_end] != '\t')
    ++name_end;
  const std::string_view name = inner.substr(0, name_end);
  if (!known_name(name)) return {};
  // An end tag holds its name and nothing else: "</i>" is one, "</c.x>" is no markup.
  if (end_tag) return name_end == inner.size() ? Found{Kind::EndTag, length, name} : Found{};
  return {Kind::StartTag, length, name};
}

}  // namespace

Found at(std::string_view s, size_t i) {
  if (i >= s.size()) return {};
  if (s[i] == '<') return tag_at(s, i);
  // An override needs "{\" and ends at the first '}': "{\an8}" has length 6; another '{' or a line
  // end before the '}' makes it text.
  if (s[i] != '{' || i + 1 >= s.size() || s[i + 1] != '\\') return {};
  for (size_t k = i + 2; k < s.size(); ++k) {
    const char c = s[k];
    if (c == '}') return {Kind::Override, k + 1 - i, {}};
    if (c == '{' || c == '\n' || c == '\r') return {};
  }
  return {};
}

bool may_hold(std::string_view s) { return core::text::find_byte_of(s, 0, '<', '{', '{') < s.size(); }

std::string visible(std::string_view s) {
  // Without '<' or '{' the text is all text, and no scan is needed.
  if (!may_hold(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  scan(
      s, [&](std::string_view t) { out.append(t); }, [](std::string_view, const Found&) {});
  return out;
}

size_t visible_length(std::string_view s) {
  if (!may_hold(s)) return core::text::cp_count(s);
  size_t n = 0;
  scan(
      s, [&](std::string_view t) { n += core::text::cp_count(t); }, [](std::string_view, const Found&) {});
  return n;
}

char32_t last_visible(std::string_view s) {
  // Markup ends with '>' or '}': only then can the last character be markup.
  while (!s.empty() && (s.back() == '>' || s.back() == '}')) {
    const size_t open = s.find_last_of(s.back() == '>' ? '<' : '{');
    if (open == std::string_view::npos) break;
    const Found f = at(s, open);
    if (f.kind == Kind::None || open + f.length != s.size()) break;
    s = s.substr(0, open);
  }
  if (s.empty()) return 0;
  size_t i = core::text::prev_cp_start(s, s.size());
  return core::text::next_cp(s, i);
}

std::string leading_overrides(std::string_view s) {
  std::string out;
  // ASCII blanks and every kind of markup are stepped over, and only override blocks are kept; the
  // first byte of text ends the search.
  for (size_t i = 0; i < s.size();) {
    if (text::is_ascii_space(static_cast<unsigned char>(s[i]))) {
      ++i;
      continue;
    }
    const Found f = s[i] == '<' || s[i] == '{' ? at(s, i) : Found{};
    if (f.kind == Kind::None) break;
    if (f.kind == Kind::Override) out.append(s.substr(i, f.length));
    i += f.length;
  }
  return out;
}

namespace {

// Where the markup at the end of a piece that goes to the next piece begins:
// the first start tag or timestamp after the piece's last character of text
// (end tags before it stay). s.size() when there is none.
size_t carried_tail(std::string_view s) {
  size_t text_end = 0, tail = s.size();
  scan(
      s,
      [&](std::string_view t) {
        // Each run of text resets tail, so only markup after the last text can start the carried
        // tail: "Hi<i>" gives 2, "Hi</i><b>" gives 6.
        text_end = static_cast<size_t>(t.data() - s.data()) + t.size();
        tail = s.size();
      },
      [&](std::string_view m, const Found& f) {
        const size_t at = static_cast<size_t>(m.data() - s.data());
        if (tail == s.size() && f.kind != Kind::EndTag && at >= text_end) tail = at;
      });
  return tail;
}

// A tag open at a cut: the start tag as written and its name, lower-cased.
struct OpenTag {
  std::string tag;
  std::string name;
};

// The open tags after the markup of s, in the order they were opened.
void follow_tags(std::string_view s, std::vector<OpenTag>& open) {
  scan(
      s, [](std::string_view) {},
      [&](std::string_view m, const Found& f) {
        if (f.kind == Kind::StartTag) {
          open.push_back({std::string(m), text::lower(f.name)});
        } else if (f.kind == Kind::EndTag) {
          const std::string name = text::lower(f.name);
          // An end tag closes the latest open tag of its name; an end tag that matches none
          // changes nothing.
          for (size_t t = open.size(); t-- > 0;) {
            if (open[t].name != name) continue;
            open.erase(open.begin() + static_cast<long>(t));
            break;
          }
        }
      });
}

}  // namespace

void carry_across_cuts(std::vector<std::string>& pieces, bool close_last) {
  // With close_last a single piece still has its open tags closed; without it there is nothing to
  // carry.
  if (pieces.size() < (close_last ? 1u : 2u)) return;
  // Tails move before the tags are followed, so a start tag moved into piece k + 1 is counted as
  // opened there; a piece that is all tail moves whole into the next.
  for (size_t k = 0; k + 1 < pieces.size(); ++k) {
    const size_t tail = carried_tail(pieces[k]);
    if (tail == pieces[k].size()) continue;
    pieces[k + 1].insert(0, pieces[k], tail);
    pieces[k].resize(tail);
  }
  const std::string overrides = leading_overrides(pieces.front());
  std::vector<OpenTag> open;
  for (size_t k = 0; k < pieces.size(); ++k) {
    std::string& piece = pieces[k];
    // For "<i>a" and "b</i>": the first piece becomes "<i>a</i>"; the second gets "<i>" in front
    // from before, and its own "</i>" leaves nothing to close.
    const std::vector<OpenTag> before = open;
    follow_tags(piece, open);
    if (k > 0) {
      // The first piece's overrides are not written twice when a later piece already begins with
      // the same ones.
      std::string head = leading_overrides(piece) == overrides ? std::string() : overrides;
      for (const OpenTag& t : before) head.append(t.tag);
      piece.insert(0, head);
    }
    if (k + 1 < pieces.size() || close_last)
      for (size_t t = open.size(); t-- > 0;) piece += "</" + open[t].name + ">";
  }
}

std::string drop_timestamps_outside(std::string&& s, long long start_ms, long long end_ms) {
  if (!may_hold(s)) return std::move(s);
  std::string out;
  size_t done = 0;
  scan(
      s, [](std::string_view) {},
      [&](std::string_view m, const Found& f) {
        if (f.kind != Kind::Timestamp) return;
        const std::optional<long long> ms =
            core::subs::read_clock(m.substr(1, m.size() - 2), core::subs::Format::Vtt, core::subs::Tolerance::Strict)
                .ms;
        // Only times strictly between start_ms and end_ms stay; a timestamp that cannot be read is
        // dropped as well.
        if (ms && *ms > start_ms && *ms < end_ms) return;
        const size_t at = static_cast<size_t>(m.data() - s.data());
        // Text that would begin markup with the text after it ("<" before
        // "i>") keeps the timestamp between them.
        if (at > 0 && (s[at - 1] == '<' || s[at - 1] == '{')) return;
        out.append(s, done, at - done);
        done = at + m.size();
      });
  // done stays 0 only when nothing was dropped, so the text is handed back without a copy.
  if (done == 0) return std::move(s);
  out.append(s, done, std::string::npos);
  return out;
}

size_t char_reference(std::string_view s, size_t i) {
  for (std::string_view name : {"&amp;", "&lt;", "&gt;", "&nbsp;", "&lrm;", "&rlm;"})
    if (s.substr(i, name.size()) == name) return name.size();
  size_t j = i + 1;
  if (j >= s.size() || s[j] != '#') return 0;
  ++j;
  const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
  if (hex) ++j;
  // At least one digit and a closing ';' are needed: "&#x26;" gives 6, "&#;" and "&#38" give 0.
  size_t d = j;
  while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j])) != 0 : (s[j] >= '0' && s[j] <= '9')))
    ++j;
  if (j == d || j >= s.size() || s[j] != ';') return 0;
  return j + 1 - i;
}

namespace {

// The character a reference of char_reference stands for; U+FFFD for a
// number that is no character, as browsers read it.
char32_t referred(std::string_view ref) {
  if (ref == "&amp;") return U'&';
  if (ref == "&lt;") return U'<';
  if (ref == "&gt;") return U'>';
  if (ref == "&nbsp;") return U'\u00A0';
  if (ref == "&lrm;") return U'\u200E';
  if (ref == "&rlm;") return U'\u200F';
  // The digits run from after "&#" or "&#x" to before the ';'.
  const bool hex = ref[2] == 'x' || ref[2] == 'X';
  unsigned long long v = 0;
  for (char c : ref.substr(hex ? 3 : 2, ref.size() - (hex ? 4 : 3))) {
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
    // Stopping as soon as the value passes U+10FFFF keeps a long run of digits from overflowing v.
    if (v > 0x10FFFF) return U'\uFFFD';
  }
  if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return U'\uFFFD';
  return static_cast<char32_t>(v);
}

void append_references_read(std::string& out, std::string_view t) {
  size_t done = 0;
  for (size_t i = t.find('&'); i != std::string_view::npos; i = t.find('&', i + 1)) {
    const size_t n = char_reference(t, i);
    if (n == 0) continue;
    out.append(t.substr(done, i - done));
    text::append_utf8(out, referred(t.substr(i, n)));
    // i lands on the reference's last byte, so the loop's find starts right after it.
    i += n - 1;
    done = i + 1;
  }
  out.append(t.substr(done));
}

}  // namespace

void append_plain(std::string& out, std::string_view s, bool vtt) {
  // from marks where this call began, so a blank is never merged with text that out held before.
  const size_t from = out.size();
  bool left_out = false;  // markup was left out since the last text
  auto text = [&](std::string_view t) {
    // A blank on both sides of markup left out: one is kept.
    if (left_out && !t.empty() && t.front() == ' ' && out.size() > from && out.back() == ' ') t.remove_prefix(1);
    left_out = false;
    if (vtt)
      append_references_read(out, t);
    else
      out.append(t);
  };
  scan(s, text, [&](std::string_view m, const Found& f) {
    // In WebVTT an override block is text: it goes through text(), so its references are read and
    // the blank before it is kept.
    if (vtt && f.kind == Kind::Override)
      text(m);
    else
      left_out = true;
  });
}

}  // namespace core::markup
