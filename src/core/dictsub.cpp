// Dictionary substitutions matched natively: an entry is the literal text to
// find with Python's \b rule at its edges, replaced through a re.sub template.
#include "core/dictsub.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "core/markup.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors.hpp"
#include "core/text.hpp"

namespace core::dict {

namespace {

using core::text::word_at;
using core::text::word_before;

// re's \b at byte offset i.
bool boundary_at(std::string_view s, size_t i) { return word_before(s, i) != word_at(s, i); }

}  // namespace

Entry::Entry(std::string find, std::string_view replacement_template, Boundary boundary)
    : find_(std::move(find)), boundary_(boundary), repl_(replacement_template, 0) {}

std::string Entry::apply(std::string_view text) const {
  std::string out;
  if (!apply_into(text, out)) return std::string(text);
  return out;
}

bool Entry::apply_into(std::string_view text, std::string& out, std::vector<std::pair<size_t, size_t>>* placed) const {
  out.clear();
  if (placed) placed->clear();
  const size_t n = find_.size();
  core::regex::Match m;
  m.subject = text;
  size_t last = 0;
  bool matched = false;
  if (n == 0) {
    // An empty pattern of boundaries matches, empty, at every word boundary.
    for (size_t i = 0; i <= text.size();) {
      if (boundary_at(text, i)) {
        out.append(text.substr(last, i - last));
        m.spans = {static_cast<long>(i), static_cast<long>(i)};
        const size_t at = out.size();
        repl_.expand_into(out, m);
        if (placed) placed->emplace_back(at, out.size());
        last = i;
        matched = true;
      }
      if (i == text.size()) break;
      core::text::next_cp(text, i);
    }
  } else {
    size_t pos = text.find(find_);
    while (pos != std::string_view::npos) {
      size_t end = pos + n;
      if (boundary_at(text, pos) && (boundary_ == Boundary::FrontOnly || boundary_at(text, end))) {
        out.append(text.substr(last, pos - last));
        m.spans = {static_cast<long>(pos), static_cast<long>(end)};
        const size_t at = out.size();
        repl_.expand_into(out, m);
        if (placed) placed->emplace_back(at, out.size());
        last = end;
        matched = true;
        pos = text.find(find_, end);
      } else {
        pos = text.find(find_, pos + 1);
      }
    }
  }
  if (!matched) return false;
  out.append(text.substr(last));
  return true;
}

Dictionary Dictionary::from_rows(const core::csv::Rows& rows, Boundary boundary, size_t first_row, size_t exact_fields,
                                 const std::string& source) {
  Dictionary d;
  if (rows.size() < first_row) throw core::value_error("the dictionary file is empty: it has no header row");
  for (size_t r = first_row; r < rows.size(); ++r) {
    const core::csv::Row& row = rows[r];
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
  }
  d.index_entries();
  return d;
}

namespace {

constexpr unsigned kBucketBits = 12;

unsigned bucket_of(const unsigned char* p) {
  uint32_t x = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (x * 0x9E3779B1u) >> (32 - kBucketBits);
}

// Kinds of bytes as \b sees them: 0 an ASCII character that is not a word
// character, 1 an ASCII word character, 2 a byte of a longer UTF-8 character
// (whose class is not looked up here).
enum ByteKind : unsigned char { kOther = 0, kWord = 1, kWide = 2 };

struct ByteKinds {
  unsigned char of[256];
  ByteKinds() {
    for (int b = 0; b < 256; ++b) {
      const bool word = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
      of[b] = b >= 0x80 ? kWide : word ? kWord : kOther;
    }
  }
};
const ByteKinds kKinds;

}  // namespace

void Dictionary::index_entries() {
  // A byte that every entry's text holds, the least common in English text
  // of those (one that is no letter, else an upper-case letter), if any.
  common_byte_ = -1;
  if (!entries_.empty()) {
    bool in_all[256];
    std::fill(in_all, in_all + 256, true);
    for (const Entry& e : entries_) {
      bool here[256] = {};
      for (char c : e.find()) here[static_cast<unsigned char>(c)] = true;
      for (int b = 0; b < 256; ++b) in_all[b] = in_all[b] && here[b];
    }
    auto rank = [](int b) { return (b >= 'a' && b <= 'z') ? 2 : (b >= 'A' && b <= 'Z') ? 1 : 0; };
    for (int b = 0; b < 256; ++b)
      if (in_all[b] && (common_byte_ < 0 || rank(b) < rank(common_byte_))) common_byte_ = b;
  }
  const size_t buckets = size_t{1} << kBucketBits;
  for (auto& used : bucket_used_) used.assign(buckets / 64, 0);
  bucket_start_.assign(buckets + 1, 0);
  std::vector<unsigned> bucket(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string& f = entries_[i].find();
    if (f.empty()) {
      empty_entries_.push_back(static_cast<uint32_t>(i));
      continue;
    }
    // \b before a word character needs a non-word character (or the start)
    // before it, and before any other character a word character.
    const unsigned char first = kKinds.of[static_cast<unsigned char>(f[0])];
    unsigned char after = 0;  // bit k: can match after a byte of kind k
    for (unsigned before : {kOther, kWord, kWide})
      if (first == kWide || before == kWide || (first == kWord) != (before == kWord)) after |= 1u << before;
    for (unsigned before : {kOther, kWord, kWide}) any_used_[before] |= (after >> before) & 1;
    if (f.size() < 3) {
      short_entries_.push_back({static_cast<uint32_t>(i), after});
      short_first_[static_cast<unsigned char>(f[0])] = 1;
      continue;
    }
    const unsigned b = bucket_of(reinterpret_cast<const unsigned char*>(f.data()));
    bucket[i] = b;
    ++bucket_start_[b + 1];
    for (unsigned before : {kOther, kWord, kWide})
      if ((after >> before) & 1) bucket_used_[before][b >> 6] |= uint64_t{1} << (b & 63);
  }
  for (size_t b = 0; b < buckets; ++b) bucket_start_[b + 1] += bucket_start_[b];
  bucket_entries_.resize(bucket_start_[buckets]);
  std::vector<uint32_t> fill(bucket_start_.begin(), bucket_start_.end() - 1);
  for (size_t i = 0; i < entries_.size(); ++i)  // in entry order within each bucket
    if (entries_[i].find().size() >= 3) bucket_entries_[fill[bucket[i]]++] = static_cast<uint32_t>(i);
}

namespace {

// Bit j set: byte j of the 16 at p is not an ASCII word character.
unsigned not_word_16(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Compared as signed bytes: those of longer characters are negative and in no range.
  auto in = [&](char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  const __m128i word = _mm_or_si128(_mm_or_si128(in('0', '9'), in('A', 'Z')),
                                    _mm_or_si128(in('a', 'z'), _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))));
  return ~static_cast<unsigned>(_mm_movemask_epi8(word)) & 0xFFFFu;
#else
  unsigned m = 0;
  for (unsigned j = 0; j < 16; ++j) m |= unsigned{kKinds.of[p[j]] != kWord} << j;
  return m;
#endif
}

}  // namespace

