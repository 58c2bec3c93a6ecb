// Pairing the cues of an English subtitle file with those of its Japanese
// translation by their times, for the bilingual workbooks. Pure C++.
//
// The rows follow both files: row order is the cue order of the English file
// and of the Japanese file at once, and every cue of either file stands in
// exactly one row. Cues of the two files that overlap in time share a row:
//  - one English cue with one Japanese cue;
//  - one cue of one file with several consecutive cues of the other, each of
//    which lies mostly (more than half of its length) within it, such as an
//    English cue whose Japanese text was split into two or three captions;
// and among all such arrangements the rows are chosen to leave the fewest
// cues without a partner, then to pair one cue with one cue wherever they can
// (a cue joins a neighbour's row only where it would otherwise stand alone),
// then to cover the most time in overlaps. A cue that overlaps nothing (or
// whose place is taken) gets a row of its own, placed among the other rows by
// its start; a cue without times keeps its place right after the cue before
// it in its own file.
//
// A Japanese file whose clock runs apart from the English one (every cue moved
// by the same amount, as when it was timed from another source or cut from
// another start, and possibly drifting slowly) is first brought onto the
// English clock. A shift is sought that makes the most cue starts and ends of
// the two files meet (lie within a quarter second); it may be taken when,
// against the times as they are, it makes at least two more of them meet,
// when it makes half of the smaller file's starts and ends meet, and when it
// moves some cue by more than a quarter second (see Shift); and it is taken
// only when the rows it gives are clearly better than the rows of the times
// as they are: their overlaps longer by an eighth of the time that the cues
// of either file cover, or, where it makes every start and end of the
// Japanese cues meet, fewer cues left without a partner. Files in which every
// timed cue lies mostly within a cue of the other file are on one clock
// already and are never shifted.
// Two files of as many timed cues, each cue overlapping the cue at its own
// position in the other file (after the shift), pair as by position, however
// much a cue also overlaps that cue's neighbours; two files whose cues have
// the same times cue for cue are such files.
// Two files of as many timed cues whose times match cue for cue once one rate
// (within 5 %) and one offset are taken off the Japanese ones (see
// cue_for_cue) are on such clocks: they pair by position, with that shift,
// however far apart the clocks run (24 against 25 frames a second, or a
// start half a minute apart); so do files whose cues do not all lie mostly
// within a cue of the other and do not all overlap their own as they are.
// Files of a cue or two more or fewer are brought onto the English clock by
// a line through cues near their starts and ends at about the same places.
//
// Times are whole milliseconds. A cue whose end is not after its start counts
// as an instant at its start (it overlaps the cues that hold that instant).
// Ties are broken the same way on every run.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounting.hpp"

