// Small helpers shared by the fuzz targets: failing checks, the text forms the
// modules receive, words and their order, and a reader that turns fuzz bytes
// into choices.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/fsio.hpp"
#include "core/text.hpp"

namespace fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n%s\n", file, line, what, detail.c_str());
  std::abort();
}

// Checks an invariant; a broken one aborts, so libFuzzer keeps the input.
#define FUZZ_CHECK(cond, detail)                                    \
  do {                                                              \
    if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)

inline std::string_view bytes(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Text that a Python str can hold (UTF-8 without errors).
inline bool valid_utf8(std::string_view s) { return core::fs::utf8_error_at(s) == std::string_view::npos; }

inline std::string show(std::string_view s) { return core::text::repr(s); }

// The lines of a text file as Python's readlines() gives them in text mode.
inline std::vector<std::string> lines_as_read(std::string_view text) {
  return core::text::readlines(core::text::universal_newlines(text));
}

inline std::vector<std::string> words(std::string_view s) { return core::text::split_ws(s); }

inline void append_words(std::vector<std::string>& out, std::string_view s) {
  for (std::string& w : words(s)) out.push_back(std::move(w));
}

inline std::string join_words(const std::vector<std::string>& w) { return core::text::join(w, " "); }

// Whether every item of part occurs in whole, in the same order.
inline bool is_subsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t j = 0;
  for (const std::string& p : part) {
    while (j < whole.size() && whole[j] != p) ++j;
    if (j == whole.size()) return false;
    ++j;
  }
  return true;
}

// A cue number as the readers give it: ASCII digits without leading zeros.
inline bool canonical_number(const std::string& id) {
  if (id.empty() || (id.size() > 1 && id[0] == '0')) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

// Two digits of v, as clock texts write minutes and seconds.
inline std::string two_digits(unsigned v) { return {char('0' + v / 10 % 10), char('0' + v % 10)}; }

// Choices drawn from the fuzz bytes; an exhausted input gives zeros.
class Choices {
 public:
  Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // A number in [0, n).
  unsigned below(unsigned n) { return n == 0 ? 0 : byte() % n; }
  bool flip() { return byte() & 1; }
  bool empty() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A clock text "H:MM:SS<sep>mmm" with hours of hour_width (1 or 2) digits.
inline std::string clock_text(Choices& c, int hour_width, char sep) {
  unsigned h = c.below(hour_width == 1 ? 10 : 100);
  std::string out = hour_width == 1 ? std::string(1, char('0' + h)) : two_digits(h);
  out += ':' + two_digits(c.below(60)) + ':' + two_digits(c.below(60)) + sep;
  return out + char('0' + c.below(10)) + two_digits(c.below(100));
}

}  // namespace fuzz