void Dictionary::mark_at(std::string_view text, size_t i, unsigned before, size_t from, uint64_t* maybe) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  auto set = [&](uint32_t k) {
    if (k >= from) maybe[k >> 6] |= uint64_t{1} << (k & 63);
  };
  if (short_first_[p[i]]) {
    for (const Short& s : short_entries_) {
      const std::string& f = entries_[s.entry].find();
      if (((s.after >> before) & 1) && i + f.size() <= n && p[i] == static_cast<unsigned char>(f[0]) &&
          (f.size() == 1 || p[i + 1] == static_cast<unsigned char>(f[1])))
        set(s.entry);
    }
  }
  if (i + 3 > n) return;
  const unsigned b = bucket_of(p + i);
  if (!((bucket_used_[before][b >> 6] >> (b & 63)) & 1)) return;
  for (uint32_t k = bucket_start_[b]; k < bucket_start_[b + 1]; ++k) set(bucket_entries_[k]);
}

void Dictionary::mark_near(std::string_view text, const std::vector<std::pair<size_t, size_t>>& placed, size_t from,
                           uint64_t* maybe) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  for (const auto& [begin, end] : placed) {
    // The positions whose first three bytes, or the byte before them, are new.
    for (size_t i = begin >= 2 ? begin - 2 : 0; i <= end && i < text.size(); ++i) {
      const unsigned before = i == 0 ? unsigned{kOther} : kKinds.of[p[i - 1]];
      if (any_used_[before]) mark_at(text, i, before, from, maybe);
    }
  }
}

void Dictionary::mark_candidates(std::string_view text, size_t from, uint64_t* maybe) const {
  std::fill(maybe, maybe + (entries_.size() + 63) / 64, 0);
  for (uint32_t k : empty_entries_)
    if (k >= from) maybe[k >> 6] |= uint64_t{1} << (k & 63);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // The entries that can start at position i, after a byte of kind `before`.
  auto mark = [&](size_t i, unsigned before) { mark_at(text, i, before, from, maybe); };
  if (n == 0) return;
  mark(0, kOther);  // the start of the text: no word character before it
  if (any_used_[kWord]) {
    for (size_t i = 1; i < n; ++i) {
      const unsigned before = kKinds.of[p[i - 1]];
      if (any_used_[before]) mark(i, before);
    }
    return;
  }
  // No entry starts right after a word character: only the positions after
  // the other bytes are looked at, found sixteen at a time. Those whose first
  // bytes hit a bucket in use, or may start a short entry, are noted without
  // branching and looked at afterwards.
  size_t hits[64];
  size_t count = 0;
  unsigned char tail[32];                // the last positions, padded with bytes no hit depends on
  for (size_t i = 1; i < n; i += 16) {   // positions i .. i + 15
    const unsigned char* q = p + i - 1;  // q[j + 1] is the first byte at position i + j
    unsigned m;
    if (i + 18 <= n) {
      m = not_word_16(q);
    } else {
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, q, n - i + 1);
      q = tail;
      m = not_word_16(q) & ((1u << (n - i)) - 1);
    }
    for (; m; m &= m - 1) {
      const unsigned j = static_cast<unsigned>(__builtin_ctz(m));
      const unsigned before = kKinds.of[q[j]];
      const unsigned b = bucket_of(q + j + 1);
      hits[count] = i + j;
      count += ((bucket_used_[before][b >> 6] >> (b & 63)) & 1) | short_first_[q[j + 1]];
    }
    if (count > 64 - 16) {
      for (size_t k = 0; k < count; ++k) mark(hits[k], kKinds.of[p[hits[k] - 1]]);
      count = 0;
    }
  }
  for (size_t k = 0; k < count; ++k) mark(hits[k], kKinds.of[p[hits[k] - 1]]);
}

