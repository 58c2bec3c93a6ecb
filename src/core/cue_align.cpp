#include "core/cue_align.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "core/accounting.hpp"
#include "core/clock_text.hpp"
#include "core/number_text.hpp"

namespace core::align {

namespace num = core::num;

namespace {

// Times beyond about 35 years are held at that bound; an overlap then fits
// in 43 bits, and their sums are taken in 128 bits (millions of such
// overlaps overflow 64).
constexpr long long kLimitMs = 1LL << 40;
using Sum = __int128;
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

// What a chosen set of pairs is worth: the cues it pairs, the rows they
// stand in and the time in overlaps.
struct Score {
  Sum overlap = 0;
  long long cues = 0;
  long long rows = 0;
};
// Rows are chosen to leave the fewest cues without a partner, then to pair
// one cue with one cue wherever they can (the most rows), then to cover the
// most time in overlaps: a cue joins a neighbour's row only where it would
// otherwise have no partner. A clock shift is judged by time in overlaps
// first (Ranking::Overlap).
enum class Ranking { Partners, Overlap };
bool better(const Score& x, const Score& y, Ranking ranking) {
  if (ranking == Ranking::Overlap) return x.overlap != y.overlap ? x.overlap > y.overlap : x.cues > y.cues;
  if (x.cues != y.cues) return x.cues > y.cues;
  if (x.rows != y.rows) return x.rows > y.rows;
  return x.overlap > y.overlap;
}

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
  PrefixBest(size_t n, Ranking ranking) : tree_(n + 1), ranking_(ranking) {}
  void put(size_t pos, const Best& b) {
    for (size_t k = pos + 1; k < tree_.size(); k += k & (~k + 1))
      if (!tree_[k].ok || better(b.score, tree_[k].score, ranking_)) tree_[k] = b;
  }
  Best before(size_t pos) const {
    Best out;
    for (size_t k = pos; k > 0; k -= k & (~k + 1))
      if (tree_[k].ok && (!out.ok || better(tree_[k].score, out.score, ranking_))) out = tree_[k];
    return out;
  }