namespace core::align {

struct Span {
  long long start_ms = 0;
  long long end_ms = 0;
  bool operator==(const Span& o) const { return start_ms == o.start_ms && end_ms == o.end_ms; }
};
// A cue's times; nullopt where they could not be read.
using Times = std::optional<Span>;

// One row: the English cues [english_first, english_first + english_count)
// and the Japanese cues likewise; a count of 0 is an empty cell.
struct Row {
  size_t english_first = 0, english_count = 0;
  size_t japanese_first = 0, japanese_count = 0;
  bool operator==(const Row& o) const {
    return english_first == o.english_first && english_count == o.english_count && japanese_first == o.japanese_first &&
           japanese_count == o.japanese_count;
  }
};

// How the Japanese clock runs against the English one: a Japanese time t
// stands for the English time (t - offset_ms) / rate.
struct Shift {
  double offset_ms = 0;
  double rate = 1;
  bool none() const { return offset_ms == 0 && rate == 1; }
  bool operator==(const Shift& o) const { return offset_ms == o.offset_ms && rate == o.rate; }
};

struct Alignment {
  std::vector<Row> rows;
  size_t english_alone = 0;   // English cues in rows without a Japanese cue
  size_t japanese_alone = 0;  // Japanese cues in rows without an English cue
  size_t paired_rows = 0;     // rows that hold cues of both files
  bool by_times = false;      // paired by times (by_time), not by position
  Shift shift;                // taken off the Japanese times before pairing
};

// The rows by time, as described above. Work and memory grow as
// (n + m) log(n + m) for files whose cues overlap a few cues of the other
// file each; a cue that starts while very many cues of the other file are
// still running is compared with a bounded number of them (those that run
// longest). The search for a shift looks at the cues of the other file near
// each cue (a bounded number of them, on a bounded sample of cues), so it
// finds shifts of up to about a hundred cues.
Alignment by_time(const std::vector<Times>& english, const std::vector<Times>& japanese);

// The shift by_time takes off the Japanese times (none when it finds none).
Shift clock_shift(const std::vector<Times>& english, const std::vector<Times>& japanese);
// Times with a shift taken off, in whole milliseconds.
std::vector<Times> unshifted(const std::vector<Times>& japanese, const Shift& shift);

// Two files of as many cues (kCueForCueLeast at least), every one timed, whose
// times match cue for cue on one line: the least-squares line of the
// Japanese starts and ends on the English ones, with a rate within 5 %, that
// brings every Japanese start and end within `tolerance_ms` of its English
// partner's and every Japanese cue into an overlap with it. The line as a
// Shift, or nullopt.
inline constexpr size_t kCueForCueLeast = 3;
inline constexpr double kCueForCueMs = 250;
std::optional<Shift> cue_for_cue(const std::vector<Times>& english, const std::vector<Times>& japanese,
                                 double tolerance_ms = kCueForCueMs);

// The note, Japanese first, that names a shift taken off the Japanese times:
// "the Japanese clock runs 4.3 % slow and 0.1 s late" (its times later than
// the English ones: slow, by the rate; late, by the offset at the English
// time 0), and how the cues were then paired: cue for cue, or by the times
// with the shift taken off. Empty when the shift is none or too small to name
// (under 0.005 % and 5 ms).
std::string shift_note(const Shift& shift, bool cue_for_cue);
// The same for the rows of an alignment (cue for cue when every row holds one
// cue of each file).
std::string shift_note(const Alignment& alignment);

// The rows by position: the i-th English cue with the i-th Japanese cue, the
// longer file's further cues in rows of their own.
Alignment by_position(size_t english, size_t japanese);

// A cue as the warning about cues without a partner names it: its number in
// its file, its times (nullopt where they could not be read) and its text.
struct NamedCue {
  unsigned long long number = 0;
  Times times;
  std::string_view text;
};

// A cue as a listing names it: "英語 12番 0:01:02.500「…」" / "English cue 12
// at 0:01:02.500: \"…\"".
struct ListedCue {
  std::string side_ja, side_en;  // "英語 " / "English ", or empty
  std::string number;
  std::optional<long long> start_ms;  // no time where it could not be read
  std::string text;                   // cut with "…"; an empty text is quoted only with quote_empty
  std::string extra_ja, extra_en;     // said after the cue
};

// The first `shown` of `cues` (the first of `total` cues) one after the
// other, in Japanese and in English, a longer list ending with "ほかN件" /
// "… and N more".
accounting::Listing cue_listing(const std::vector<ListedCue>& cues, size_t total, size_t shown, bool quote_empty);

// The first few of the cues `alone` (places in `cues`) of one file, in
// Japanese and in English: "英語 12番 0:01:02.500「…」、…" / "English cue 12
// at 0:01:02.500: \"…\", …" (no time where it could not be read), a longer
// list ending with "ほかN件" / "… and N more".
accounting::Listing alone_listing(const std::vector<size_t>& alone, const std::vector<NamedCue>& cues, bool english);

// The console line and page warning about cues without a partner, Japanese
// first, English after: how many cues of each file did not match (saying when
// nothing overlapped at all), the first few of each file by number, start
// time and text ("英語 12番 0:01:02.500「…」" / "English cue 12 at
// 0:01:02.500: \"…\"", texts cut with "…", a longer list ending with
// "ほかN件" / "… and N more"), and what to check; empty when every cue has a
// partner. `english` and `japanese` are the cues the alignment was made of.
std::string unmatched_note(const Alignment& alignment, const std::vector<NamedCue>& english,
                           const std::vector<NamedCue>& japanese);

// The measures the pairing uses, in half milliseconds (an instant counts as
// half a millisecond long): how long two cues overlap, and whether `part`
// lies more than half within `whole`. Untimed cues overlap nothing.
long long overlap(const Times& a, const Times& b);
bool mostly_within(const Times& part, const Times& whole);

}  // namespace core::align
