// The office conversion's text work, without Python: cutting SRT and WebVTT
// text into cues, cutting the head off a flattened WebVTT text, the file-name
// rules of both conversion directions and the subtitle text written from the
// rows of a translated workbook.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounting.hpp"
#include "core/ooxml.hpp"
#include "core/subtitle_lines.hpp"

namespace office {

using core::subs::Kind;

// ---------------------------------------------------------------- cue reading
//
// A cue is a timing line with the text lines after it, optionally preceded by
// an identifier line:
//  - a timing line holds two times joined by "-->" (blanks or tabs around the
//    arrow allowed) and, after a blank or tab, anything (WebVTT cue settings);
//    a time is hours (one digit or more), two-digit minutes and seconds, then
//    "," (SRT) or "." (WebVTT) and three digits of milliseconds;
//  - a digits-only line directly before a timing line is the cue number; a
//    digits-only line anywhere else is text;
//  - in WebVTT, a line that opens a block and stands directly before a timing
//    line is the cue's identifier even when it is not a number.
// A cue's text is its lines after the timing line, up to the next cue or
// WebVTT block: a blank line (white space only) inside it does not end it,
// and is itself left out. The lines are joined by one space each; nothing is
// trimmed. WebVTT headers and NOTE, STYLE and REGION blocks are never text; a
// cue number directly below the header is the cue's. A cue without a number
// line takes the number after the previous cue's (1 for the first). A
// byte-order mark is dropped, and CR LF or CR line ends read as LF.
using core::subs::Cue;

std::vector<Cue> parse_cues(std::string_view text, Kind kind);

using core::subs::remove_zero_width;

// The flattened WebVTT text (cue number glued to its timing, "-->" without
// blanks) cut right before its earliest cue, whatever the width of its hours;
// zero-width characters removed and line ends turned into "\n" first. A text
// without such a cue comes back whole, cleaned.
std::string webvtt_remover_nr(std::string_view sentence);

// ------------------------------------------------------------ name rules

// Forward conversion: an English file recognised by the end of its name.
struct ForwardName {
  std::string stem;    // the name before its kind suffix (at least one character)
  std::string suffix;  // "_srt.xlsx", "_vtt.xlsx", "_txtnr.docx" or "_txtr.docx"
  enum Kind { Srt, Vtt, NrText, RText } kind;
};
std::optional<ForwardName> forward_name(std::string_view filename);

// The message, Japanese first and English after, for an upload of the
// forward conversion whose name fits none of its kinds, so that it is not
// converted.
std::string skipped_forward_message(std::string_view filename);

// Back conversion: a translated file recognised by the end of its base name
// (extension removed), after its carriage returns and line feeds are removed.
struct BackName {
  std::string stem;    // the base name before its marker
  std::string ending;  // "_ja.srt", "_ja.vtt", "_NR_ja.txt" or "_R_ja.txt"
  enum Kind { Srt, Vtt, Text } kind;
};
std::string clean_base_name(std::string_view base_name);  // CR and LF removed
std::optional<BackName> back_name(std::string_view clean_name);

// stem + suffix, or stem + "_2" + suffix, "_3", ... when an earlier result of
// the same call (recorded in `used` by the caller) already has that name.
std::string unique_name(const std::string& stem, const std::string& suffix, const std::set<std::string>& used);

// ------------------------------------------------ subtitle text from a workbook

struct Row {
  std::string number_cell;  // the number cell's text as cleaned
  std::string number;       // that number in decimal; empty when the cell holds none
  std::string start;        // cell texts as cleaned
  std::string end;
  std::string text;
  size_t sheet_row = 0;  // the row of the sheet it came from (the first data row is 2)
  // Why the text cell reads empty though the sheet shows text there: a
  // formula whose value the workbook never stored, or a cell inside a merged
  // range that begins elsewhere (`merged`, "D2:D3"; its text is in the
  // range's first cell).
  enum class Hidden { None, Formula, Merged } hidden = Hidden::None;
  std::string merged;
};

// Marks the rows (by sheet_row) whose text cell, in the fourth column, reads
// empty for a reason the sheet's XML tells (Row::hidden).
void mark_hidden_texts(std::vector<Row>& rows, const core::ooxml::SheetFacts& facts);

// A row that could not be used as it is: its sheet row and what became of
// it, in Japanese and in English.
struct RowProblem {
  size_t row;
  std::string ja;
  std::string en;
};

// The message that names a workbook's problem rows: Japanese first, English
// after.
std::string rows_message(std::string_view workbook, const std::vector<RowProblem>& problems);

// Whether a cell's text reads as a cue time of the file (as subtitle_text
// reads times).
bool readable_time(std::string_view cell, Kind kind);

// The first row of a sheet is its title row, not a cue, when its number cell
// holds no whole number and both its time cells hold text that does not read
// as a time (column titles such as "Start" and "End").
bool is_title_row(const Row& first, Kind kind);

// The cell texts of a worksheet, by row from the sheet's first row.
struct SheetCells {
  std::string name;
  std::vector<std::vector<std::string>> rows;
};

// The sheet that holds the subtitle rows: the sheet named "Subtitles" when
// one of its rows has a start and an end that read as times, else the first
// sheet with such a row; none when no sheet has one.
std::optional<size_t> subtitle_sheet(const std::vector<SheetCells>& sheets, Kind kind);

// The message, Japanese first and English after, that names what the back
// conversion of `workbook` did not read, where text stands: the columns of
// the subtitle sheet after the fourth (the fifth of a pair workbook,
// "Japanese Subtitle", named as its Japanese column) and the other sheets,
// each with the number of its cells that hold text. `titled` tells whether
// the subtitle sheet's first row is its title row. Empty when nothing with
// text was left unread.
std::string unread_message(std::string_view workbook, const std::vector<SheetCells>& sheets, size_t chosen,
                           bool titled);

// The message, Japanese first and English after, for a workbook none of whose
// sheets has a row with readable times: nothing is written for it.
std::string no_subtitle_sheet_message(std::string_view workbook);

// The message, Japanese first and English after, for a Word document that
// holds no text (no paragraph, or blank ones only): nothing is written for it.
std::string no_text_message(std::string_view document);

// The whole SRT or WebVTT file for these rows: "WEBVTT" and a blank line first
// for WebVTT; per cue the number line, the timing line and the stripped cue
// text (line ends made "\n", empty lines inside dropped, so the text never
// ends its block early), then a blank line.
//  - Times are read like typed ones (ascii_time) and must then be hours,
//    two-digit minutes and seconds and three digits of milliseconds, joined
//    by ":", "." or "," (WebVTT: hours optional); they are written
//    hours:mm:ss with the file's separator ("," SRT, "." WebVTT).
//  - A row with both times is a cue; without a number (or with one that is no
//    whole number) it takes the number after the cue above (1 for the first).
//  - A row with neither time nor number only carries text: it joins the cue
//    above as a further line.
//  - Rows with nothing in them are passed over, and so is the sheet's first
//    row (sheet_row 1) when it is the title row (is_title_row).
// Any other row cannot be used: it is left out and described, with its sheet
// row and its text, in `problems` (and its sheet row added to `left_out`
// when given); the other rows are written all the same. A cue whose number
// cell holds something else than a whole number is written with its number
// by place, and described there too; so is a cue written without text whose
// text cell shows text that does not read (Row::hidden) or holds blanks
// only, and a row of text alone whose formula has no stored value.
std::string subtitle_text(const std::vector<Row>& rows, Kind kind, std::vector<RowProblem>& problems,
                          std::vector<size_t>* left_out = nullptr);

// The text cells of the rows that the written file does not hold, though
// subtitle_text wrote their rows (those in `left_out`, told already, and the
// title row not counted): the account of the rows' texts, each with its
// sheet row.
std::vector<core::accounting::Unplaced> unwritten_texts(const std::vector<Row>& rows, Kind kind,
                                                        const std::vector<size_t>& left_out, std::string_view written);

}  // namespace office