 private:
  std::vector<Best> tree_;
  Ranking ranking_;
};

// A row of paired cues: English [e0, e1] and Japanese [j0, j1].
struct Group {
  size_t e0, e1, j0, j1;
};

// The best chain of pairs: no two pairs cross, and every row is one pair or
// one cue with consecutive partners that lie mostly within it. `worth`, when
// given, receives what the chain is worth.
std::vector<Group> best_groups(const std::vector<Edge>& edges, size_t japanese, Ranking ranking,
                               Score* worth = nullptr) {
  std::vector<std::array<Best, 3>> best(edges.size());
  PrefixBest opened(japanese, ranking);  // per Japanese cue, the best chain ending there with an earlier English cue
  auto from = [&](size_t f, int s1, int s2, const Edge& x, Best& out) {
    for (int s : {s1, s2}) {
      if (!best[f][s].ok) continue;
      const Score joined{best[f][s].score.overlap + x.weight, best[f][s].score.cues + 1, best[f][s].score.rows};
      if (!out.ok || better(joined, out.score, ranking)) out = {true, joined, {f, s}};
    }
  };
  for (size_t g = 0; g < edges.size();) {
    size_t h = g;
    while (h < edges.size() && edges[h].en == edges[g].en) ++h;
    for (size_t k = g; k < h; ++k) {
      const Edge& x = edges[k];
      Best p = opened.before(x.ja);
      best[k][kOpens] = {true, {p.score.overlap + x.weight, p.score.cues + 2, p.score.rows + 1}, p.ok ? p.prev : Ref{}};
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
        if (best[k][s].ok && (!top.ok || better(best[k][s].score, top.score, ranking)))
          top = {true, best[k][s].score, {k, s}};
      // What the table holds for a later pair: this chain's score, and this pair as the one before it.
      opened.put(edges[k].ja, top);
    }
    g = h;
  }

  Ref end;
  Score top;
  for (size_t k = 0; k < edges.size(); ++k)
    for (int s = 0; s < 3; ++s)
      if (best[k][s].ok && better(best[k][s].score, top, ranking)) {
        top = best[k][s].score;
        end = {k, s};
      }
  if (worth) *worth = top;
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

// The clock shift. Cue boundaries of the two files "meet" when they lie
// within kMeetMs of each other; a shift is judged by how many starts and ends
// of the Japanese cues meet a start or an end of an English cue once it is
// taken off.
constexpr double kMeetMs = kCueForCueMs;
// Japanese cues whose neighbourhoods propose shifts, at most; English cues
// looked at on each side of one.
constexpr size_t kSampled = 1024;
constexpr size_t kNeighbours = 128;
// Constant shifts tried; stretches of the file (and the fewest cues in one)
// whose own shifts propose a drift; rounds of fitting a line.
constexpr size_t kTried = 6;
constexpr size_t kStretches = 16;
constexpr size_t kStretchCues = 24;
constexpr int kFitRounds = 4;
// A drift beyond this (5 %, more than between any two frame rates in use;
// a little more, for times rounded to the millisecond) is not a clock
// running slow but cues that do not belong together.
constexpr double kMaxDrift = 0.0501;

double clamped_ms(long long t) { return static_cast<double>(std::clamp(t, -kLimitMs, kLimitMs)); }
double moved(double t, const Shift& s) { return (t - s.offset_ms) / s.rate; }
bool plausible(const Shift& s) { return std::isfinite(s.offset_ms) && std::abs(s.rate - 1) <= kMaxDrift; }

// The timed cues of a file in milliseconds, a backwards cue as an instant;
// sorted by start (then end), and their ends sorted on their own.
struct Bounds {
  std::vector<std::pair<double, double>> cues;
  std::vector<double> starts, ends;
};

Bounds bounds_of(const std::vector<Times>& times) {
  Bounds b;
  for (const Times& t : times)
    if (t) {
      const double s = clamped_ms(t->start_ms);
      b.cues.emplace_back(s, std::max(s, clamped_ms(t->end_ms)));
    }
  std::sort(b.cues.begin(), b.cues.end());
  for (const auto& [s, e] : b.cues) b.starts.push_back(s), b.ends.push_back(e);
  std::sort(b.ends.begin(), b.ends.end());
  return b;
}

// Where in a sorted list the element nearest to x stands (the list is not
// empty).
size_t nearest(const std::vector<double>& sorted, double x) {
  const size_t at = static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin());
  if (at == sorted.size()) return at - 1;
  return at > 0 && x - sorted[at - 1] <= sorted[at] - x ? at - 1 : at;
}

bool meets(const std::vector<double>& sorted, double x) { return std::abs(sorted[nearest(sorted, x)] - x) <= kMeetMs; }

// How many Japanese starts and ends meet English ones once `s` is taken off.
// Every `step`-th Japanese cue only, with a step above 1.
size_t meeting(const Bounds& en, const Bounds& ja, const Shift& s, size_t step = 1) {
  size_t n = 0;
  for (size_t j = 0; j < ja.cues.size(); j += step) {
    const auto& [start, end] = ja.cues[j];
    n += meets(en.starts, moved(start, s)) + meets(en.ends, moved(end, s));
  }
  return n;
}

// The constant shifts that the most pairs of nearby starts propose, for the
// Japanese cues [first, last) in start order: the middle of each of the
// densest stretches (kMeetMs wide) of the differences between the start of a
// sampled Japanese cue and the starts of the English cues near it; the
// fullest first, the one nearer to no shift first among equals. Each comes
// with the middle of the Japanese starts that proposed it. With
// `same_length`, only cues of about the same length propose (fewer pairs by
// chance where a stretch of the file is short).
struct Proposal {
  double offset, at;
};

std::vector<Proposal> proposed(const Bounds& en, const Bounds& ja, size_t first, size_t last, size_t samples,
                               size_t wanted, bool same_length = false) {
  std::vector<std::pair<double, double>> diffs;  // (difference, Japanese start)
  const size_t step = std::max<size_t>(1, (last - first) / samples);
  for (size_t j = first; j < last; j += step) {
    const double s = ja.starts[j];
    const size_t at = static_cast<size_t>(std::lower_bound(en.starts.begin(), en.starts.end(), s) - en.starts.begin());
    const size_t lo = at > kNeighbours ? at - kNeighbours : 0, hi = std::min(en.starts.size(), at + kNeighbours);
    const double length = ja.cues[j].second - s;
    for (size_t i = lo; i < hi; ++i)
      if (!same_length || std::abs(en.cues[i].second - en.starts[i] - length) <= kMeetMs)
        diffs.emplace_back(s - en.starts[i], s);
  }
  std::sort(diffs.begin(), diffs.end());
  struct Stretch {
    size_t first, count;
    double middle;
  };
  std::vector<Stretch> stretches;
  stretches.reserve(diffs.size());
  for (size_t k = 0, e = 0; k < diffs.size(); ++k) {
    while (e < diffs.size() && diffs[e].first <= diffs[k].first + kMeetMs) ++e;
    stretches.push_back({k, e - k, diffs[k + (e - k - 1) / 2].first});
  }
  std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) {
    return a.count != b.count ? a.count > b.count : std::abs(a.middle) < std::abs(b.middle);
  });
  std::vector<Proposal> out;
  for (const Stretch& st : stretches) {
    if (out.size() == wanted) break;
    if (std::any_of(out.begin(), out.end(),
                    [&](const Proposal& p) { return std::abs(p.offset - st.middle) <= kMeetMs; }))
      continue;
    std::vector<double> times;
    for (size_t k = st.first; k < st.first + st.count; ++k) times.push_back(diffs[k].second);
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
    out.push_back({st.middle, times[times.size() / 2]});
  }
  return out;
}

