// The pairing of two subtitle files by time against a plain reference: a
// table over every pair of prefixes of the two cue lists, which tries every
// row a cue may stand in. The bytes give two short lists of cues (times on a
// half-second grid, some without times, some instants, some backwards).
//
// The rows must hold every cue once, in both orders; a row with cues of both
// files must be one cue with one overlapping cue, or one cue with
// consecutive cues that lie mostly within it; and what the rows are worth
// (time in overlaps, then cues paired) must be the reference's best. Lists
// with the same times cue for cue must pair by position instead.
#include <algorithm>

#include "core/cue_align.hpp"
#include "fuzz_common.hpp"

namespace {

namespace al = core::align;

struct Score {
  long long overlap = 0, cues = 0;
  bool operator==(const Score& o) const { return overlap == o.overlap && cues == o.cues; }
};
bool better(const Score& x, const Score& y) { return x.overlap != y.overlap ? x.overlap > y.overlap : x.cues > y.cues; }

std::vector<al::Times> cue_list(fuzz::Choices& c) {
  std::vector<al::Times> out(c.below(11));
  for (al::Times& t : out) {
    unsigned kind = c.below(8);
    if (kind == 0) continue;  // no times
    const long long start = 500LL * c.below(24);
    const long long length = kind == 1 ? 0 : kind == 2 ? -500 : 500LL * c.below(8) + 500;
    t = al::Span{start, start + length};
  }
  return out;
}

std::string show(const std::vector<al::Times>& cues) {
  std::string out;
  for (const al::Times& t : cues)
    out += t ? "[" + std::to_string(t->start_ms) + "," + std::to_string(t->end_ms) + "] " : "[-] ";
  return out;
}

// The worth of a row of cues of both files, or nullopt for a row that may not be.
std::optional<Score> row_worth(const std::vector<al::Times>& centre_side, size_t centre,
                               const std::vector<al::Times>& leaf_side, size_t first, size_t count) {
  Score s{0, static_cast<long long>(count) + 1};
  for (size_t k = first; k < first + count; ++k) {
    long long o = al::overlap(centre_side[centre], leaf_side[k]);
    if (o <= 0 || (count > 1 && !al::mostly_within(leaf_side[k], centre_side[centre]))) return std::nullopt;
    s.overlap += o;
  }
  return s;
}

Score reference(const std::vector<al::Times>& en, const std::vector<al::Times>& ja) {
  const size_t n = en.size(), m = ja.size();
  std::vector<std::vector<Score>> f(n + 1, std::vector<Score>(m + 1));
  for (size_t i = 0; i <= n; ++i)
    for (size_t j = 0; j <= m; ++j) {
      Score& best = f[i][j];
      auto offer = [&](const Score& before, const Score& row) {
        Score s{before.overlap + row.overlap, before.cues + row.cues};
        if (better(s, best)) best = s;
      };
      if (i) offer(f[i - 1][j], {});
      if (j) offer(f[i][j - 1], {});
      for (size_t k = 1; i && k <= j; ++k)
        if (auto w = row_worth(en, i - 1, ja, j - k, k)) offer(f[i - 1][j - k], *w);
      for (size_t k = 2; j && k <= i; ++k)
        if (auto w = row_worth(ja, j - 1, en, i - k, k)) offer(f[i - k][j - 1], *w);
    }
  return f[n][m];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Choices c(data, size);
  std::vector<al::Times> en = cue_list(c), ja = c.flip() ? en : cue_list(c);
  const std::string at = "English " + show(en) + "\nJapanese " + show(ja) + "\n";
  al::Alignment a = al::by_time(en, ja);

  size_t next_en = 0, next_ja = 0, en_alone = 0, ja_alone = 0;
  Score worth;
  for (const al::Row& r : a.rows) {
    FUZZ_CHECK(r.english_count || r.japanese_count, at + "an empty row");
    if (r.english_count) FUZZ_CHECK(r.english_first == next_en, at + "English order");
    if (r.japanese_count) FUZZ_CHECK(r.japanese_first == next_ja, at + "Japanese order");
    next_en += r.english_count;
    next_ja += r.japanese_count;
    if (!r.japanese_count) en_alone += r.english_count;
    if (!r.english_count) ja_alone += r.japanese_count;
    if (!r.english_count || !r.japanese_count) continue;
    FUZZ_CHECK(r.english_count == 1 || r.japanese_count == 1, at + "a row of several cues on both sides");
    std::optional<Score> w = r.english_count == 1
                                 ? row_worth(en, r.english_first, ja, r.japanese_first, r.japanese_count)
                                 : row_worth(ja, r.japanese_first, en, r.english_first, r.english_count);
    FUZZ_CHECK(w, at + "a row of cues that do not belong together");
    worth = {worth.overlap + w->overlap, worth.cues + w->cues};
  }
  FUZZ_CHECK(next_en == en.size() && next_ja == ja.size(), at + "cues left out");
  FUZZ_CHECK(en_alone == a.english_alone && ja_alone == a.japanese_alone, at + "the counts of cues alone");

  // Lists with the same times cue for cue pair by position, whatever else
  // their overlaps would allow (cues nested in others can be grouped so that
  // a stretch of time counts twice).
  const bool same =
      en.size() == ja.size() &&
      std::equal(en.begin(), en.end(), ja.begin(), [](const al::Times& x, const al::Times& y) { return x && x == y; });
  if (same) {
    FUZZ_CHECK(a.rows == al::by_position(en.size(), ja.size()).rows, at + "same times, not by position");
    return 0;
  }
  const Score best = reference(en, ja);
  FUZZ_CHECK(worth == best, at + "not the best rows: " + std::to_string(worth.overlap) + "/" +
                                std::to_string(worth.cues) + " against " + std::to_string(best.overlap) + "/" +
                                std::to_string(best.cues));
  return 0;
}
