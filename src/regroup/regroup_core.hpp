// Native core of the regrouping: clock texts (the shared core's, under the
// module's names), sentence pieces and their merging, period placeholders,
// SRT/WebVTT regrouping on lines and WebVTT header removal. Free of Python:
// errors are core::Error (see core/errors.hpp), which the module bindings
// turn into the matching Python exceptions. Text is UTF-8 in std::string /
// std::string_view.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock_text.hpp"

namespace regroup::native {

// ---------------------------------------------------------------- clock texts

// Clock texts are read and written by the shared core (core/clock_text.hpp);
// the regrouping uses them under their names here.
using core::clock::Clock;
using core::clock::clock_of;
using core::clock::ms_to_clock;
using core::clock::round_to_ms;
using core::clock::seconds_to_clock;
using core::clock::time_to_seconds;
using core::clock::try_time_to_seconds;

// The names the module functions carry.
inline double convert_time_to_seconds(std::string_view time_str) { return time_to_seconds(time_str); }
inline std::string convert_seconds_to_time(double seconds, Clock form = Clock::Vtt) {
  return seconds_to_clock(seconds, form);
}

// ------------------------------------------------------ sentence pieces (cue triples)

// One cue or piece of a cue: its text and its start and end in seconds
// (nullopt where there is no time, Python's None).
struct Piece {
  std::string text;
  std::optional<double> start, end;
};
using Pieces = std::vector<Piece>;

// Cuts text after every word ending in ".", "!" or "?" (words separated by
// Unicode white space, joined again with single spaces) and shares the span
// start..end among the pieces by their length in code points; the first piece
// starts at start, each next one where the previous ended, the last ends at
// the accumulated sum. With a missing time, or a text without words, the one
// piece (text unchanged, start, end) is returned. Appends to out.
void split_segment_into(Pieces& out, std::string_view text, std::optional<double> start, std::optional<double> end);
Pieces split_segment(std::string_view text, std::optional<double> start, std::optional<double> end);

// Joins consecutive pieces with " " until a piece's text ends with "." or "?";
// a joined cue runs from the start of its first piece to the end of its last.
// A piece with empty text and nothing buffered is dropped; leftover text at
// the end becomes the last cue whatever its last character.
Pieces merge_segments(const Pieces& pieces);
Pieces merge_segments(Pieces&& pieces);

// The same merging on the pieces' texts alone: each merged cue as the
// positions of its first and last piece. Its text is the texts of the pieces
// first..last joined with " " (span_text), its start the first piece's start
// and its end the last piece's end.
struct Span {
  size_t first, last;
};
std::vector<Span> sentence_spans(const std::vector<std::string_view>& texts);
std::string span_text(const std::vector<std::string_view>& texts, Span span);

// --------------------------------------------------------- period placeholders

// "Dr." -> "Dr<PERIOD>", "dr." -> "dr<PERIOD>" (at a word start), ".com"/".org"
// (at a word end) -> "<DOTCOM>"/"<DOTORG>", " a.m." " A.M." " p.m." " P.M." ->
// " a[dot]m[dot]" ..., "..." and "…" -> "[ddd]".
std::string replace_special_periods(std::string_view text);
// Every placeholder back: Dr<PERIOD>, dr<PERIOD> -> "Dr.", <DOTCOM> -> ".com",
// <DOTORG> -> ".org", [dot] -> ".", [ddd] -> "…".
std::string restore_special_periods(std::string_view text);

// ------------------------------------------------------------ WebVTT header removal

// "\r\n" and lone "\r" become "\n".
std::string normalize_line_ends(std::string_view text);
// Byte offset in normalised text of the first numbered cue: digits, "\n",
// then a timing line "H:MM:SS.mmm --> H:MM:SS.mmm" whose two times have the
// same hour width (one or two digits); the earliest such cue of either width.
// std::string::npos when there is none.
size_t first_numbered_cue(std::string_view normalized);
// Whole text: zero-width characters (U+200B..U+200D, U+FEFF) removed, line ends
// normalised, everything before the first numbered cue cut off.
std::string webvtt_remover(std::string_view sentence);
// Lines as read (with their line ends): joined, line ends normalised (zero-width
// characters kept), cut at the first numbered cue, split into lines like
// Python's str.splitlines() (line ends dropped).
std::vector<std::string> webvtt_rm(const std::vector<std::string>& lines);
std::vector<std::string> webvtt_rm(const std::vector<std::string_view>& lines);

// ---------------------------------------------------------------- regrouping

// The steps the regrouping walk performs, replaceable one by one (the module
// bindings swap in calls of Python functions a caller has replaced).
// native_steps() gives the native implementation of every step, with the
// dictionaries of the working directory ("dot_manager.csv", "replacements.csv").
// A step on one text, which it may take over for its result.
using TextFn = std::function<std::string(std::string&&)>;
struct Steps {
  std::function<double(std::string_view)> to_seconds;  // clock text -> seconds (throws)
  // Appends the pieces of one closed cue text (already stripped) to out.
  std::function<void(Pieces& out, std::string_view text, std::optional<double>, std::optional<double>)> split;
  std::function<Pieces(Pieces&&)> merge;
  TextFn restore;                                                     // placeholders back to text
  std::function<std::string(std::optional<double>, Clock)> to_clock;  // throws for a missing time
  TextFn dot;                                 // dot dictionary: read at each use, applied to one cue text
  std::function<TextFn()> load_replacements;  // reads the replacement dictionary once, gives its applier
};
Steps native_steps();

struct Regrouped {
  std::string subtitles;  // the regrouped SRT / WebVTT text
  std::string nr;         // the cue texts, stripped, joined with " "
};

// Regroups the lines of an SRT file (each line with or without its line end)
// so every cue ends at a sentence end; replace applies the replacement dictionary.
//  - A byte-order mark at the start is not text.
//  - A line holding "-->" is a timing line: the start is the text before the
//    arrow, the end the first word after it (cue settings may follow). A time
//    that does not read throws core::Error(Value) "Error converting time: ...".
//  - A digits-only line is a cue number only when a timing line follows it;
//    otherwise it is text. Each cue's text is closed at the next cue, with its
//    own times; text before the first timing line joins the first cue. Lines
//    without any timing line at all are refused (core::Error(Value)).
//  - Written times never run backwards and every cue keeps a length: a cue
//    keeps its own well-formed times, also where it overlaps the one before;
//    a start before the previous cue's start (or before 0) is raised to it,
//    and an end not after the start then gets the cue's own length, at least
//    core::subs::kMinCueMillis.
Regrouped regroup_srt(const std::vector<std::string_view>& lines, bool replace, const Steps& steps);
// The same for the lines of a WebVTT file. The first line is the header and is
// written back (a file without a "WEBVTT" line gets one and its first line is
// read as content). Header lines up to the first blank line, NOTE, STYLE and
// REGION blocks and cue identifiers are not text; cues need no identifier and
// their times may lack hours; text before the first cue is dropped.
// Throws core::Error(Index) for an empty list.
Regrouped regroup_vtt(const std::vector<std::string_view>& lines, bool replace, const Steps& steps);

// ------------------------------------------------------- the regrouping tab's files

// What an upload becomes, decided by its file name's extension in any letter
// case: the walk to take and the names of the three text files written.
struct UploadPlan {
  bool vtt;
  std::string subtitles, nr, r;  // "<stem>_ed.srt" / "<stem>_ed.vtt", "<stem>_ed_NR.txt", "<stem>_ed_R.txt"
  std::string japanese;          // the pasted translation's file: "<stem>_ed_ja.srt" / "<stem>_ed_ja.vtt"
};
// nullopt for an extension other than ".srt" and ".vtt" (also for a name
// such as ".srt", which has none).
std::optional<UploadPlan> upload_plan(std::string_view path);

// The R text: one sentence a line, a line break after every ". " and "? ".
std::string r_text(std::string_view nr);
// The page's preview of the regrouped subtitles, markup shown as text.
std::string preview_html(std::string_view subtitles);
// The page's table block around a rendered table.
std::string table_block(std::string_view table_html);

}  // namespace regroup::native