// A drift: the shift each stretch of the Japanese file proposes on its own
// (from cues of about the same length), at the starts that propose it, and the line through them (Theil and Sen's:
// the middle of the slopes between every two stretches).
std::optional<Shift> drift_line(const Bounds& en, const Bounds& ja) {
  const size_t m = ja.cues.size(), parts = std::min(kStretches, m / kStretchCues);
  if (parts < 3) return std::nullopt;
  std::vector<std::pair<double, double>> points;  // (Japanese time, shift there)
  for (size_t p = 0; p < parts; ++p) {
    const size_t first = m * p / parts, last = m * (p + 1) / parts;
    for (const Proposal& d : proposed(en, ja, first, last, kSampled / parts, 1, true))
      points.emplace_back(d.at, d.offset);
  }
  std::vector<double> slopes, intercepts;
  for (size_t a = 0; a < points.size(); ++a)
    for (size_t b = a + 1; b < points.size(); ++b)
      if (points[b].first > points[a].first)
        slopes.push_back((points[b].second - points[a].second) / (points[b].first - points[a].first));
  if (slopes.empty()) return std::nullopt;
  std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2), slopes.end());
  const double slope = slopes[slopes.size() / 2];
  for (const auto& [t, d] : points) intercepts.push_back(d - slope * t);
  std::nth_element(intercepts.begin(), intercepts.begin() + static_cast<std::ptrdiff_t>(intercepts.size() / 2),
                   intercepts.end());
  // English time = Japanese time - (intercept + slope * Japanese time).
  const Shift line{intercepts[intercepts.size() / 2] / (1 - slope), 1 / (1 - slope)};
  return plausible(line) ? std::optional<Shift>(line) : std::nullopt;
}

