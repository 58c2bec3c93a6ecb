#include "core/cue_align.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <set>
#include <tuple>
#include <utility>

namespace core::align {

namespace {

// Times beyond about 35 years are held at that bound, so that sums of
// overlaps cannot overflow.
constexpr long long kLimitMs = 1LL << 40;
// How many running cues of the other file a starting cue is compared with.
constexpr size_t kCandidates = 16;
constexpr size_t kNone = SIZE_MAX;

// A half-open interval in half milliseconds; an instant t is [2t, 2t + 1).
struct Interval {
  long long lo, hi;
};

std::optional<Interval> interval(const Times& t) {
  if (!t) return std::nullopt;
  const long long s = std::clamp(t->start_ms, -kLimitMs, kLimitMs);
  const long long e = std::clamp(t->end_ms, -kLimitMs, kLimitMs);
  return e > s ? Interval{2 * s, 2 * e} : Interval{2 * s, 2 * s + 1};
}

long long overlap_of(Interval x, Interval y) { return std::max(0LL, std::min(x.hi, y.hi) - std::max(x.lo, y.lo)); }
bool within(Interval part, Interval whole) { return 2 * overlap_of(part, whole) > part.hi - part.lo; }

using Intervals = std::vector<std::optional<Interval>>;

Intervals intervals(const std::vector<Times>& times) {
  Intervals out;
  out.reserve(times.size());
  for (const Times& t : times) out.push_back(interval(t));
  return out;
}

// A pair of overlapping cues that may share a row.
struct Edge {
  size_t en, ja;
  long long weight;  // their overlap
  bool ja_within;    // the Japanese cue lies mostly within the English one
  bool en_within;    // the English cue lies mostly within the Japanese one
};

// The overlapping pairs, sorted by English then Japanese cue. A sweep over
// the starts: each starting cue is paired with the running cues of the other
// file that end last (all of them unless more than kCandidates run).
std::vector<Edge> overlapping_pairs(const Intervals& en, const Intervals& ja) {
  struct Start {
    long long lo;
    int side;  // 0 English, 1 Japanese
    size_t index;
  };
  std::vector<Start> starts;
  for (size_t i = 0; i < en.size(); ++i)
    if (en[i]) starts.push_back({en[i]->lo, 0, i});
  for (size_t j = 0; j < ja.size(); ++j)
    if (ja[j]) starts.push_back({ja[j]->lo, 1, j});
  std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) {
    return std::tie(a.lo, a.side, a.index) < std::tie(b.lo, b.side, b.index);
  });
  // Running cues of each file, the latest end first: (-hi, index).
  std::array<std::set<std::pair<long long, size_t>>, 2> running;
  std::vector<Edge> edges;
  for (const Start& s : starts) {
    for (auto& set : running)
      while (!set.empty() && -std::prev(set.end())->first <= s.lo) set.erase(std::prev(set.end()));
    size_t taken = 0;
    for (auto it = running[1 - s.side].begin(); it != running[1 - s.side].end() && taken < kCandidates; ++it, ++taken) {
      const size_t i = s.side == 0 ? s.index : it->second, j = s.side == 0 ? it->second : s.index;
      const Interval x = *en[i], y = *ja[j];
      edges.push_back({i, j, overlap_of(x, y), within(y, x), within(x, y)});
    }
    running[s.side].insert({-(s.side == 0 ? *en[s.index] : *ja[s.index]).hi, s.index});
  }
  std::sort(edges.begin(), edges.end(),
            [](const Edge& a, const Edge& b) { return std::tie(a.en, a.ja) < std::tie(b.en, b.ja); });
  return edges;
}

// What a chosen set of pairs is worth: time in overlaps, then cues paired.
struct Score {
  long long overlap = 0, cues = 0;
};
bool better(const Score& x, const Score& y) { return x.overlap != y.overlap ? x.overlap > y.overlap : x.cues > y.cues; }

// How a pair enters a chain of pairs (a row is a run of pairs of one chain):
// it opens a new row; or it joins the row of the pair before it, which has
// the same English cue and the Japanese cue before this one; or the same
// Japanese cue and the English cue before this one.
enum State { kOpens = 0, kSameEnglish = 1, kSameJapanese = 2 };

