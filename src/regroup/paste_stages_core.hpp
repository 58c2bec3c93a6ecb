// The stages of the paste road (regroup_paste_core.hpp), each a pure function
// in a file of its own:
//
//   clean      paste_clean_core.cpp      zero-width characters, line ends, code
//                                        fences, arrows broken between two times
//   lex        paste_lex_core.cpp        the timings of a line
//   layout     paste_layout_core.cpp     the paste cut at its timings into lines
//                                        the shared reader reads (unfold)
//   interpret  paste_interpret_core.cpp  the reader's lines as cues, blocks and
//                                        stray text (read_text), a cue's text
//   table      paste_table_core.cpp      a table pasted from a spreadsheet
//   align      paste_align_core.cpp      the cues of the Japanese file, matched
//                                        to the English cues, timed and numbered
//   notes      paste_notes_core.cpp      what the page is told
//   write      paste_write_core.cpp      the file written and checked
//
// The repair of old (correct_*_format_from_text) is in paste_repair_core.cpp
// and the plain-text road in paste_plain_core.cpp. Free of Python; UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/accounting.hpp"
#include "core/cue_align.hpp"
#include "core/subtitle_write.hpp"
#include "regroup/regroup_paste_core.hpp"

namespace regroup::paste {

constexpr size_t kNone = static_cast<size_t>(-1);

bool is_digit_cp(char32_t c);

// ------------------------------------------------------------------ clean

// The paste with the repairs of every paste applied, cut into its lines, each
// line with the 1-based line of the paste it comes from. The lines are views
// into the text, which is held through a pointer so that its characters stay
// where they are when the Cleaned is moved (a short text would otherwise move
// with the string object); it is never copied.
struct Cleaned {
  Cleaned() : text(std::make_unique<std::string>()) {}
  Cleaned(const Cleaned&) = delete;
  Cleaned& operator=(const Cleaned&) = delete;
  Cleaned(Cleaned&&) = default;
  Cleaned& operator=(Cleaned&&) = default;

