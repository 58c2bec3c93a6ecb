// Markup in cue texts: the tags subtitle files carry (SRT's <i>, <b>, <u>,
// <font …>; WebVTT's <v …>, <c…>, <lang …>, <ruby>, <rt>, timestamps
// <00:00:01.000>; and their end tags) and override blocks in braces
// ({\an8}, {\i1}). Markup is no text: sentence ends, lengths and dictionary
// matches are looked for in the text around it, and it is written back as
// it stands. One scanner for every road that reads cue text.
// Pure text, no Python.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace core::markup {

enum class Kind : unsigned char {
  None,       // no markup here
  StartTag,   // <i>, <font color="red">, <v Speaker>, <c.yellow>
  EndTag,     // </i>, </v>
  Timestamp,  // <00:00:01.000>
  Override,   // {\an8}
};

struct Found {
  Kind kind = Kind::None;
  size_t length = 0;      // bytes of the markup, from its '<' or '{'
  std::string_view name;  // tag name as written ("i", "font", "v", "c"); empty for the rest
};

// The markup that begins at s[i] (a '<' or '{'), or Kind::None.
Found at(std::string_view s, size_t i);

// Whether the text holds a byte that can begin markup ('<' or '{'): a text
// without one is all text.
bool may_hold(std::string_view s);

// Walks the text, calling text(part) for each run of text and markup(part,
// found) for each piece of markup, in order.
template <class Text, class Markup>
void scan(std::string_view s, Text&& text, Markup&& markup) {
  size_t done = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '<' && s[i] != '{') continue;
    const Found f = at(s, i);
    if (f.kind == Kind::None) continue;
    if (i > done) text(s.substr(done, i - done));
    markup(s.substr(i, f.length), f);
    i += f.length - 1;
    done = i + 1;
  }
  if (done < s.size()) text(s.substr(done));
}

// The text with its markup removed.
std::string visible(std::string_view s);
// Code points of the text, markup not counted.
size_t visible_length(std::string_view s);
// The last code point of the text that is no markup, or 0 when there is none
// ("there.</i>" gives '.').
char32_t last_visible(std::string_view s);

}  // namespace core::markup
