// Dictionary substitutions matched natively: an entry is the literal text to
// find with Python's \b rule at its edges, replaced through a re.sub template.
#include "core/dictsub.hpp"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "core/errors.hpp"
#include "core/text.hpp"

namespace core::dict {

namespace {

bool word_before(std::string_view s, size_t i) {
  if (i == 0) return false;
  size_t j = core::text::prev_cp_start(s, i);
  return core::text::is_word(core::text::next_cp(s, j));
}

bool word_at(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  return core::text::is_word(core::text::next_cp(s, i));
}

// re's \b at byte offset i.
bool boundary_at(std::string_view s, size_t i) { return word_before(s, i) != word_at(s, i); }

}  // namespace

Entry::Entry(std::string find, std::string_view replacement_template, Boundary boundary)
    : find_(std::move(find)), boundary_(boundary), repl_(replacement_template, 0) {}

std::string Entry::apply(std::string_view text) const {
  const size_t n = find_.size();
  if (n == 0) {
    // An empty pattern of boundaries matches, empty, at every word boundary.
    std::string out;
    size_t last = 0;
    core::pyre::Match m;
    m.subject = text;
    for (size_t i = 0; i <= text.size();) {
      if (boundary_at(text, i)) {
        out.append(text.substr(last, i - last));
        m.spans = {static_cast<long>(i), static_cast<long>(i)};
        repl_.expand_into(out, m);
        last = i;
      }
      if (i == text.size()) break;
      core::text::next_cp(text, i);
    }
    out.append(text.substr(last));
    return out;
  }
  size_t pos = text.find(find_);
  if (pos == std::string_view::npos) return std::string(text);
  std::string out;
  size_t last = 0;
  core::pyre::Match m;
  m.subject = text;
  while (pos != std::string_view::npos) {
    size_t end = pos + n;
    if (boundary_at(text, pos) && (boundary_ == Boundary::FrontOnly || boundary_at(text, end))) {
      out.append(text.substr(last, pos - last));
      m.spans = {static_cast<long>(pos), static_cast<long>(end)};
      repl_.expand_into(out, m);
      last = end;
      pos = text.find(find_, end);
    } else {
      pos = text.find(find_, pos + 1);
    }
  }
  if (last == 0 && out.empty()) return std::string(text);
  out.append(text.substr(last));
  return out;
}

Dictionary Dictionary::from_rows(const core::pycsv::Rows& rows, Boundary boundary, size_t first_row,
                                 size_t exact_fields, const std::string& source) {
  Dictionary d;
  if (rows.size() < first_row) throw core::value_error("the dictionary file is empty: it has no header row");
  for (size_t r = first_row; r < rows.size(); ++r) {
    const core::pycsv::Row& row = rows[r];
    if (row.empty()) continue;
    if (exact_fields > 0 && row.size() != exact_fields) {
      // Names the file and the row (counted from 1, blank rows included).
      const std::string where = (source.empty() ? "" : source + ", ") + "row " + std::to_string(r + 1) + ": ";
      if (row.size() < exact_fields)
        throw core::value_error(where + "not enough values to unpack (expected " + std::to_string(exact_fields) +
                                ", got " + std::to_string(row.size()) + ")");
      throw core::value_error(where + "too many values to unpack (expected " + std::to_string(exact_fields) + ")");
    }
    if (row.size() < 2) throw Error(ErrKind::Index, "list index out of range");
    if (d.template_error_) continue;  // rows are still checked; the first bad template is reported
    try {
      d.entries_.emplace_back(row[0], row[1], boundary);
    } catch (const core::Error& e) {
      d.template_error_ = std::make_shared<const core::Error>(e);
      continue;
    }
    ByteSet need, brings;
    for (unsigned char b : row[0]) need.w[b >> 6] |= uint64_t{1} << (b & 63);
    if (row[1].find('\\') != std::string::npos) {
      for (auto& w : brings.w) w = ~uint64_t{0};  // escapes can bring in any byte
    } else {
      for (unsigned char b : row[1]) brings.w[b >> 6] |= uint64_t{1} << (b & 63);
    }
    d.needs_.push_back(need);
    d.brings_.push_back(brings);
  }
  return d;
}

namespace {

// Byte triples of a text, hashed into 4096 bits.
struct TripleSet {
  uint64_t bits[64];
  static unsigned hash(unsigned a, unsigned b, unsigned c) { return ((a << 6) ^ (b << 3) ^ c) & 4095u; }
  bool may_hold(const std::string& f) const {
    if (f.size() < 3) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(f.data());
    unsigned h = hash(p[0], p[1], p[2]);
    return (bits[h >> 6] >> (h & 63)) & 1;
  }
};

}  // namespace

std::string Dictionary::apply(std::string_view text) const {
  if (template_error_) throw *template_error_;
  std::string cur(text);
  if (entries_.empty()) return cur;
  // Entries that cannot occur in the text are not searched for. Until the
  // first replacement, the text's byte triples tell (an entry whose first
  // three bytes never occur together cannot match); from then on the bytes the
  // text holds do, kept as a superset by adding what each replacement can
  // bring in. A hash collision only costs the search made anyway.
  TripleSet triples;
  std::memset(triples.bits, 0, sizeof triples.bits);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(cur.data());
  if (cur.size() >= 3) {
    unsigned a = p[0], b = p[1];
    for (size_t i = 2; i < cur.size(); ++i) {
      unsigned c = p[i];
      unsigned h = TripleSet::hash(a, b, c);
      triples.bits[h >> 6] |= uint64_t{1} << (h & 63);
      a = b;
      b = c;
    }
  }
  bool changed = false;
  ByteSet have;
  const size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    const Entry& e = entries_[i];
    if (!changed) {
      if (!triples.may_hold(e.find())) continue;
    } else {
      const ByteSet& need = needs_[i];
      if ((need.w[0] & ~have.w[0]) | (need.w[1] & ~have.w[1]) | (need.w[2] & ~have.w[2]) |
          (need.w[3] & ~have.w[3]))
        continue;
    }
    if (e.find().empty() || cur.find(e.find()) != std::string::npos) {
      cur = e.apply(cur);
      if (!changed) {
        for (unsigned char ch : cur) have.w[ch >> 6] |= uint64_t{1} << (ch & 63);
        changed = true;
      } else {
        for (int k = 0; k < 4; ++k) have.w[k] |= brings_[i].w[k];
      }
    }
  }
  return cur;
}

std::shared_ptr<const Dictionary> load(const std::string& path, Boundary boundary, size_t first_row,
                                       size_t exact_fields) {
  struct Cached {
    std::shared_ptr<const core::pycsv::Rows> rows;
    std::shared_ptr<const Dictionary> dict;
  };
  using Key = std::tuple<std::string, int, size_t, size_t>;
  static std::mutex mu;
  static std::map<Key, Cached> cache;

  std::shared_ptr<const core::pycsv::Rows> rows = core::pycsv::read_file(path);
  Key key{path, static_cast<int>(boundary), first_row, exact_fields};
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = cache.find(key);
    if (it != cache.end() && it->second.rows == rows) return it->second.dict;
  }
  auto dict = std::make_shared<const Dictionary>(Dictionary::from_rows(*rows, boundary, first_row, exact_fields, path));
  std::lock_guard<std::mutex> lock(mu);
  cache[key] = Cached{rows, dict};
  return dict;
}

}  // namespace core::dict
