// The paste road's alignment: the cues of the Japanese file, each with the
// English cue it stands for where the English cues are known, their times
// (the paste's, else the English cue's, else the neighbours'), their
// numbers and their texts.
#include <algorithm>

#include "core/cue_align.hpp"
#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/text.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace subs = core::subs;
namespace tx = core::text;

void fill_from_neighbours(std::vector<std::optional<long long>>& starts, std::vector<std::optional<long long>>& ends) {
  const size_t n = starts.size();
  size_t next_start = n;  // the next cue (from k on) whose start reads
  std::vector<size_t> next(n + 1, n);
  for (size_t k = n; k-- > 0;) {
    next_start = starts[k] ? k : next_start;
    next[k] = next_start;
  }
  for (size_t k = 0; k < n; ++k) {
    if (starts[k] && ends[k]) continue;
    if (!starts[k]) starts[k] = k > 0 ? ends[k - 1] : std::optional<long long>(0);
    if (!ends[k]) {
      const size_t m = k + 1 < n ? next[k + 1] : n;
      if (m<n&& * starts[m]> * starts[k])
        ends[k] = *starts[k] + (*starts[m] - *starts[k]) / static_cast<long long>(m - k);
      if (!ends[k] || *ends[k] <= *starts[k]) ends[k] = *starts[k] + subs::kMinCueMillis;
    }
  }
}

namespace {

// How far a time of a paste on another clock may lie from the line through
// them all: half a frame at 24 frames a second, as a retiming rounds it.
constexpr double kOtherClockMs = 25;

// A paste of as many cues as the English ones whose times are not all theirs
// but match theirs cue for cue on one line (another clock): each cue stands
// for the English cue at its place, and the shift is kept to be named.
void on_another_clock(Aligned& a, const std::vector<EnglishCue>& english) {
  std::vector<Out>& cues = a.cues;
  if (cues.size() != english.size() ||
      std::all_of(cues.begin(), cues.end(), [](const Out& o) { return o.same_times != kNone; }))
    return;
  std::vector<core::align::Times> en, ja;
  en.reserve(english.size());
  ja.reserve(cues.size());
  for (const EnglishCue& c : english)
    en.push_back(c.start_ms && c.end_ms ? core::align::Times(core::align::Span{*c.start_ms, *c.end_ms}) : std::nullopt);
  for (const Out& o : cues) ja.push_back(core::align::Span{*o.start_ms, *o.end_ms});
  const std::optional<core::align::Shift> line = core::align::cue_for_cue(en, ja, kOtherClockMs);
  if (!line) return;
  for (size_t k = 0; k < cues.size(); ++k) cues[k].same_times = k;
  a.clock = *line;
}

// The English cues by their times (several may share them: a sign and a
// line of dialogue) and by their numbers.
struct EnglishIndex {
  explicit EnglishIndex(const std::vector<EnglishCue>* english) : count(english ? english->size() : 0) {
    for (size_t e = 0; e < count; ++e) {
      const EnglishCue& c = (*english)[e];
      if (c.start_ms) by_times[TimePair{*c.start_ms, *c.end_ms}].push_back(e);
      by_number.emplace(c.number, e);
    }
  }

  // The English cue of these times for the next Japanese cue: each English
  // cue once, in order (the first not taken after the one taken last, else
  // the first not taken).
  size_t pick(long long start, long long end, std::vector<char>& taken, size_t& last) const {
    auto it = by_times.find({start, end});
    if (it == by_times.end()) return kNone;
    size_t pick = kNone;
    for (size_t e : it->second)
      if (!taken[e] && (pick == kNone || (last != kNone && pick < last && e > last))) pick = e;
    if (pick != kNone) taken[pick] = 1, last = pick;
    return pick;
  }

