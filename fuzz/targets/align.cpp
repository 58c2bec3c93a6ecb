// The pairing of two subtitle files by time against a plain reference: a
// table over every pair of prefixes of the two cue lists, which tries every
// row a cue may stand in. The bytes give two short lists of cues (times on a
// half-second grid, some without times, some instants, some backwards), or
// one list and a copy of it on another clock (moved, perhaps running slow or
// fast, perhaps with a cue lost, added or nudged).
//
// The rows must hold every cue once, in both orders; a row with cues of both
// files must be one cue with one overlapping cue, or one cue with
// consecutive cues that lie mostly within it; and what the rows are worth
// (cues paired, then rows of cues of both files, then time in overlaps) must
// be the reference's best, both measured on the Japanese times with the shift
// that the pairing took off. Lists of as many timed cues, each overlapping
// the cue at its own position in the other list, must pair by position; so
// must a copy of a list of two or more timed cues moved
// by more than a quarter second and nothing else, once a shift is taken.
// A shift must pay: the rows of the most time in overlaps with it overlap
// clearly longer than those without it, or it pairs the lists cue for cue
// (by position, every start and end within a quarter second of its
// partner's, at a rate within 5 %), or it brings every Japanese start and end
// within a quarter second of an English one and leaves fewer cues without a
// partner; lists whose every cue lies mostly within a cue of
// the other take none; a moved copy for which taking the move off pays well
// takes one. An unharmed copy on another clock (moved, running slow or fast)
// of three or more timed cues of some length, which is neither on one clock
// already nor paired cue for cue as it is, pairs by position.
#include <algorithm>
#include <cmath>

#include "core/cue_align.hpp"
#include "fuzz_common.hpp"

