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
#include "core/subtitle_read.hpp"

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

// A merged cue as the positions of its first and last piece (below).
struct Span {
  size_t first, last;
};

// Pieces one after another, as a regrouping run makes them: their texts stand
// in one buffer, each followed by one space, so the texts of the pieces
// first..last joined with " " stand there as they are (joined), and a run of
// a million pieces is two allocations, not a million.
struct PieceRun {
  struct Item {
    size_t begin = 0, size = 0;  // the text's place in `text`
    std::optional<double> start, end;
  };
  std::string text;
  std::vector<Item> items;

  // t must not view `text` itself.
  void add(std::string_view t, std::optional<double> start, std::optional<double> end) {
    items.push_back({text.size(), t.size(), start, end});
    text.append(t);
    text.push_back(' ');
  }
  size_t size() const { return items.size(); }
  std::string_view at(size_t k) const { return std::string_view(text).substr(items[k].begin, items[k].size); }
  std::string_view joined(Span s) const {
    const size_t b = items[s.first].begin;
    return std::string_view(text).substr(b, items[s.last].begin + items[s.last].size - b);
  }
};

// Cuts text after every word ending in ".", "!" or "?" (words separated by
// Unicode white space, joined again with single spaces) and shares the span
// start..end among the pieces by their length in code points; markup
// (core/markup.hpp) is no text: a word ends where its text ends ("there.</i>"),
// markup neither counts nor is cut, and markup alone after the last sentence
// end stays with the piece before it. Each piece of a text with markup shows
// as its part of the text did (core::markup::carry_across_cuts). The first piece
// starts at start, each next one where the previous ended, the last ends at
// the accumulated sum. With a missing time, or a text without words, the one
// piece (text unchanged, start, end) is returned. Appends to out.
void split_segment_into(PieceRun& out, std::string_view text, std::optional<double> start, std::optional<double> end);
Pieces split_segment(std::string_view text, std::optional<double> start, std::optional<double> end);

// Joins consecutive pieces with " " until a piece's text ends with "." or "?"
// (its last character that is no markup);
// a joined cue runs from the start of its first piece to the end of its last.
// A piece with empty text and nothing buffered is dropped; leftover text at
// the end becomes the last cue whatever its last character.
Pieces merge_segments(const Pieces& pieces);
Pieces merge_segments(Pieces&& pieces);

// The same merging on the pieces' texts alone: each merged cue as a Span. Its
// text is the texts of the pieces first..last joined with " " (span_text, or
// PieceRun::joined), its start the first piece's start and its end the last
// piece's end.
std::vector<Span> sentence_spans(const std::vector<std::string_view>& texts);
std::vector<Span> sentence_spans(const PieceRun& pieces);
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

// The text from its first cue on, as the shared reader finds it (WebVTT,
// upload tolerance): the header, NOTE, STYLE and REGION blocks and stray lines
// before the cue's number, identifier or timing line go, nothing of a cue.
// Without a cue the whole text is kept.
// webvtt_remover: the whole text, zero-width characters (U+200B..U+200D,
// U+FEFF) removed and line ends normalised ("\r\n" and "\r" as "\n") first.
std::string webvtt_remover(std::string_view sentence);
// webvtt_rm: lines as read (with their line ends), joined, line ends
// normalised (zero-width characters kept), cut as above, split into lines
// like Python's str.splitlines() (line ends dropped).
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
  // A caller's own reading of a time as written (clock text -> seconds,
  // throws); unset (as native_steps() leaves it): the shared reader's times,
  // in seconds as convert_time_to_seconds gives them.
  std::function<double(std::string_view)> to_seconds;
  // Appends the pieces of one closed cue text (already stripped) to out.
  std::function<void(PieceRun& out, std::string_view text, std::optional<double>, std::optional<double>)> split;
  // The merged cues as spans of the pieces; a step may put other pieces in
  // their place, which its spans then refer to.
  std::function<std::vector<Span>(PieceRun& pieces)> merge;
  TextFn restore;  // placeholders back to text
  // A caller's own clock texts (seconds -> text); unset (as native_steps()
  // leaves it): the shared writer writes the times.
  std::function<std::string(std::optional<double>, Clock)> to_clock;
  // Read the dot dictionary and the replacement dictionary, each once per
  // regrouping (the dot one at the first cue with text), and give their appliers.
  std::function<TextFn()> load_dot;
  std::function<TextFn()> load_replacements;
  // The name of the file the lines come from, for the messages: a line that
  // cannot be read is named in the file, in the words the other tabs use; ""
  // for lines given without a file.
  std::string source;
};
Steps native_steps();