std::string Dictionary::apply(std::string_view text) const { return rewrite(std::string(text)); }

std::string Dictionary::rewrite(std::string cur) const {
  if (template_error_) throw *template_error_;
  bool markup = false;
  rewrite_text(cur, &markup);
  if (!markup) return cur;
  // Markup in a cue text is written back as it stands: the entries work on
  // the text between it, each run on its own. Markup begins with '<' or '{'
  // and ends with '>' or '}', none a word character, so \b holds at a run's
  // ends just where it holds in the whole text.
  std::string out;
  out.reserve(cur.size());
  core::markup::scan(
      cur,
      [&](std::string_view t) {
        std::string run(t);
        rewrite_text(run, nullptr);
        out += run;
      },
      [&](std::string_view m, const core::markup::Found&) { out.append(m); });
  return out;
}

void Dictionary::rewrite_text(std::string& cur, bool* markup) const {
  const size_t n = entries_.size();
  if (n == 0) return;
  // Every entry holds this byte: a text without it holds none of them.
  if (common_byte_ >= 0 && cur.find(static_cast<char>(common_byte_)) == std::string::npos) return;
  // Only entries whose first three bytes occur in the text where \b can hold
  // are searched for (a hash collision only costs a search). A replacement
  // changes the text, and what it brings in may be what a later entry finds:
  // the places next to what it put in are looked at for the entries after it.
  const size_t words = (n + 63) / 64;
  uint64_t small[4];
  std::vector<uint64_t> large;
  uint64_t* maybe = words <= 4 ? small : (large.resize(words), large.data());
  std::string next;
  std::vector<std::pair<size_t, size_t>> placed;
  mark_candidates(cur, 0, maybe);
  size_t from = 0;
  while (from < n) {
    size_t applied = n;
    for (size_t w = from / 64; w < words && applied == n; ++w) {
      for (uint64_t bits = maybe[w]; bits; bits &= bits - 1) {
        const size_t i = w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
        if (i < from) continue;
        if (entries_[i].apply_into(cur, next, &placed)) {
          // Most texts have no entry that applies: markup is looked for
          // only once one does, in the text as it was given.
          if (markup && core::markup::may_hold(cur)) {
            *markup = true;
            return;
          }
          markup = nullptr;
          applied = i;
          break;
        }
      }
    }
    if (applied == n) break;
    cur.swap(next);
    from = applied + 1;
    mark_near(cur, placed, from, maybe);
  }
}

namespace {

// load() without a CallScope: the file's rows are checked at every call.
std::shared_ptr<const Dictionary> load_checked(const std::string& path, Boundary boundary, size_t first_row,
                                               size_t exact_fields) {
  struct Cached {
    std::shared_ptr<const core::csv::Rows> rows;
    std::shared_ptr<const Dictionary> dict;
  };
  using Key = std::tuple<std::string, int, size_t, size_t>;
  static std::mutex mu;
  static std::map<Key, Cached> cache;

  std::shared_ptr<const core::csv::Rows> rows = core::csv::read_file(path);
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

// The dictionaries loaded in this thread's open CallScope, if there is one
// (a call uses one or two: looked for in a list, with no key made per look).
struct ScopeEntry {
  std::string path;
  Boundary boundary;
  size_t first_row, exact_fields;
  std::shared_ptr<const Dictionary> dict;
};
thread_local std::vector<ScopeEntry>* t_scope = nullptr;

}  // namespace

CallScope::CallScope() : outermost_(t_scope == nullptr) {
  if (outermost_) t_scope = new std::vector<ScopeEntry>();
}

CallScope::~CallScope() {
  if (!outermost_) return;
  delete t_scope;
  t_scope = nullptr;
}

std::shared_ptr<const Dictionary> load(const std::string& path, Boundary boundary, size_t first_row,
                                       size_t exact_fields) {
  if (!t_scope) return load_checked(path, boundary, first_row, exact_fields);
  for (const ScopeEntry& e : *t_scope)
    if (e.boundary == boundary && e.first_row == first_row && e.exact_fields == exact_fields && e.path == path)
      return e.dict;
  std::shared_ptr<const Dictionary> dict = load_checked(path, boundary, first_row, exact_fields);
  t_scope->push_back({path, boundary, first_row, exact_fields, dict});
  return dict;
}

}  // namespace core::dict