struct Ref {
  size_t edge = kNone;
  int state = kOpens;
};
struct Best {
  bool ok = false;
  Score score;
  Ref prev;  // the pair before this one in the best chain
};

// Maximum over the positions before a given one.
class PrefixBest {
 public:
  explicit PrefixBest(size_t n) : tree_(n + 1) {}
  void put(size_t pos, const Best& b) {
    for (size_t k = pos + 1; k < tree_.size(); k += k & (~k + 1))
      if (!tree_[k].ok || better(b.score, tree_[k].score)) tree_[k] = b;
  }
  Best before(size_t pos) const {
    Best out;
    for (size_t k = pos; k > 0; k -= k & (~k + 1))
      if (tree_[k].ok && (!out.ok || better(tree_[k].score, out.score))) out = tree_[k];
    return out;
  }

 private:
  std::vector<Best> tree_;
};

// A row of paired cues: English [e0, e1] and Japanese [j0, j1].
struct Group {
  size_t e0, e1, j0, j1;
};

// The best chain of pairs: no two pairs cross, and every row is one pair or
// one cue with consecutive partners that lie mostly within it.
std::vector<Group> best_groups(const std::vector<Edge>& edges, size_t japanese) {
  std::vector<std::array<Best, 3>> best(edges.size());
  PrefixBest opened(japanese);  // per Japanese cue, the best chain ending there with an earlier English cue
  auto from = [&](size_t f, int s1, int s2, const Edge& x, Best& out) {
    for (int s : {s1, s2})
      if (best[f][s].ok &&
          (!out.ok || better(Score{best[f][s].score.overlap + x.weight, best[f][s].score.cues + 1}, out.score))) {
        out = {true, {best[f][s].score.overlap + x.weight, best[f][s].score.cues + 1}, {f, s}};
      }
  };
  for (size_t g = 0; g < edges.size();) {
    size_t h = g;
    while (h < edges.size() && edges[h].en == edges[g].en) ++h;
    for (size_t k = g; k < h; ++k) {
      const Edge& x = edges[k];
      Best p = opened.before(x.ja);
      best[k][kOpens] = {true, {p.score.overlap + x.weight, p.score.cues + 2}, p.ok ? p.prev : Ref{}};
      if (k > g && edges[k - 1].ja + 1 == x.ja && x.ja_within && edges[k - 1].ja_within)
        from(k - 1, kOpens, kSameEnglish, x, best[k][kSameEnglish]);
      if (x.en > 0 && x.en_within) {
        auto it =
            std::lower_bound(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(g),
                             std::make_pair(x.en - 1, x.ja), [](const Edge& a, const std::pair<size_t, size_t>& b) {
                               return std::tie(a.en, a.ja) < std::tie(b.first, b.second);
                             });
        if (it != edges.begin() + static_cast<std::ptrdiff_t>(g) && it->en == x.en - 1 && it->ja == x.ja &&
            it->en_within)
          from(static_cast<size_t>(it - edges.begin()), kOpens, kSameJapanese, x, best[k][kSameJapanese]);
      }
    }
    for (size_t k = g; k < h; ++k) {
      Best top;
      for (int s = 0; s < 3; ++s)
        if (best[k][s].ok && (!top.ok || better(best[k][s].score, top.score))) top = {true, best[k][s].score, {k, s}};
      // What the table holds for a later pair: this chain's score, and this pair as the one before it.
      opened.put(edges[k].ja, top);
    }
    g = h;
  }

  Ref end;
  Score top;
  for (size_t k = 0; k < edges.size(); ++k)
    for (int s = 0; s < 3; ++s)
      if (best[k][s].ok && better(best[k][s].score, top)) {
        top = best[k][s].score;
        end = {k, s};
      }
  std::vector<Ref> chain;
  for (Ref r = end; r.edge != kNone; r = best[r.edge][r.state].prev) chain.push_back(r);
  std::reverse(chain.begin(), chain.end());

  std::vector<Group> groups;
  for (const Ref& r : chain) {
    const Edge& x = edges[r.edge];
    if (r.state == kOpens || groups.empty()) {
      groups.push_back({x.en, x.en, x.ja, x.ja});
    } else {
      groups.back().e1 = x.en;
      groups.back().j1 = x.ja;
    }
  }
  return groups;
}