  size_t count;
  std::unordered_map<TimePair, std::vector<size_t>, PairHash> by_times;
  std::unordered_map<std::string, size_t> by_number;
};

// The English cue each cue stands for: by its times, else by its number
// (when its times were not read), else the place after the cue before (not
// a table's row: its header rows have no times either).
std::vector<size_t> anchors_of(const Reading& r, const EnglishIndex& index, bool english) {
  std::vector<size_t> anchors(r.cues.size(), kNone);
  std::vector<char> taken(index.count, 0);
  size_t last_taken = kNone;
  for (size_t k = 0; k < r.cues.size() && english; ++k) {
    const Cue& c = r.cues[k];
    if (c.start_ms && c.end_ms) {
      anchors[k] = index.pick(*c.start_ms, *c.end_ms, taken, last_taken);
    } else {
      auto it = index.by_number.find(subs::digits_only(c.number) ? subs::ascii_number(c.number) : c.number);
      if (it != index.by_number.end())
        anchors[k] = it->second;
      else if (!r.table)
        anchors[k] = k > 0 && anchors[k - 1] != kNone ? anchors[k - 1] + 1 : k;
      if (anchors[k] != kNone && anchors[k] >= index.count) anchors[k] = kNone;
    }
  }
  return anchors;
}

Out out_of(const Cue& c, size_t anchor) {
  Out o;
  o.number = c.number;
  o.start_ms = c.start_ms;
  o.end_ms = c.end_ms;
  o.pieces = c.pieces;
  o.position = c.position;
  o.guess = c.guess;
  o.seen = c.seen;
  o.timing = c.timing;
  o.english = anchor;
  return o;
}

// The cues, each with the English cue it stands for. Blocks without number
// and timing: a missing English cue's (where the English cues show one
// there), else part of the cue before (between two cues) or left out (after
// the last).
void place_cues(Aligned& a, const Reading& r, const std::vector<EnglishCue>* english,
                const std::vector<size_t>& anchors) {
  std::vector<Out>& cues = a.cues;
  cues.reserve(r.cues.size());
  const size_t en_count = english ? english->size() : 0;
  size_t b = 0;
  for (size_t k = 0; k < r.cues.size(); ++k) {
    cues.push_back(out_of(r.cues[k], anchors[k]));
    const size_t en_next = !english ? kNone : k + 1 < r.cues.size() ? anchors[k + 1] : en_count;
    size_t en_here = anchors[k];
    size_t holder = cues.size() - 1;  // the cue a block runs into
    for (; b < r.blocks.size() && r.blocks[b].after == k; ++b) {
      const Block& block = r.blocks[b];
      if (en_here != kNone && en_next != kNone && en_here + 1 < en_next && en_here + 1 < en_count &&
          (*english)[en_here + 1].start_ms) {
        const EnglishCue& e = (*english)[en_here + 1];
        Out n;
        n.number = e.number;
        n.start_ms = e.start_ms;
        n.end_ms = e.end_ms;
        n.pieces = block.pieces;
        n.position = r.pieces[block.pieces.first].position;
        n.english = ++en_here;
        n.from_block = true;
        cues.push_back(std::move(n));
        holder = cues.size() - 1;
      } else if (k + 1 < r.cues.size()) {
        cues[holder].joined.push_back(block.pieces);
      } else {
        for (uint32_t p = 0; p < block.pieces.count; ++p)
          a.after_last.push_back(
              {r.pieces[block.pieces.first + p].position, std::string(r.piece(block.pieces.first + p))});
      }
    }
  }
}

// Times where the paste gives none: the English cue's, else (subtitle text)
// the neighbours'. A table row whose times cannot be read is left out (the
// paste's times are all there is to go by).
void fill_times(Aligned& a, const Reading& r, const std::vector<EnglishCue>* english) {
  std::vector<Out>& cues = a.cues;
  for (Out& o : cues)
    if (!(o.start_ms && o.end_ms) && o.english != kNone && (*english)[o.english].start_ms && !o.from_block) {
      o.start_ms = (*english)[o.english].start_ms;
      o.end_ms = (*english)[o.english].end_ms;
      o.times_from_english = true;
    }
  if (r.table) {
    std::vector<uint32_t> header_rows;
    for (const auto& h : r.header_rows) header_rows.push_back(h.first);
    auto kept = std::remove_if(cues.begin(), cues.end(), [&](const Out& o) {
      if (o.start_ms) return false;
      if (std::find(header_rows.begin(), header_rows.end(), o.position) != header_rows.end())
        return true;  // told with the table
      a.dropped.push_back(o);
      return true;
    });
    cues.erase(kept, cues.end());
  } else {
    std::vector<std::optional<long long>> starts(cues.size()), ends(cues.size());
    for (size_t k = 0; k < cues.size(); ++k) {
      starts[k] = cues[k].start_ms;
      ends[k] = cues[k].end_ms;
    }
    fill_from_neighbours(starts, ends);
    for (size_t k = 0; k < cues.size(); ++k) {
      cues[k].start_ms = starts[k];
      cues[k].end_ms = ends[k];
    }
  }
}

// The English cue whose times each cue has, now that all have times.
void match_times(Aligned& a, const std::vector<EnglishCue>& english, const EnglishIndex& index) {
  std::vector<char> taken(index.count, 0);
  size_t last_taken = kNone;
  for (Out& o : a.cues) o.same_times = index.pick(*o.start_ms, *o.end_ms, taken, last_taken);
  on_another_clock(a, english);
}

// The cues as they are written: whole numbers, one more than the cue
// before where there is none, and their texts.
void number_and_text(std::vector<Out>& cues, const Reading& r) {
  std::string last = "0";
  for (Out& o : cues) {
    std::string number = subs::digits_only(o.number) ? subs::ascii_number(o.number) : std::string();
    if (number.empty()) number = subs::increment(last);
    o.number = last = number;
    // Text on its timing line that is no cue setting (translated settings,
    // "整列:開始"), with the cue's text on the lines below: a line of its own.
    const Span& ps = o.pieces;
    o.timing_line_text = !r.table && ps.count > 1 && r.pieces[ps.first].position == o.position &&
                         r.pieces[ps.first + 1].position != o.position;
    if (o.timing_line_text)
      o.text = cue_text(r, {ps.first, 1}) + "\n" + joined_text(r, {ps.first + 1, ps.count - 1}, o.joined);
    else
      o.text = joined_text(r, o.pieces, o.joined);
    o.empty = o.text.empty();
  }
}

}  // namespace

Aligned align(const Reading& r, const std::vector<EnglishCue>* english) {
  Aligned a;
  const EnglishIndex index(english);
  place_cues(a, r, english, anchors_of(r, index, english != nullptr));
  fill_times(a, r, english);
  if (english) match_times(a, *english, index);
  number_and_text(a.cues, r);
  return a;
}

std::vector<EnglishCue> english_cues(std::string_view text, Format format) {
  const subs::Reading rd = subs::read_cues(text, format, subs::Tolerance::Upload);
  std::vector<EnglishCue> out;
  out.reserve(rd.cues.size());
  for (size_t k = 0; k < rd.cues.size(); ++k) {
    const subs::CueRead& c = rd.cues[k];
    out.push_back({c.number.empty() ? std::to_string(k + 1) : c.number, c.start_ms, c.end_ms, std::string(c.text)});
  }
  return out;
}

}  // namespace regroup::paste
