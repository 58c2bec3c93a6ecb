// Python's `re` on str patterns, implemented here without a regex library.
// This file is the public side (as re/__init__.py is): compiling a pattern,
// search, match, fullmatch, and the scanning functions finditer, findall,
// sub and split with Python's empty-match rules, re.escape and the cache of
// fixed patterns. The stages are apart: regex_parse.cpp (the parser and its
// errors), regex_compile.cpp (the program), regex_match.cpp (the matcher),
// regex_template.cpp (replacement templates). Subjects are matched as code
// points read from their UTF-8 bytes in place; results are byte offsets.
//
// Character classes, \d, \w and \s are kept as one table each, referenced by
// index from the program, and tested against the interpreter's Unicode tables
// (core::text) when matching, so a pattern is as small as Python's.
#include "core/regex.hpp"

#include <mutex>
#include <unordered_map>

#include "core/regex_internal.hpp"

namespace core::regex {

using namespace detail;

struct Regex::Impl {
  Program prog;

  void fill(Match& out, const Matcher& m, std::string_view s) const {
    out.subject = s;
    out.spans.assign(static_cast<size_t>(2 * (prog.ngroups + 1)), -1);
    out.spans[0] = m.match_start();
    out.spans[1] = m.match_end();
    for (int g = 0; g < prog.ngroups; ++g) {
      auto [a, b] = m.span(g);
      if (a < 0) continue;
      out.spans[static_cast<size_t>(2 * g + 2)] = a;
      out.spans[static_cast<size_t>(2 * g + 3)] = b;
    }
  }
  Match result(const Matcher& m, std::string_view s) const {
    Match out;
    fill(out, m, s);
    return out;
  }

  // Python's scanning: each search starts where the last match ended; after
  // an empty match the next one may not be empty at the same place. The
  // match handed to on_match is reused for the next one.
  template <typename F>
  void scan(std::string_view s, size_t limit, F&& on_match) const {
    Matcher m(prog, s);
    Match found;
    long pos = 0;
    size_t n = 0;
    while (limit == 0 || n < limit) {
      if (!m.search(pos)) break;
      fill(found, m, s);
      on_match(static_cast<const Match&>(found));
      ++n;
      m.must_advance = m.match_end() == m.match_start();
      pos = m.match_end();
    }
  }
};

Regex::Regex(std::string_view pattern, int flags) : impl_(std::make_unique<Impl>()) {
  Parsed parsed = parse(pattern, flags);
  int all = parsed.flags | flags;
  if (!(all & ASCII)) all |= kUnicode;
  compile(impl_->prog, parsed, all);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

int Regex::groups() const { return impl_->prog.ngroups; }

int Regex::group_index(std::string_view name) const {
  for (const auto& [n, g] : impl_->prog.names)
    if (n == name) return g;
  return -1;
}

// A byte offset inside a character moves on to the character's end.
static long char_start(std::string_view s, size_t pos) {
  while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return static_cast<long>(pos);
}

std::optional<Match> Regex::search(std::string_view s, size_t pos) const {
  if (pos > s.size()) return std::nullopt;
  Matcher m(impl_->prog, s);
  if (!m.search(char_start(s, pos))) return std::nullopt;
  return impl_->result(m, s);
}

std::optional<Match> Regex::match(std::string_view s, size_t pos) const {
  if (pos > s.size()) return std::nullopt;
  Matcher m(impl_->prog, s);
  if (!m.match_at(char_start(s, pos))) return std::nullopt;
  return impl_->result(m, s);
}

std::optional<Match> Regex::fullmatch(std::string_view s) const {
  Matcher m(impl_->prog, s);
  m.match_all = true;
  if (!m.match_at(0)) return std::nullopt;
  return impl_->result(m, s);
}

std::vector<Match> Regex::finditer(std::string_view s) const {
  std::vector<Match> out;
  impl_->scan(s, 0, [&](const Match& m) { out.push_back(m); });
  return out;
}

std::vector<std::vector<std::string>> Regex::findall(std::string_view s) const {
  std::vector<std::vector<std::string>> out;
  int ng = impl_->prog.ngroups;
  impl_->scan(s, 0, [&](const Match& m) {
    std::vector<std::string> row;
    if (ng == 0) {
      row.emplace_back(m.group(0));
    } else {
      for (int g = 1; g <= ng; ++g) row.emplace_back(m.group(g));
    }
    out.push_back(std::move(row));
  });
  return out;
}

std::string Regex::sub(std::string_view repl_template, std::string_view s, size_t count) const {
  Template t(repl_template, impl_->prog.ngroups, [this](std::string_view name) { return group_index(name); });
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  impl_->scan(s, count, [&](const Match& m) {
    out.append(s.substr(last, m.start() - last));
    t.expand_into(out, m);
    last = m.end();
  });
  out.append(s.substr(last));
  return out;
}

std::string Regex::sub_fn(const std::function<std::string(const Match&)>& fn, std::string_view s, size_t count) const {
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  impl_->scan(s, count, [&](const Match& m) {
    out.append(s.substr(last, m.start() - last));
    out += fn(m);
    last = m.end();
  });
  out.append(s.substr(last));
  return out;
}

std::vector<std::optional<std::string>> Regex::split(std::string_view s, size_t maxsplit) const {
  std::vector<std::optional<std::string>> out;
  size_t last = 0;
  int ng = impl_->prog.ngroups;
  impl_->scan(s, maxsplit, [&](const Match& m) {
    out.emplace_back(std::string(s.substr(last, m.start() - last)));
    for (int g = 1; g <= ng; ++g) {
      if (m.matched(g))
        out.emplace_back(std::string(m.group(g)));
      else
        out.emplace_back(std::nullopt);
    }
    last = m.end();
  });
  out.emplace_back(std::string(s.substr(last)));
  return out;
}
std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '(':
      case ')':
      case '[':
      case ']':
      case '{':
      case '}':
      case '?':
      case '*':
      case '+':
      case '-':
      case '|':
      case '^':
      case '$':
      case '\\':
      case '.':
      case '&':
      case '~':
      case '#':
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\v':
      case '\f': out.push_back('\\'); break;
      default: break;
    }
    out.push_back(c);
  }
  return out;
}

const Regex& cached(std::string_view pattern, int flags) {
  static std::mutex mu;
  static std::unordered_map<std::string, std::unique_ptr<Regex>> cache;
  std::string key = std::to_string(flags);
  key.push_back('\0');
  key.append(pattern);
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(key);
  if (it != cache.end()) return *it->second;
  auto rx = std::make_unique<Regex>(pattern, flags);
  const Regex& ref = *rx;
  cache.emplace(std::move(key), std::move(rx));
  return ref;
}

}  // namespace core::regex
