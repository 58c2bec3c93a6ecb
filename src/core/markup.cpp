#include "core/markup.hpp"

#include "core/subtitle_read.hpp"
#include "core/text.hpp"

namespace core::markup {

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The tag names read as markup, in any letter case.
bool known_name(std::string_view name) {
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
  if (inner[0] >= '0' && inner[0] <= '9') {
    const core::subs::ClockRead t =
        core::subs::read_clock(inner, core::subs::Format::Vtt, core::subs::Tolerance::Strict);
    return t.ms ? Found{Kind::Timestamp, length, {}} : Found{};
  }
  const bool end_tag = inner[0] == '/';
  if (end_tag) inner.remove_prefix(1);
  size_t name_end = 0;
  while (name_end < inner.size() && inner[name_end] != '.' && inner[name_end] != ' ' && inner[name_end] != '\t')
    ++name_end;
  const std::string_view name = inner.substr(0, name_end);
  if (!known_name(name)) return {};
  if (end_tag) return name_end == inner.size() ? Found{Kind::EndTag, length, name} : Found{};
  return {Kind::StartTag, length, name};
}

}  // namespace

Found at(std::string_view s, size_t i) {
  if (i >= s.size()) return {};
  if (s[i] == '<') return tag_at(s, i);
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

}  // namespace core::markup