// The least-squares line through the starts of the cues that meet at both
// ends under `s` (Japanese start against English start), or nullopt when
// they give none with a plausible drift.
std::optional<Shift> fitted(const Bounds& en, const Bounds& ja, const Shift& s) {
  std::vector<std::pair<double, double>> pairs;  // (English, Japanese)
  for (const auto& [start, end] : ja.cues) {
    const auto& cue = en.cues[nearest(en.starts, moved(start, s))];
    if (std::abs(cue.first - moved(start, s)) <= kMeetMs && std::abs(cue.second - moved(end, s)) <= kMeetMs)
      pairs.emplace_back(cue.first, start);
  }
  if (pairs.size() < 3) return std::nullopt;
  double mx = 0, my = 0;
  for (const auto& [x, y] : pairs) mx += x, my += y;
  mx /= static_cast<double>(pairs.size());
  my /= static_cast<double>(pairs.size());
  double sxx = 0, sxy = 0;
  for (const auto& [x, y] : pairs) sxx += (x - mx) * (x - mx), sxy += (x - mx) * (y - my);
  if (!(sxx > 0)) return std::nullopt;
  const Shift line{my - sxy / sxx * mx, sxy / sxx};
  return plausible(line) ? std::optional<Shift>(line) : std::nullopt;
}

// Whether every timed cue of both files lies mostly (more than half of its
// length) within one cue of the other file: files on one clock, however
// their times were rounded or nudged.
bool mostly_paired(const Intervals& en, const Intervals& ja, const std::vector<Edge>& pairs) {
  std::vector<char> en_held(en.size()), ja_held(ja.size());
  for (const Edge& x : pairs) {
    if (x.en_within) en_held[x.en] = 1;
    if (x.ja_within) ja_held[x.ja] = 1;
  }
  for (size_t i = 0; i < en.size(); ++i)
    if (en[i] && !en_held[i]) return false;
  for (size_t j = 0; j < ja.size(); ++j)
    if (ja[j] && !ja_held[j]) return false;
  return true;
}

Sum covered(const Intervals& cues) {
  Sum out = 0;
  for (const auto& t : cues)
    if (t) out += t->hi - t->lo;
  return out;
}

// Two files of as many cues, every one timed, each cue overlapping the cue at
// its own position in the other file: each cue has its partner there, and
// the rows by time are the rows by position.
bool one_to_one(const Intervals& en, const Intervals& ja) {
  if (en.size() != ja.size()) return false;
  for (size_t i = 0; i < en.size(); ++i)
    if (!en[i] || !ja[i] || overlap_of(*en[i], *ja[i]) <= 0) return false;
  return true;
}

// The line through a cue near the start and a cue near the end of the
// Japanese file, each with an English cue at about its own position, for
// files of nearly as many cues (a few lost or added): the Japanese cue j
// stands for an English cue up to `slack` places later (cues lost) or earlier
// (cues added). Two such pairs of starts give a rate and an offset; the line
// that makes the most of a sample of the Japanese cues meet is the one.
constexpr size_t kAnchorSlack = 2;
std::optional<Shift> anchored_line(const Bounds& en, const Bounds& ja) {
  const size_t n = en.cues.size(), m = ja.cues.size();
  const size_t slack = n > m ? n - m : m - n;
  if (slack == 0 || slack > kAnchorSlack || std::min(n, m) < 3) return std::nullopt;
  std::vector<Shift> out;
  const size_t early[] = {0, m / 8}, late[] = {m - 1, m - 1 - m / 8};
  auto english_at = [&](size_t j, size_t d) { return n > m ? j + d : j >= d ? j - d : kNone; };
  for (size_t j1 : early)
    for (size_t j2 : late)
      for (size_t d1 = 0; d1 <= slack && j1 < j2; ++d1)
        for (size_t d2 = 0; d2 <= slack; ++d2) {
          const size_t i1 = english_at(j1, d1), i2 = english_at(j2, d2);
          if (i1 == kNone || i2 == kNone || i2 >= n || !(en.starts[i2] > en.starts[i1])) continue;
          const double rate = (ja.starts[j2] - ja.starts[j1]) / (en.starts[i2] - en.starts[i1]);
          const Shift line{ja.starts[j1] - rate * en.starts[i1], rate};
          if (plausible(line)) out.push_back(line);
        }
  const size_t step = std::max<size_t>(1, m / kSampled);
  std::optional<Shift> best;
  size_t best_meeting = 0;
  for (const Shift& line : out)
    if (const size_t k = meeting(en, ja, line, step); !best || k > best_meeting) best = line, best_meeting = k;
  return best;
}