namespace {

namespace al = core::align;

struct Score {
  long long overlap = 0, cues = 0, rows = 0;
  bool operator==(const Score& o) const { return overlap == o.overlap && cues == o.cues && rows == o.rows; }
};
// Rows: the most cues paired, then the most rows, then the most time in
// overlaps. A shift is judged by time in overlaps first.
enum class Ranking { Partners, Overlap };
bool better(const Score& x, const Score& y, Ranking ranking) {
  if (ranking == Ranking::Overlap) return x.overlap != y.overlap ? x.overlap > y.overlap : x.cues > y.cues;
  if (x.cues != y.cues) return x.cues > y.cues;
  if (x.rows != y.rows) return x.rows > y.rows;
  return x.overlap > y.overlap;
}

std::vector<al::Times> cue_list(fuzz::Choices& c, size_t least = 0) {
  std::vector<al::Times> out(least + c.below(11));
  for (al::Times& t : out) {
    unsigned kind = c.below(8);
    if (kind == 0) continue;  // no times
    const long long start = 500LL * c.below(24);
    const long long length = kind == 1 ? 0 : kind == 2 ? -500 : 500LL * c.below(8) + 500;
    t = al::Span{start, start + length};
  }
  return out;
}

// A copy of `en` on another clock.
struct Copy {
  std::vector<al::Times> ja;
  bool moved_only = false;
  bool unharmed = false;  // moved and perhaps running at another rate, nothing else
  long long offset = 0;
};

Copy retimed(fuzz::Choices& c, const std::vector<al::Times>& en) {
  Copy out;
  out.offset = 100LL * c.below(101) - 5000;
  const double rate = c.flip() ? 1 : 1 + (static_cast<double>(c.below(41)) - 20) / 1000;
  for (const al::Times& t : en) {
    if (!t) {
      out.ja.push_back(t);
      continue;
    }
    auto at = [&](long long ms) { return std::llround(static_cast<double>(ms + out.offset) * rate); };
    out.ja.push_back(al::Span{at(t->start_ms), at(t->end_ms)});
  }
  const unsigned damage = c.below(4);  // none, a cue lost, one added, one nudged
  if (damage && !out.ja.empty()) {
    const size_t k = c.below(static_cast<unsigned>(out.ja.size()));
    if (damage == 1) out.ja.erase(out.ja.begin() + static_cast<std::ptrdiff_t>(k));
    if (damage == 2) out.ja.insert(out.ja.begin() + static_cast<std::ptrdiff_t>(k), cue_list(c, 1).front());
    if (damage == 3 && out.ja[k]) {
      const long long by = 100LL * c.below(11) - 500;
      out.ja[k] = al::Span{out.ja[k]->start_ms + by, out.ja[k]->end_ms + by};
    }
  }
  out.moved_only = !damage && rate == 1;
  out.unharmed = !damage;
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
  Score s{0, static_cast<long long>(count) + 1, 1};
  for (size_t k = first; k < first + count; ++k) {
    long long o = al::overlap(centre_side[centre], leaf_side[k]);
    if (o <= 0 || (count > 1 && !al::mostly_within(leaf_side[k], centre_side[centre]))) return std::nullopt;
    s.overlap += o;
  }
  return s;
}

// The time the cues of a list cover, added up (an instant counts as half a
// millisecond, as the pairing measures it).
long long covered(const std::vector<al::Times>& cues) {
  long long out = 0;
  for (const al::Times& t : cues) out += al::overlap(t, t);
  return out;
}

// Lists of as many timed cues, each start and end of the Japanese ones
// within a quarter second (and a millisecond of rounding) of its partner's.
bool each_meets_its_own(const std::vector<al::Times>& en, const std::vector<al::Times>& ja) {
  if (en.size() != ja.size()) return false;
  for (size_t i = 0; i < en.size(); ++i)
    if (!en[i] || !ja[i] || std::abs(en[i]->start_ms - ja[i]->start_ms) > 251 ||
        std::abs(std::max(en[i]->start_ms, en[i]->end_ms) - std::max(ja[i]->start_ms, ja[i]->end_ms)) > 251)
      return false;
  return true;
}

// Every start and end of the Japanese cues lies within a quarter second (and
// a millisecond) of a start or an end of an English cue.
bool all_meet(const std::vector<al::Times>& en, const std::vector<al::Times>& ja) {
  auto meets = [&](long long t) {
    return std::any_of(en.begin(), en.end(), [&](const al::Times& e) {
      return e && std::min(std::abs(e->start_ms - t), std::abs(std::max(e->start_ms, e->end_ms) - t)) <= 251;
    });
  };
  return std::all_of(ja.begin(), ja.end(), [&](const al::Times& j) {
    return !j || (meets(j->start_ms) && meets(std::max(j->start_ms, j->end_ms)));
  });
}

// Every timed cue of both lists lies mostly within a cue of the other.
bool mostly_paired(const std::vector<al::Times>& en, const std::vector<al::Times>& ja) {
  auto held = [](const std::vector<al::Times>& parts, const std::vector<al::Times>& wholes) {
    return std::all_of(parts.begin(), parts.end(), [&](const al::Times& p) {
      return !p ||
             std::any_of(wholes.begin(), wholes.end(), [&](const al::Times& w) { return al::mostly_within(p, w); });
    });
  };
  return held(en, ja) && held(ja, en);
}

Score reference(const std::vector<al::Times>& en, const std::vector<al::Times>& ja,
                Ranking ranking = Ranking::Overlap) {
  const size_t n = en.size(), m = ja.size();
  std::vector<std::vector<Score>> f(n + 1, std::vector<Score>(m + 1));
  for (size_t i = 0; i <= n; ++i)
    for (size_t j = 0; j <= m; ++j) {
      Score& best = f[i][j];
      auto offer = [&](const Score& before, const Score& row) {
        Score s{before.overlap + row.overlap, before.cues + row.cues, before.rows + row.rows};
        if (better(s, best, ranking)) best = s;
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
  std::vector<al::Times> en = cue_list(c), ja;
  bool moved_only = false, unharmed = false;
  long long offset = 0;
  switch (c.below(3)) {
    case 0: ja = cue_list(c); break;
    case 1: ja = en; break;
    default: {
      Copy copy = retimed(c, en);
      ja = std::move(copy.ja);
      moved_only = copy.moved_only;
      unharmed = copy.unharmed;
      offset = copy.offset;
    }
  }
  const std::string at = "English " + show(en) + "\nJapanese " + show(ja) + "\n";
  al::Alignment a = al::by_time(en, ja);
  // The Japanese times the rows were chosen by.
  const std::vector<al::Times> ja_moved = al::unshifted(ja, a.shift);
  const std::string moved_at = at + "moved by " + std::to_string(a.shift.offset_ms) + " ms at the rate " +
                               std::to_string(a.shift.rate) + ": " + show(ja_moved) + "\n";

  size_t next_en = 0, next_ja = 0, en_alone = 0, ja_alone = 0;
  Score worth;
  for (const al::Row& r : a.rows) {
    FUZZ_CHECK(r.english_count || r.japanese_count, moved_at + "an empty row");
    if (r.english_count) FUZZ_CHECK(r.english_first == next_en, moved_at + "English order");
    if (r.japanese_count) FUZZ_CHECK(r.japanese_first == next_ja, moved_at + "Japanese order");
    next_en += r.english_count;
    next_ja += r.japanese_count;
    if (!r.japanese_count) en_alone += r.english_count;
    if (!r.english_count) ja_alone += r.japanese_count;
    if (!r.english_count || !r.japanese_count) continue;
    FUZZ_CHECK(r.english_count == 1 || r.japanese_count == 1, moved_at + "a row of several cues on both sides");
    std::optional<Score> w = r.english_count == 1
                                 ? row_worth(en, r.english_first, ja_moved, r.japanese_first, r.japanese_count)
                                 : row_worth(ja_moved, r.japanese_first, en, r.english_first, r.english_count);
    FUZZ_CHECK(w, moved_at + "a row of cues that do not belong together");
    worth = {worth.overlap + w->overlap, worth.cues + w->cues, worth.rows + 1};
  }
  FUZZ_CHECK(next_en == en.size() && next_ja == ja.size(), moved_at + "cues left out");
  FUZZ_CHECK(en_alone == a.english_alone && ja_alone == a.japanese_alone, moved_at + "the counts of cues alone");

  const bool all_timed = std::all_of(en.begin(), en.end(), [](const al::Times& t) { return t.has_value(); }) &&
                         std::all_of(ja.begin(), ja.end(), [](const al::Times& t) { return t.has_value(); });
  // A shift is taken only where the rows it gives overlap clearly longer
  // (by an eighth of the time the cues of either list cover) than the best
  // rows of the times as they are, and never where every cue already lies
  // mostly within a cue of the other list; and it is found for a copy moved
  // by more than a quarter second where taking the move off pays twice that.
  const Score as_is = reference(en, ja);
  const long long cover = std::min(covered(en), covered(ja));
  if (mostly_paired(en, ja)) FUZZ_CHECK(a.shift.none(), moved_at + "a shift taken where every cue has a partner");
  if (!a.shift.none()) {
    const bool drift_rule = a.rows == al::by_position(en.size(), ja.size()).rows && each_meets_its_own(en, ja_moved) &&
                            std::abs(a.shift.rate - 1) <= 0.051;
    const bool fewer_alone = all_meet(en, ja_moved) && reference(en, ja_moved, Ranking::Partners).cues >
                                                           reference(en, ja, Ranking::Partners).cues;
    FUZZ_CHECK((reference(en, ja_moved).overlap - as_is.overlap) * 8 >= cover || drift_rule || fewer_alone,
               moved_at + "a shift taken that pays little: " + std::to_string(as_is.overlap) + " as is");
  }
  const bool moved_copy = moved_only && all_timed && en.size() >= 2 && std::abs(offset) > 250;
  if (moved_copy && !mostly_paired(en, ja) && (reference(en, en).overlap - as_is.overlap) * 4 >= cover)
    FUZZ_CHECK(!a.shift.none(), at + "a list moved by " + std::to_string(offset) + " ms, no shift found");

  // Lists of as many timed cues, each overlapping its own, pair by position.
  bool one_to_one = all_timed && en.size() == ja.size();
  for (size_t i = 0; one_to_one && i < en.size(); ++i) one_to_one = al::overlap(en[i], ja_moved[i]) > 0;
  bool as_is_one_to_one = all_timed && en.size() == ja.size();
  for (size_t i = 0; as_is_one_to_one && i < en.size(); ++i) as_is_one_to_one = al::overlap(en[i], ja[i]) > 0;
  const bool of_some_length =
      std::all_of(en.begin(), en.end(), [](const al::Times& t) { return t && t->end_ms > t->start_ms; });
  if (unharmed && en.size() >= 3 && of_some_length && !mostly_paired(en, ja) && !as_is_one_to_one)
    FUZZ_CHECK(a.rows == al::by_position(en.size(), ja.size()).rows,
               moved_at + "a copy on another clock, not cue for cue");
  if (one_to_one) {
    FUZZ_CHECK(a.rows == al::by_position(en.size(), ja.size()).rows, moved_at + "one to one, not by position");
    return 0;
  }
  FUZZ_CHECK(!(moved_copy && !a.shift.none()), moved_at + "a moved copy not paired by position");
  const Score best = reference(en, ja_moved, Ranking::Partners);
  FUZZ_CHECK(worth == best, moved_at + "not the best rows: " + std::to_string(worth.cues) + "/" +
                                std::to_string(worth.rows) + "/" + std::to_string(worth.overlap) + " against " +
                                std::to_string(best.cues) + "/" + std::to_string(best.rows) + "/" +
                                std::to_string(best.overlap));
  return 0;
}
