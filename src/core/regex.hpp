// Regular expressions: same results as Python 3.11's `re` on str
// patterns: Unicode \d \w \s \b, Python's \Z, re.sub templates with their
// errors, Python's rules for empty matches in sub/finditer/split/findall.
// Text is UTF-8; positions are byte offsets into the subject. A byte that
// begins no well-formed character is read as a character of its own
// (U+DC80..U+DCFF, as Python's surrogateescape reads it). Groups nested
// deeper than 500 raise RecursionError (core::ErrKind::Recursion), as
// Python's parser runs out of recursion; a match attempt that backtracks
// past its budget raises a runtime error instead of running for hours.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::regex {

// Flag values as in Python's re module.
enum Flags : int { NOFLAG = 0, IGNORECASE = 2, MULTILINE = 8, DOTALL = 16, VERBOSE = 64, ASCII = 256 };

struct Match {
  std::string_view subject;
  std::vector<long> spans;  // 2 per group, group 0 first; -1 where a group did not take part
  bool matched(int g = 0) const { return spans[2 * g] >= 0; }
  size_t start(int g = 0) const { return static_cast<size_t>(spans[2 * g]); }
  size_t end(int g = 0) const { return static_cast<size_t>(spans[2 * g + 1]); }
  std::string_view group(int g = 0) const {
    return matched(g) ? subject.substr(start(g), end(g) - start(g)) : std::string_view();
  }
  int groups() const { return static_cast<int>(spans.size() / 2) - 1; }
};

class Regex {
 public:
  // Compiles a pattern written in Python's syntax; a bad pattern raises the
  // core's Re error (re.error in Python).
  explicit Regex(std::string_view pattern, int flags = NOFLAG);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  int groups() const;
  int group_index(std::string_view name) const;  // -1 when there is no such group

  std::optional<Match> search(std::string_view s, size_t pos = 0) const;
  std::optional<Match> match(std::string_view s, size_t pos = 0) const;  // anchored at pos
  std::optional<Match> fullmatch(std::string_view s) const;
  std::vector<Match> finditer(std::string_view s) const;
  // re.findall: per match, the whole match when the pattern has no group,
  // otherwise each group's text ("" for a group that did not take part).
  std::vector<std::vector<std::string>> findall(std::string_view s) const;
  // re.sub with a replacement template (compiled first: a bad template raises
  // even when nothing matches). count 0 means all.
  std::string sub(std::string_view repl_template, std::string_view s, size_t count = 0) const;
  std::string sub_fn(const std::function<std::string(const Match&)>& fn, std::string_view s, size_t count = 0) const;
  // re.split; captured groups are included, nullopt standing for None.
  std::vector<std::optional<std::string>> split(std::string_view s, size_t maxsplit = 0) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A compiled replacement template of re.sub, bound to the group count of a pattern.
class Template {
 public:
  Template(std::string_view repl, int groups, const std::function<int(std::string_view)>& group_index = nullptr);
  void expand_into(std::string& out, const Match& m) const;
  bool literal() const { return parts_.size() == 1 && parts_[0].group < 0; }

 private:
  struct Part {
    std::string text;
    int group = -1;
  };
  std::vector<Part> parts_;
};

std::string escape(std::string_view s);  // re.escape

// Process-wide cache of compiled patterns for fixed patterns used in hot code.
const Regex& cached(std::string_view pattern, int flags = NOFLAG);

}  // namespace core::regex