  std::unique_ptr<std::string> text;
  std::vector<std::string_view> lines;  // code fence lines are empty
  std::vector<uint32_t> origin;
  // Lines outside the fenced answer (empty in `lines`): a chat's remarks
  // before, between and after its answers, no cue's text.
  std::vector<std::pair<uint32_t, std::string_view>> outside;
};
Cleaned clean(std::string_view paste, Format format);

// A line that is only a code fence ("```", "```srt", "~~~"), which chat-style
// translators put around their answer.
bool fence_line(std::string_view line);

// A line made of one dash-like character three times or more ("---",
// "＝＝＝", "***"): outside a cue's own lines, a separator, no text.
// Japanese dashes and long marks ("ーーー", "――") are text.
bool separator_line(std::string_view line);

// ------------------------------------------------------------------ lex

// A timing found in a line.
struct Found {
  size_t start = 0;      // its start time's first byte
  size_t end = 0;        // after its end time
  size_t rest = 0;       // after its WebVTT cue settings (= end when none)
  std::string settings;  // the settings, each word a setting the format defines
  std::optional<long long> start_ms, end_ms;
  std::string_view start_text, end_text;
};

// The timings of a line, left to right: one at the line's start (after
// blanks), and every other arrow between two times.
std::vector<Found> timings_in(std::string_view line, Format format);

// Digits of the hours of a time as written (none when it has no hours).
size_t hour_digits(std::string_view time);

// ------------------------------------------------------------------ layout

enum class VKind : unsigned char { Raw, Text, Number, Timing };

struct Annot {
  Guess guess = Guess::None;
  std::string seen;
  bool unread = false;  // its times stand there but are no times of this cue
};

// The paste cut at its timings into lines the shared reader reads: the
// number right before a timing and its WebVTT cue settings after it go onto
// lines of their own; each line keeps the line of the paste it came from.
struct Unfolded {
  std::string text;
  std::vector<uint32_t> origin;
  std::vector<VKind> kind;
  std::vector<size_t> starts;                // each line's first byte
  std::unordered_map<size_t, Annot> annots;  // by timing line
};
Unfolded unfold(const Cleaned& c, Format format);

// ------------------------------------------------------------------ interpret

// A cleaned paste read as read_paste reads it (the paste itself can be let
// go once cleaned).
Reading read_cleaned(Cleaned&& c, Format format);

// Subtitle text (a paste with a timing) read into cues, blocks and stray text.
Reading read_text(Cleaned&& c, Format format);

// The lines of a cue's text as one text, each without blanks at its ends:
// joined without a break (Japanese runs on), but with a blank where two words
// of a script written with blanks meet ("Hello" "world", "3" "apples"), and
// with a line break before a line that begins a turn of dialogue ("- うん。").
// Inside a line nothing changes: ideographic spaces, runs of blanks and
// carets stay, and digits, commas and colons are never mended as a time.
// A line boundary other than the line feed (U+2028 and the like) inside a
// line counts as a line break.
std::string joined_lines(const std::vector<std::string_view>& lines);

// A cue's text with blocks run into it (a table's: its cell as it stands).
std::string joined_text(const Reading& reading, Span pieces, const std::vector<Span>& joined);

// ------------------------------------------------------------------ table

// A table pasted from a spreadsheet: one row per line, tab-separated fields
// number, start, end, text; or a Markdown table as chat assistants write it
// (cells between "|", "\|" a pipe of the text, a header and a "|---|" row).
Reading read_table(std::string_view text, Format format);

// ------------------------------------------------------------------ align

// Times for the cues that have none, from the cues around them, in paste
// order: the end of the cue before (0 for the first), and an even share of
// the time up to the next cue whose start reads (at least the shortest cue).
void fill_from_neighbours(std::vector<std::optional<long long>>& starts, std::vector<std::optional<long long>>& ends);

// A cue of the Japanese file before it is written.
struct Out {
  std::string number;
  std::optional<long long> start_ms, end_ms;
  Span pieces;
  std::vector<Span> joined;  // blocks without number and timing run into it
  uint32_t position = 0;
  Guess guess = Guess::None;
  Slice seen, timing;
  size_t english = kNone;           // the English cue it stands for
  size_t same_times = kNone;        // the English cue whose times it has (each English cue once, in order)
  bool times_from_english = false;  // its times were taken from that cue
  bool from_block = false;          // a block without number and timing
  bool empty = false;               // no text
  bool timing_line_text = false;    // text on its timing line, more on the lines below: its own first line
  std::string text;                 // the text written
};

using TimePair = std::pair<long long, long long>;
struct PairHash {
  size_t operator()(const TimePair& p) const {
    return std::hash<long long>()(p.first) * 1000003u ^ std::hash<long long>()(p.second);
  }
};

// The cues of the Japanese file, in order, each with the English cue it
// stands for, its times and its number; what was left out.
struct Aligned {
  std::vector<Out> cues;
  std::vector<core::accounting::Unplaced> after_last;  // blocks after the last cue
  std::vector<Out> dropped;                            // table rows whose times cannot be read
  // Where the English cues are known and the paste's times match theirs cue
  // for cue only once one rate and one offset are taken off (a paste timed on
  // another clock): that shift, each cue standing for the English cue at its
  // place; none otherwise.
  core::align::Shift clock;
};
Aligned align(const Reading& reading, const std::vector<EnglishCue>* english);

// ------------------------------------------------------------------ notes

// The notes of a paste, Japanese first; what the writer mends is told at
// repairs_at.
struct Notes {
  std::vector<std::string> notes;
  size_t repairs_at = 0;
};
Notes notes(const Reading& reading, const Aligned& aligned, const std::vector<EnglishCue>* english);

// Pieces of the paste named with a head, Japanese first.
std::string piece_listing_note(std::string_view ja_head, std::string_view en_head, core::accounting::Unit unit,
                               const std::vector<core::accounting::Unplaced>& pieces);

// ------------------------------------------------------------------ write

// The Japanese file of the cues (their numbers and texts moved out), checked
// as players read it: the notes with what the writer mended told at
// repairs_at. Throws core::Error(Value) for a file that fails the check.
File write(std::vector<Out>&& cues, Format format, bool two_digit_hours, Notes&& notes);

}  // namespace regroup::paste