// Rows worth clearly more than others: their overlaps longer by an eighth of
// the time the cues of the file that covers less cover (its cues' lengths
// added up).
constexpr Sum kClearShare = 8;
bool clearly_better(const Score& shifted, const Score& as_is, const Intervals& en, const Intervals& ja) {
  return (shifted.overlap - as_is.overlap) * kClearShare >= std::min(covered(en), covered(ja));
}

// Whether the rows of the Japanese times with `s` taken off leave fewer cues
// without a partner than the rows of the times as they are.
bool fewer_alone(const Intervals& en, const std::vector<Times>& japanese, const std::vector<Edge>& as_is_pairs,
                 const Shift& s) {
  Score shifted, as_is;
  best_groups(overlapping_pairs(en, intervals(unshifted(japanese, s))), japanese.size(), Ranking::Partners, &shifted);
  best_groups(as_is_pairs, japanese.size(), Ranking::Partners, &as_is);
  return shifted.cues > as_is.cues;
}

}  // namespace

Shift clock_shift(const std::vector<Times>& english, const std::vector<Times>& japanese) {
  const Bounds en = bounds_of(english), ja = bounds_of(japanese);
  const size_t all = 2 * ja.cues.size();
  if (en.cues.empty() || ja.cues.empty()) return {};
  const Intervals en_times = intervals(english), ja_times = intervals(japanese);
  const std::vector<Edge> as_is_pairs = overlapping_pairs(en_times, ja_times);
  if (mostly_paired(en_times, ja_times, as_is_pairs)) return {};
  // As many cues, which match cue for cue once one rate and one offset are
  // taken off.
  if (!one_to_one(en_times, ja_times))
    if (std::optional<Shift> line = cue_for_cue(english, japanese)) return *line;
  const size_t as_is = meeting(en, ja, Shift{});
  if (as_is == all) return {};
  std::vector<Shift> tried;
  for (const Proposal& d : proposed(en, ja, 0, ja.cues.size(), kSampled, kTried)) tried.push_back(Shift{d.offset, 1});
  if (auto line = drift_line(en, ja)) tried.push_back(*line);
  if (auto line = anchored_line(en, ja)) tried.push_back(*line);
  Shift best;
  size_t best_meeting = 0;
  for (const Shift& s : tried)
    if (size_t n = meeting(en, ja, s); n > best_meeting) best = s, best_meeting = n;
  // The line through the cues that meet, fitted again while no fewer meet.
  auto refined = [&](Shift s, size_t n) {
    for (int round = 0; round < kFitRounds; ++round) {
      const std::optional<Shift> line = fitted(en, ja, s);
      if (!line || *line == s) break;
      const size_t m = meeting(en, ja, *line);
      if (m < n) break;
      s = *line;
      n = m;
    }
    return std::make_pair(s, n);
  };
  // Two lines: from the shift that makes the most boundaries meet, and from
  // the times as they are (a slow drift: the cues that meet before it adds
  // up). Files of evenly spaced cues meet as well one cue apart as in place;
  // what their rows are worth tells the two apart.
  const std::pair<Shift, size_t> lines[] = {refined(best, best_meeting), refined(Shift{}, as_is)};
  // A line is taken when it makes at least one more cue meet at both ends
  // than the times as they are, and half of the boundaries of the smaller
  // file (two cues at least), and moves some cue further than boundaries
  // that meet lie apart (a smaller shift changes no pairing that overlaps
  // could not find), and when the rows it gives overlap clearly longer than
  // the rows of the times as they are (see clearly_better).
  const size_t half = std::max<size_t>(4, std::min(en.cues.size(), ja.cues.size()));
  std::optional<std::pair<Shift, Score>> taken;
  bool meets_all = false;  // the line taken makes every start and end of the Japanese cues meet
  for (const auto& [s, n] : lines) {
    const double reach = std::max(std::abs(moved(ja.starts.front(), s) - ja.starts.front()),
                                  std::abs(moved(ja.starts.back(), s) - ja.starts.back()));
    if (n < as_is + 2 || n < half || !(reach > kMeetMs) || (taken && taken->first == s)) continue;
    Score worth;
    best_groups(overlapping_pairs(en_times, intervals(unshifted(japanese, s))), japanese.size(), Ranking::Overlap,
                &worth);
    if (!taken || better(worth, taken->second, Ranking::Overlap))
      taken = std::make_pair(s, worth), meets_all = n == all;
  }
  if (!taken) return {};
  Score as_is_worth;
  best_groups(as_is_pairs, japanese.size(), Ranking::Overlap, &as_is_worth);
  if (clearly_better(taken->second, as_is_worth, en_times, ja_times)) return taken->first;
  // A line on which every start and end of the Japanese cues meets an English
  // one is taken as well where its rows leave fewer cues without a partner.
  return meets_all && fewer_alone(en_times, japanese, as_is_pairs, taken->first) ? taken->first : Shift{};
}

