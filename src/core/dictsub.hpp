// Dictionary substitutions: each entry is re.sub(r"\b" + re.escape(find) + r"\b",
// replacement, text) (or with the front boundary only), applied in file order.
// Matching is literal and native; the replacement is a re.sub template.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "core/pycsv.hpp"
#include "core/pyre.hpp"

namespace core::dict {

enum class Boundary { Both, FrontOnly };

class Entry {
 public:
  // Raises the core's Re error for a malformed template, as re.sub would.
  Entry(std::string find, std::string_view replacement_template, Boundary boundary);
  // One re.sub pass of this entry over text.
  std::string apply(std::string_view text) const;
  const std::string& find() const { return find_; }

 private:
  std::string find_;
  Boundary boundary_;
  core::pyre::Template repl_;
};

class Dictionary {
 public:
  Dictionary() = default;
  // Entries from rows: field 1 is the text to find, field 2 the template.
  // first_row: index of the first row used (1 drops a header row; a file
  // without that row is an error, as taking it from an empty reader is).
  // Blank rows (no fields) are always skipped. A non-blank row with fewer
  // than two fields raises an error; with exact_fields > 0 a row whose field
  // count differs raises one too (the transcription's five-field form),
  // naming the row and, when given, the source file.
  // A malformed replacement template is reported by apply(), as re.sub
  // reports it when the substitution runs.
  static Dictionary from_rows(const core::pycsv::Rows& rows, Boundary boundary, size_t first_row = 0,
                              size_t exact_fields = 0, const std::string& source = "");
  // Every entry in order, each seeing the previous one's result.
  std::string apply(std::string_view text) const;
  size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  // Byte sets used to skip entries that cannot occur in a text: the bytes an
  // entry's text to find needs, and the bytes its replacement can bring in.
  struct ByteSet {
    uint64_t w[4] = {0, 0, 0, 0};
  };
  std::vector<Entry> entries_;
  std::vector<ByteSet> needs_, brings_;
  std::shared_ptr<const core::Error> template_error_;  // raised by apply()
};

// from_rows of a cached CSV file, itself cached per (path, options) and
// rebuilt only when the file changed.
std::shared_ptr<const Dictionary> load(const std::string& path, Boundary boundary, size_t first_row = 0,
                                       size_t exact_fields = 0);

}  // namespace core::dict
