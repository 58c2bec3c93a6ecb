// Native core of the translation reassembly: repair of translated subtitle
// text pasted back into the page, cue triples read from subtitle lines, and
// the rows of the bilingual workbook.
// Free of Python: errors are core::Error. Text is UTF-8.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounting.hpp"

namespace regroup::reassembly {

// ------------------------------------------------------------ pasted text repair

// One rebuilt cue: its number line, its timing line and its one text line.
using Cue = std::array<std::string, 3>;

// Repairs a pasted SRT translation (zero-width characters, code fences,
// arrows and cue numbers as machine translation writes them, broken arrows,
// "、" between digits, spaces in times, lost line breaks, cues without a
// number, a whole paste on one line) or a table pasted from a spreadsheet
// (cells with line breaks in quotes; the texts from the fourth column, or
// from the column a header row names Japanese), into cues. Every timing starts a cue:
// times in any unambiguous form (one-digit hours, one to three millisecond
// digits, ",", ".", "。" or "．" before them, or the mark lost) are read, and a
// cue whose times cannot be read (or whose timing line was lost after its
// number) keeps its own cue with times from its neighbours. Digits ending a
// text stay the text's unless they continue the cue numbers; cue settings
// after a timing are no text. Text before the first cue is left out.
std::vector<Cue> repair_srt(std::string_view text);
// The WebVTT twin: WebVTT headers, NOTE, STYLE and REGION blocks and cue
// identifiers are no text either. header_removal cuts everything before the
// first numbered cue of a text (the module's webvtt_remover); it is given the
// paste laid out one line each for number and timing.
std::vector<Cue> repair_vtt(std::string_view text, const std::function<std::string(std::string)>& header_removal);

// The text lines of a paste as the repair reads them, each with its line
// number and in the form the repair writes cue text: cue numbers, timings,
// WebVTT headers, NOTE/STYLE/REGION blocks, cue identifiers and cue settings
// left out. Empty for a table (the repair's other branch).
std::vector<core::accounting::Unplaced> pasted_text_lines(std::string_view text, bool vtt);
// The message naming the text lines of a paste that the written subtitle text
// does not hold (core/accounting.hpp); empty when each is there.
std::string paste_account(std::string_view pasted, std::string_view written, bool vtt);
// The message naming the cues of a paste whose times could not be read and
// were taken from the cues around them (by the line of their timing); empty
// when there are none.
std::string guessed_times_note(std::string_view pasted, bool vtt);

// A table pasted from a spreadsheet, as the repairs read it.
struct TableCell {
  size_t row = 0;     // the table's row, from 1 (blank lines do not count)
  size_t column = 0;  // from 1
  std::string text;
};
struct PastedTable {
  std::vector<Cue> cues;
  std::vector<size_t> header_rows;         // rows of column titles, which give no cue
  std::vector<std::string> header_titles;  // each header row's titles, joined by " / "
  size_t text_column = 4;                  // the column that gives the cue texts
  bool extra_columns = false;              // text after the fourth column, and no title names the Japanese one
  std::vector<TableCell> texts;            // the text cells: the text column's, unused columns', rows without a cue's
};
// The table a pasted text holds, read as the repairs read it; nullopt for a
// text that holds a timing arrow (which the repairs read as subtitle text).
std::optional<PastedTable> pasted_table(std::string_view text, bool vtt);
// What the page is told about a pasted table and the subtitle text written
// from it (Japanese first, English after): each header row, a fifth column
// left unused, and each text cell that the written text does not hold.
std::vector<std::string> table_notes(const PastedTable& table, std::string_view written);
// Everything the page is told about a paste and the subtitle text written
// from it, the paste read once: for cues, guessed_times_note and
// paste_account (those not empty); for a table, table_notes.
std::vector<std::string> paste_notes(std::string_view pasted, std::string_view written, bool vtt);

// Each cue's three lines joined by "\n", cues separated by a blank line, no
// line end after the last.
std::string join_cues(const std::vector<Cue>& cues);

inline constexpr std::string_view kVttHeader = "WEBVTT\n\n";

// Reads a text in the form join_cues writes back into cues; nullopt when the
// text is not in that form.
std::optional<std::vector<Cue>> split_joined(std::string_view text);

// Whether a timing line holds two times that the readers of the written
// subtitle file accept (SRT: the srt library's timestamps; WebVTT: VTT
// timestamps, hours optional).
bool readable_timing(std::string_view timing, bool vtt);

// The pasted text with core::subs::ascii_clock_marks applied to each cue header (a time,
// an arrow, also a broken one, and a time, with the cue number before it on
// its own line or on the same line), and the arrows that machine translation
// makes of "-->" ("->", "→", "⇒", "－－＞", "=>"...) between two clock times
// written " --> "; cue texts are left as they are. Both repairs start with it.
std::string ascii_cue_headers(std::string_view text);

// The rebuilt cues as they are written: cue numbers and timings in ASCII, a
// timing the caption reader cannot read rewritten from the times the clock
// reader reads (SRT or VTT form), texts without blanks at either end. A cue
// whose timing neither reader reads is left out and passed to dropped.
std::vector<Cue> writable_cues(std::vector<Cue> cues, bool vtt, const std::function<void(const Cue&)>& dropped);

// ------------------------------------------------------------------- cue triples

struct Triple {
  std::string text;
  std::optional<double> start, end;
  bool operator==(const Triple& o) const { return text == o.text && start == o.start && end == o.end; }
};

// Called for a timing line that cannot be read: its pieces and the reading's message.
using TimeErrorSink = std::function<void(const std::vector<std::string>& pieces, const std::string& message)>;

// Reads the lines of a subtitle file (with or without line ends) into cue
// triples: a digits-only line followed by a timing line starts a cue, a line
// holding "-->" is a timing line, every other line is text. A cue without a
// number line starts at its timing line. to_seconds reads a clock text and
// throws core::Error(Value) for one it cannot read.
std::vector<Triple> parse_segments(const std::vector<std::string>& lines,
                                   const std::function<double(std::string_view)>& to_seconds,
                                   const TimeErrorSink& on_error);

// ------------------------------------------------------------------- the handlers' files

// The Japanese subtitle file made from a repaired paste (the text of the
// SRT or WebVTT repair): its cues as writable_cues keeps them, each cue left
// out told to note (a table's header row aside: table_notes tells it), and a
// line feed after the last. A repaired text that is
// not made of cues (a WebVTT header alone aside) is written as it is.
// Throws core::Error(Value) "貼り付けたテキストに字幕のキューが見つかりません。…
// (No subtitle cue was found in the pasted text: …)" when nothing is left to write.
std::string japanese_file_text(std::string_view repaired, bool vtt,
                               const std::function<void(const std::string&)>& note);

// Whether a path ends in ".srt" or ".vtt" (any letter case), and in ".vtt".
bool subtitle_path(std::string_view path);
bool vtt_path(std::string_view path);
// The bilingual workbook's path: the English file's with ".xlsx" in place of its extension.
std::string workbook_path(std::string_view english_path);

// One row of the bilingual workbook: English and Japanese cues paired by
// their times (core/cue_align.hpp). Several cues on one side of a row have
// their texts joined by a line break. A row without a partner keeps that
// side's cells empty; a Japanese cue alone shows its own times.
struct WorkbookRow {
  std::optional<size_t> id;  // the first English cue's position counted from 1
  std::optional<double> start, end;
  std::optional<std::string> english, japanese;
};
struct WorkbookRows {
  std::vector<WorkbookRow> rows;
  bool japanese_alone = false;  // some row has no English cue (and no ID)
};
// The workbook's rows. English cues without a start or an end give no row;
// each is told to skipped (its text). No English cue at all gives no row.
// The note about cues without a partner, when there are any, goes to
// unmatched.
WorkbookRows workbook_rows(const std::vector<Triple>& english, const std::vector<Triple>& japanese,
                           const std::function<void(const std::string&)>& skipped,
                           const std::function<void(const std::string&)>& unmatched);

}  // namespace regroup::reassembly
