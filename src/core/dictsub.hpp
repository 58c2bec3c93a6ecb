// Dictionary substitutions: each entry is re.sub(r"\b" + re.escape(find) + r"\b",
// replacement, text) (or with the front boundary only), applied in file order.
// Matching is literal and native; the replacement is a re.sub template.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/csv_reader.hpp"
#include "core/errors.hpp"
#include "core/regex.hpp"

namespace core::dict {

enum class Boundary { Both, FrontOnly };

class Entry {
 public:
  // Raises the core's Re error for a malformed template, as re.sub would.
  Entry(std::string find, std::string_view replacement_template, Boundary boundary);
  // One re.sub pass of this entry over text.
  std::string apply(std::string_view text) const;
  // The same into out, only when something is replaced (returns whether);
  // with `placed` given, where each replacement stands in out, [begin, end).
  bool apply_into(std::string_view text, std::string& out,
                  std::vector<std::pair<size_t, size_t>>* placed = nullptr) const;
  const std::string& find() const { return find_; }

 private:
  std::string find_;
  Boundary boundary_;
  core::regex::Template repl_;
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
  static Dictionary from_rows(const core::csv::Rows& rows, Boundary boundary, size_t first_row = 0,
                              size_t exact_fields = 0, const std::string& source = "");
  // Every entry in order, each seeing the previous one's result.
  std::string apply(std::string_view text) const;
  // The same on a text the caller gives up (returned as it is when no entry applies).
  // Markup in the text (core/markup.hpp) is set aside: no entry rewrites it.
  std::string rewrite(std::string text) const;
  size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  // rewrite() in place, on text without markup. With `markup` given, a text
  // that holds markup is left unchanged, and *markup set, when an entry applies.
  void rewrite_text(std::string& text, bool* markup) const;
  void index_entries();  // fills the buckets below from entries_
  // Sets in the bits `maybe` the entries from `from` on whose text can occur in text.
  void mark_candidates(std::string_view text, size_t from, uint64_t* maybe) const;
  // Adds to `maybe` the entries from `from` on that can start at position i,
  // after a byte of kind `before`.
  void mark_at(std::string_view text, size_t i, unsigned before, size_t from, uint64_t* maybe) const;
  // Adds to `maybe` the entries from `from` on that can occur next to or in
  // the ranges `placed` of text (new there: the rest of the text was looked at).
  void mark_near(std::string_view text, const std::vector<std::pair<size_t, size_t>>& placed, size_t from,
                 uint64_t* maybe) const;

  std::vector<Entry> entries_;
  // The entries by a hash of the first three bytes of their text to find, so
  // that one pass over a text tells which entries it can hold: bucket b's
  // entries are bucket_entries_[bucket_start_[b] .. bucket_start_[b + 1]).
  // An entry matches only where \b holds before it, which depends on the
  // byte before the match: bucket_used_[k] marks the buckets of the entries
  // that can match after a byte of kind k (any other ASCII, an ASCII word
  // character, a byte of a longer character). Entries of one or two bytes
  // are compared at each such position instead, and empty ones always apply.
  struct Short {
    uint32_t entry;
    unsigned char after;  // bit k: can match after a byte of kind k
  };
  std::vector<uint64_t> bucket_used_[3];
  bool any_used_[3] = {false, false, false};
  std::vector<uint32_t> bucket_start_, bucket_entries_, empty_entries_;
  std::vector<Short> short_entries_;
  unsigned char short_first_[256] = {};                // 1 for the first bytes of the short entries
  std::shared_ptr<const core::Error> template_error_;  // raised by apply()
  int common_byte_ = -1;                               // a byte every entry's text holds, or -1
};

// from_rows of a cached CSV file, itself cached per (path, options) and
// rebuilt only when the file changed. Inside a CallScope the file is looked
// at only by the first load: later loads in the scope return that dictionary.
std::shared_ptr<const Dictionary> load(const std::string& path, Boundary boundary, size_t first_row = 0,
                                       size_t exact_fields = 0);

// One call of a public function: while an object of this class lives on a
// thread, load() on that thread checks each dictionary file once, so a call
// that applies a dictionary to every cue neither looks at the file per cue
// nor sees an edit land between two of its cues. Scopes nest; the outermost
// one decides.
class CallScope {
 public:
  CallScope();
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  bool outermost_;
};

}  // namespace core::dict