// Where a cue without a partner is placed: by its start, or, without times,
// right after the cue before it in its own file.
std::vector<long long> placing_keys(const Intervals& cues) {
  std::vector<long long> keys(cues.size());
  long long last = LLONG_MIN;
  for (size_t i = 0; i < cues.size(); ++i) keys[i] = last = cues[i] ? cues[i]->lo : last;
  return keys;
}

}  // namespace

long long overlap(const Times& a, const Times& b) {
  auto x = interval(a), y = interval(b);
  return x && y ? overlap_of(*x, *y) : 0;
}

bool mostly_within(const Times& part, const Times& whole) {
  auto x = interval(part), y = interval(whole);
  return x && y && within(*x, *y);
}

Alignment by_time(const std::vector<Times>& english, const std::vector<Times>& japanese) {
  const bool same_times =
      english.size() == japanese.size() && std::equal(english.begin(), english.end(), japanese.begin(),
                                                      [](const Times& a, const Times& b) { return a && a == b; });
  if (same_times) {
    Alignment out = by_position(english.size(), japanese.size());
    out.by_times = true;
    return out;
  }

  const Intervals en = intervals(english), ja = intervals(japanese);
  const std::vector<Group> groups = best_groups(overlapping_pairs(en, ja), ja.size());
  const std::vector<long long> en_key = placing_keys(en), ja_key = placing_keys(ja);

  Alignment out;
  out.by_times = true;
  size_t i = 0, j = 0;
  // Cues without a partner up to English cue `e_end` and Japanese cue
  // `j_end`, merged by their placing keys (the English cue first on a tie).
  auto alone_until = [&](size_t e_end, size_t j_end) {
    while (i < e_end || j < j_end) {
      if (j >= j_end || (i < e_end && en_key[i] <= ja_key[j])) {
        out.rows.push_back({i++, 1, 0, 0});
        ++out.english_alone;
      } else {
        out.rows.push_back({0, 0, j++, 1});
        ++out.japanese_alone;
      }
    }
  };
  for (const Group& g : groups) {
    alone_until(g.e0, g.j0);
    out.rows.push_back({g.e0, g.e1 - g.e0 + 1, g.j0, g.j1 - g.j0 + 1});
    ++out.paired_rows;
    i = g.e1 + 1;
    j = g.j1 + 1;
  }
  alone_until(en.size(), ja.size());
  return out;
}

Alignment by_position(size_t english, size_t japanese) {
  Alignment out;
  const size_t n = std::max(english, japanese);
  out.rows.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    Row r;
    if (k < english) r.english_first = k, r.english_count = 1;
    if (k < japanese) r.japanese_first = k, r.japanese_count = 1;
    out.rows.push_back(r);
  }
  out.paired_rows = std::min(english, japanese);
  out.english_alone = english - out.paired_rows;
  out.japanese_alone = japanese - out.paired_rows;
  return out;
}

std::string unmatched_note(const Alignment& alignment, size_t english, size_t japanese) {
  if (alignment.english_alone == 0 && alignment.japanese_alone == 0) return "";
  const std::string en = std::to_string(english), ja = std::to_string(japanese);
  const std::string en_alone = std::to_string(alignment.english_alone);
  const std::string ja_alone = std::to_string(alignment.japanese_alone);
  const bool none_overlaps = english && japanese && alignment.paired_rows == 0;
  std::string counts = en + " English and " + ja + " Japanese cues";
  std::string head = none_overlaps
                         ? "No cue of the " + counts + " overlaps a cue of the other file in time"
                         : counts + (alignment.by_times ? ", paired by their times"
                                                        : ", paired by position (their times could not be read)");
  std::string japanese_text =
      none_overlaps ? "英語" + en + "件と日本語" + ja + "件の字幕に、時間の重なるものが一つもありません。"
                    : "英語" + en + "件と日本語" + ja + "件の字幕を" +
                          (alignment.by_times ? "時間で" : "順番で（時間が読めないため）") + "対応させたところ、英語" +
                          en_alone + "件と日本語" + ja_alone + "件に相手がありません（その行は片側が空欄です）。";
  return japanese_text + "同じ動画の字幕か、タイムスタンプが合っているかを確かめてください。(" + head + ": " +
         en_alone + " English and " + ja_alone +
         " Japanese cues did not match. Check that both files are of the same video and that their timestamps "
         "agree.)";
}

}  // namespace core::align
