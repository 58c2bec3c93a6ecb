// Regular expressions, the replacement templates of re.sub: parsed as
// re._parser.parse_template does (group references by number and by name,
// escapes, octal values), with its errors, and expanded per match.
#include "core/regex_internal.hpp"

namespace core::regex {

using core::text::append_utf8;
using namespace detail;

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

}  // namespace core::regex