std::vector<Times> unshifted(const std::vector<Times>& japanese, const Shift& shift) {
  const double limit = static_cast<double>(kLimitMs);
  auto ms = [&](long long t) { return std::llround(std::clamp(moved(clamped_ms(t), shift), -limit, limit)); };
  std::vector<Times> out;
  out.reserve(japanese.size());
  for (const Times& t : japanese) out.push_back(t ? Times(Span{ms(t->start_ms), ms(t->end_ms)}) : std::nullopt);
  return out;
}

std::optional<Shift> cue_for_cue(const std::vector<Times>& english, const std::vector<Times>& japanese,
                                 double tolerance_ms) {
  const size_t n = english.size();
  if (n != japanese.size() || n < kCueForCueLeast) return std::nullopt;
  // Both ends of every cue (a backwards cue as an instant): (English, Japanese).
  std::vector<std::pair<double, double>> ends;
  ends.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    if (!english[i] || !japanese[i]) return std::nullopt;
    const double es = clamped_ms(english[i]->start_ms), js = clamped_ms(japanese[i]->start_ms);
    ends.emplace_back(es, js);
    ends.emplace_back(std::max(es, clamped_ms(english[i]->end_ms)), std::max(js, clamped_ms(japanese[i]->end_ms)));
  }
  // The least-squares line of the Japanese times on the English ones.
  double mx = 0, my = 0;
  for (const auto& [x, y] : ends) mx += x, my += y;
  mx /= static_cast<double>(ends.size());
  my /= static_cast<double>(ends.size());
  double sxx = 0, sxy = 0;
  for (const auto& [x, y] : ends) sxx += (x - mx) * (x - mx), sxy += (x - mx) * (y - my);
  const double rate = sxx > 0 ? sxy / sxx : 1;
  const Shift line{my - rate * mx, rate};
  if (!plausible(line)) return std::nullopt;
  for (const auto& [x, y] : ends)
    if (!(std::abs(moved(y, line) - x) <= tolerance_ms)) return std::nullopt;
  if (!one_to_one(intervals(english), intervals(unshifted(japanese, line)))) return std::nullopt;
  return line;
}

long long overlap(const Times& a, const Times& b) {
  auto x = interval(a), y = interval(b);
  return x && y ? overlap_of(*x, *y) : 0;
}