struct Regrouped {
  std::string subtitles;   // the regrouped SRT / WebVTT text
  std::string nr;          // the cue texts as read (no markup), stripped, joined with " "
  std::string notes;       // for the page: lines left out, what the writer repaired or could not; "" when none
  bool reordered = false;  // WebVTT cues were put in the order of their starts (notes say so)
};

// Regroups the lines of an SRT file (each line with or without its line end)
// so every cue ends at a sentence end; replace applies the replacement
// dictionary. The lines are read by the shared reader (core::subs::read_cues,
// upload tolerance), which gives every line its role; the times of each cue
// are the reader's (or a caller's steps.to_seconds on the times as written), and the cues are
// written by the shared writer (core::subs::write), numbered from 1.
//  - A cue's text is its text lines, each stripped, joined by spaces; text
//    before the first cue (none in a well-formed file) joins the first cue.
//    A WebVTT header on the first line is left out, and said so in notes.
//  - A timing line whose times the reader cannot read (a sign, hours of more
//    than nine digits, minutes or seconds of 60 or more, an arrow other than
//    "-->" and the dashes word processors make of it), and a text line that
//    holds "-->", throw core::Error(Value) "Error converting time: <line>,
//    <line number and why>". Text without any cue is refused
//    (core::Error(Value)); no text at all gives two empty texts.
//  - Every cue is written at the times it was read with, also where it
//    overlaps the one before or starts before it; an end not after the start
//    gets the cue's own length, at least core::subs::kMinCueMillis (up to the
//    next cue's start at the latest, when that comes sooner). Text
//    markup (core/markup.hpp) is no text: it ends no sentence and does not
//    count in the time shares, and goes with the words it stood with: a
//    tag open where a cue is cut is closed at the end of the piece and
//    opened again at the start of the next, the override blocks a cue
//    begins with go on each piece cut from it (and once at the start of a
//    regrouped cue), and timestamp tags outside a regrouped cue's times are
//    left out.
//  - notes also name regrouped cues longer than core::subs::kLongCueMillis
//    (the file has no sentence end there) and a file of rolling captions
//    (most cues repeat the line of the cue before).
Regrouped regroup_srt(const std::vector<std::string_view>& lines, bool replace, const Steps& steps);
// The same for the lines of a WebVTT file. Its "WEBVTT" line is written back
// (a file without one gets one); the header's other lines, NOTE, STYLE and
// REGION blocks and cue identifiers are not text; other lines before the
// first cue are left out too, and said so in notes; cue times may lack hours;
// the cue text is written escaped as WebVTT wants it; the cues are written in
// the order of their starts, and a reordering is said in notes. Without any cue the
// result is the header line alone. Throws core::Error(Index) for an empty list.
Regrouped regroup_vtt(const std::vector<std::string_view>& lines, bool replace, const Steps& steps);
// The same two on the file's text (its lines with their line ends), taken
// over and let go once read, before the writing; the WebVTT one takes an empty
// text as a file of no lines.
Regrouped regroup_srt(std::string&& text, bool replace, const Steps& steps);
Regrouped regroup_vtt(std::string&& text, bool replace, const Steps& steps);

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

// Why an upload is refused before anything is written, Japanese first, or
// nullopt: a file of blank lines only (empty_upload, given the file's text), or one whose regrouping
// holds no cue, its NR text empty (no_cue_upload). name is the file's name.
std::optional<std::string> empty_upload(std::string_view name, std::string_view text);
std::optional<std::string> no_cue_upload(std::string_view name, std::string_view nr);

// The R text: one sentence a line, a line break after every ". " and "? "
// (also where markup stands between the mark and the blank).
std::string r_text(std::string_view nr);
// The page's preview of the regrouped subtitles, markup shown as text.
std::string preview_html(std::string_view subtitles);
// The page's table block around a rendered table.
std::string table_block(std::string_view table_html);

}  // namespace regroup::native