bool mostly_within(const Times& part, const Times& whole) {
  auto x = interval(part), y = interval(whole);
  return x && y && within(*x, *y);
}

Alignment by_time(const std::vector<Times>& english, const std::vector<Times>& japanese) {
  const Shift shift = clock_shift(english, japanese);
  const Intervals en = intervals(english), ja = intervals(shift.none() ? japanese : unshifted(japanese, shift));
  if (one_to_one(en, ja)) {
    Alignment out = by_position(english.size(), japanese.size());
    out.by_times = true;
    out.shift = shift;
    return out;
  }

  const std::vector<Group> groups = best_groups(overlapping_pairs(en, ja), ja.size(), Ranking::Partners);
  const std::vector<long long> en_key = placing_keys(en), ja_key = placing_keys(ja);

  Alignment out;
  out.by_times = true;
  out.shift = shift;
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

namespace {

// A drift named in a note, in percent: one decimal, two below 0.1 %; empty
// when too small to name.
std::string drift_percent(double rate) {
  const double p = std::abs(rate - 1) * 100;
  return p >= 0.095 ? num::format_fixed(p, 1) : p >= 0.005 ? num::format_fixed(p, 2) : "";
}

// An offset named in a note, in seconds: to the hundredth, a last 0 of the
// hundredths dropped ("0.1", "0.03", "30.0"); empty under 5 ms.
std::string offset_seconds(double offset_ms) {
  if (!(std::abs(offset_ms) >= 5)) return "";
  std::string out = num::format_fixed(std::abs(offset_ms) / 1000, 2);
  if (out.back() == '0') out.pop_back();
  return out;
}

}  // namespace

std::string shift_note(const Shift& shift, bool cue_for_cue) {
  if (shift.none()) return "";
  const std::string percent = drift_percent(shift.rate), seconds = offset_seconds(shift.offset_ms);
  if (percent.empty() && seconds.empty()) return "";
  const bool slow = shift.rate > 1, late = shift.offset_ms > 0;
  std::string ja = "日本語の字幕の時計は英語の字幕より", en = "The Japanese clock runs ";
  if (!percent.empty()) {
    ja += percent + (slow ? "%遅く進" : "%速く進") + (seconds.empty() ? "んでいます。" : "み、");
    en += percent + (slow ? " % slow" : " % fast") + (seconds.empty() ? "" : " and ");
  }
  if (!seconds.empty()) {
    ja += seconds + (late ? "秒遅れています。" : "秒早まっています。");
    en += seconds + (late ? " s late" : " s early");
  }
  ja += cue_for_cue ? "そのずれを差し引き、字幕を一つずつ順に対応させました。"
                    : "そのずれを差し引いた時刻で字幕を対応させました。";
  en += cue_for_cue ? "; paired cue for cue." : "; paired by the times with that taken off.";
  return ja + "(" + en + ")";
}

std::string shift_note(const Alignment& alignment) {
  const bool cue_for_cue = alignment.english_alone == 0 && alignment.japanese_alone == 0 &&
                           std::all_of(alignment.rows.begin(), alignment.rows.end(),
                                       [](const Row& r) { return r.english_count == 1 && r.japanese_count == 1; });
  return shift_note(alignment.shift, cue_for_cue);
}

namespace {

// Cues without a partner named in the warning, per file, and the characters
// of each one's text shown.
constexpr size_t kNamedCues = 3;
constexpr size_t kNamedChars = 30;

}  // namespace

accounting::Listing cue_listing(const std::vector<ListedCue>& cues, size_t total, size_t shown, bool quote_empty) {
  accounting::Listing out;
  shown = std::min(cues.size(), shown);
  for (size_t k = 0; k < shown; ++k) {
    const ListedCue& c = cues[k];
    const std::string at = c.start_ms ? clock::ms_to_clock(*c.start_ms, clock::Clock::Vtt) : "";
    const std::string text = accounting::excerpt(c.text, kNamedChars);
    const bool quoted = quote_empty || !text.empty();
    if (k) {
      out.ja += "、";
      out.en += ", ";
    }
    out.ja +=
        c.side_ja + c.number + "番" + (at.empty() ? "" : " " + at) + (quoted ? "「" + text + "」" : "") + c.extra_ja;
    out.en += c.side_en + "cue " + c.number + (at.empty() ? "" : " at " + at) + (quoted ? ": \"" + text + "\"" : "") +
              c.extra_en;
  }
  if (total > shown) {
    out.ja += " ほか" + std::to_string(total - shown) + "件";
    out.en += " … and " + std::to_string(total - shown) + " more";
  }
  return out;
}

accounting::Listing alone_listing(const std::vector<size_t>& alone, const std::vector<NamedCue>& cues, bool english) {
  std::vector<ListedCue> listed;
  for (size_t k = 0; k < alone.size() && k < kNamedCues; ++k) {
    const NamedCue& c = cues[alone[k]];
    listed.push_back({english ? "英語 " : "日本語 ", english ? "English " : "Japanese ", std::to_string(c.number),
                      c.times ? std::optional<long long>(c.times->start_ms) : std::nullopt, std::string(c.text), "",
                      ""});
  }
  return cue_listing(listed, alone.size(), kNamedCues, true);
}

std::string unmatched_note(const Alignment& alignment, const std::vector<NamedCue>& english,
                           const std::vector<NamedCue>& japanese) {
  if (alignment.english_alone == 0 && alignment.japanese_alone == 0) return "";
  std::vector<size_t> en_alone, ja_alone;
  for (const Row& r : alignment.rows) {
    if (r.english_count && !r.japanese_count)
      for (size_t k = r.english_first; k < r.english_first + r.english_count && k < english.size(); ++k)
        en_alone.push_back(k);
    if (r.japanese_count && !r.english_count)
      for (size_t k = r.japanese_first; k < r.japanese_first + r.japanese_count && k < japanese.size(); ++k)
        ja_alone.push_back(k);
  }
  const std::string en = std::to_string(english.size()), ja = std::to_string(japanese.size());
  const std::string en_count = std::to_string(alignment.english_alone);
  const std::string ja_count = std::to_string(alignment.japanese_alone);
  const bool none_overlaps = !english.empty() && !japanese.empty() && alignment.paired_rows == 0;
  std::string counts = en + " English and " + ja + " Japanese cues";
  std::string head = none_overlaps
                         ? "No cue of the " + counts + " overlaps a cue of the other file in time"
                         : counts + (alignment.by_times ? ", paired by their times"
                                                        : ", paired by position (their times could not be read)");
  std::string japanese_text =
      none_overlaps ? "英語" + en + "件と日本語" + ja + "件の字幕に、時間の重なるものが一つもありません。"
                    : "英語" + en + "件と日本語" + ja + "件の字幕を" +
                          (alignment.by_times ? "時間で" : "順番で（時間が読めないため）") + "対応させたところ、英語" +
                          en_count + "件と日本語" + ja_count + "件に相手がありません（その行は片側が空欄です）。";
  std::string english_text = head + ": " + en_count + " English and " + ja_count + " Japanese cues did not match";
  std::string ja_named, en_named;
  for (const accounting::Listing& side :
       {alone_listing(en_alone, english, true), alone_listing(ja_alone, japanese, false)}) {
    if (side.ja.empty()) continue;
    ja_named += (ja_named.empty() ? "" : "、") + side.ja;
    en_named += (en_named.empty() ? "" : ", ") + side.en;
  }
  if (!ja_named.empty()) {
    japanese_text += "相手のない字幕: " + ja_named + "。";
    english_text += ": " + en_named;
  }
  return japanese_text + "同じ動画の字幕か、タイムスタンプが合っているかを確かめてください。(" + english_text +
         ". Check that both files are of the same video and that their timestamps agree.)";
}

}  // namespace core::align
