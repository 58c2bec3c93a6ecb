// The office conversion's text work, without Python: reading SRT and WebVTT
// text into cue records (through the shared subtitle reader) and the account
// of what an upload's cues leave out, cutting the head off a flattened WebVTT
// text, the batch policy of both conversion directions (which uploads a batch
// takes, the names of their outputs, what the page is told, the archive) and
// the subtitle file written (through the shared subtitle writer) from the
// rows of a translated workbook.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounting.hpp"
#include "core/ooxml.hpp"
#include "core/subtitle_lines.hpp"  // remove_zero_width
#include "core/subtitle_read.hpp"
#include "core/word_text.hpp"

namespace office {

using core::subs::Format;

// ---------------------------------------------------------------- cue reading

// A cue record of the forward conversion: its number, its two times and its
// text, one line.
struct Cue {
  std::string id;  // ASCII decimal digits without leading zeros ("0" for zero)
  std::string start;
  std::string end;
  std::string text;
};

// The timed cues of a subtitle text as the shared reader reads an upload
// (core::subs::read_cues, Tolerance::Upload), in text order:
//  - the number is the cue's number line; a cue without one (a WebVTT cue
//    with a text identifier or none) takes the number after the cue before
//    it (1 for the first);
//  - the times are written as on the timing line when that is the format's
//    own form (hours of one digit or more, "," in SRT, "." in WebVTT),
//    otherwise in that form (the one time formatter, two-digit hours);
//  - the text is the cue's lines, blank lines left out, joined by one space
//    each; nothing is trimmed.
// Cues whose times cannot be read are no records (forward_account names them).
std::vector<Cue> parse_cues(std::string_view text, Format format);

// What the forward conversion of one subtitle upload tells the page.
struct ForwardAccount {
  // Why no workbook is made of it (empty: it is converted): a timing line
  // whose times cannot be read (its cue would be lost), or no cue with text.
  std::string refusal;
  // The lines that stand in no cue of the workbook (text before the first
  // cue), each with its line number. Empty when there are none.
  std::string note;
};
// `text` is the text the cue records are read from (the timestamp
// unifier's); `name` names the upload in the messages.
ForwardAccount forward_account(std::string_view name, std::string_view text, Format format);

using core::subs::remove_zero_width;

// The flattened WebVTT text (cue number glued to its timing, "-->" without
// blanks) cut right before its earliest cue, whatever the width of its hours;
// zero-width characters removed and line ends turned into "\n" first. A text
// without such a cue comes back whole, cleaned.
std::string webvtt_remover_nr(std::string_view sentence);

// ------------------------------------------------------------ batches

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

// The message (shown on the page as well), Japanese first, for a
// back-conversion upload `filename` whose name (`clean_name`, as
// clean_base_name gives it) bears no marker: the endings taken, the name to
// give it, and the console's English line.
std::string skipped_back_message(std::string_view filename, std::string_view clean_name);

// The message for an upload whose conversion failed, with the failure's text.
std::string failed_message(std::string_view filename, std::string_view error);

// The messages for a press of a convert button with nothing uploaded.
extern const char* const kNothingUploadedForward;
extern const char* const kNothingUploadedBack;

// The archive of a batch of two files or more.
extern const char* const kForwardArchive;  // "converted_from_srttxt_en.zip"
extern const char* const kBackArchive;     // "converted_from_docx_ja.zip"

// The outputs of one batch: their names, made unique within the batch, and
// the files written, which go into the batch's archive.
class Batch {
 public:
  // stem + suffix, or stem + "_2" + suffix, "_3", ... when an earlier output
  // of this batch already has that name.
  std::string output_name(const std::string& stem, const std::string& suffix) const;
  // An output written under `name` (from output_name) at `path`.
  void written(const std::string& name, const std::string& path);
  // With two written files or more: a stored archive of them, each under its
  // base name, at folder/archive_name; its path. Nothing for fewer.
  std::optional<std::string> archive(const std::string& folder, const std::string& archive_name) const;

 private:
  std::set<std::string> used_;
  std::vector<std::string> written_;
};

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

// The milliseconds of a time cell, read as a typed time is read
// (core::subs::read_clock with Tolerance::Paste: full-width digits and
// marks, blanks, "、" or "。", "." or "," between all four fields); nothing
// when the cell holds no time.
std::optional<long long> cell_time(std::string_view cell, Format format);
inline bool readable_time(std::string_view cell, Format format) { return cell_time(cell, format).has_value(); }

// The first row of a sheet is its title row, not a cue, when its number cell
// holds no whole number and both its time cells hold text that does not read
// as a time (column titles such as "Start" and "End").
bool is_title_row(const Row& first, Format format);

// The cell texts of a worksheet, by row from the sheet's first row.
struct SheetCells {
  std::string name;
  std::vector<std::vector<std::string>> rows;
  std::vector<size_t> numbers;  // the sheet row of each row (from 1); rows 1, 2, ... when empty
};

// The sheet that holds the subtitle rows: the sheet named "Subtitles" when
// one of its rows has a start and an end that read as times, else the first
// sheet with such a row; none when no sheet has one.
std::optional<size_t> subtitle_sheet(const std::vector<SheetCells>& sheets, Format format);

// The message, Japanese first and English after, that names what the back
// conversion of `workbook` did not read, where text stands: the columns of
// the subtitle sheet after the fourth (the fifth of a pair workbook,
// "Japanese Subtitle", named as its Japanese column) and the other sheets,
// each with the number of its cells that hold text. `titled` tells whether
// the subtitle sheet's first row is its title row. Empty when nothing with
// text was left unread.
std::string unread_message(std::string_view workbook, const std::vector<SheetCells>& sheets, size_t chosen,
                           bool titled);

// Why nothing is written for a workbook none of whose sheets has a row with
// readable times (Japanese first, English after); `first_rows`, the rows of
// its first sheet when they have the columns of subtitle rows, are
// described as well.
std::string no_subtitle_sheet_message(std::string_view workbook, const std::vector<Row>& first_rows, Format format);

// Whether the Word document of one paragraph holding `text` that the forward
// conversion writes (python-docx's default document, the text in runs of at
// most `run_chars` characters) may go past the back conversion's limits, so
// that it must be checked: false when bounds of what the default document
// holds and of what each character of the text adds (a line break or tab an
// element and a text of its own, an escape five bytes) stay within them.
bool document_may_pass_limits(std::string_view text, size_t run_chars);

// The message, Japanese first and English after, naming the cells of a
// workbook's subtitle sheet (`cells`, "D5") whose number format could not be
// rendered, so that their values were written as stored, not as shown.
std::string unshown_cells_message(std::string_view workbook, std::string_view sheet,
                                  const std::vector<core::ooxml::CellRef>& cells);

// The message, Japanese first and English after, for a Word document that
// holds no text (no paragraph, or blank ones only): nothing is written for it.
std::string no_text_message(std::string_view document);

// The text file of a translated Word document (its body): its paragraphs as
// the document reads with its tracked changes accepted, tables and content
// controls included, one line each, and the message naming any text shown in
// it that this reading missed (empty when none). Throws core::value_error
// (no_text_message) for a document without text: an empty file would pass
// for a translation.
struct TextFile {
  std::string text;
  std::string unplaced;
};
TextFile document_text(std::string_view document, const core::word::Node& body);

// The whole SRT or WebVTT file for these rows, written by the shared writer
// (core::subs::write): "WEBVTT" and a blank line first for WebVTT; per cue
// the number line, the timing line (times by the one time formatter, "HH:MM:SS,mmm" or
// "HH:MM:SS.mmm") and the stripped cue text (line ends made "\n", empty
// lines inside dropped; WebVTT text escaped), cues parted by a blank line.
//  - Times are read by cell_time.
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
// only, a row of text alone whose formula has no stored value, and each cue
// the writer repaired (an end not after its start is moved to a second after
// the start). `problems` are in sheet-row order. A cue past the latest time
// a subtitle file holds is refused (core::Error, Value), naming `source`.
std::string subtitle_text(const std::vector<Row>& rows, Format format, std::vector<RowProblem>& problems,
                          std::vector<size_t>* left_out = nullptr, std::string_view source = "");

// The text cells of the rows that the written file does not hold, though
// subtitle_text wrote their rows (those in `left_out`, told already, and the
// title row not counted): the account of the rows' texts, each with its
// sheet row.
std::vector<core::accounting::Unplaced> unwritten_texts(const std::vector<Row>& rows, Format format,
                                                        const std::vector<size_t>& left_out, std::string_view written);

// The back conversion of a workbook's subtitle sheet (`chosen` of `sheets`,
// its rows `rows`): the file's text and what the page is told, in order (the
// rows that could not be used as they are, what of the workbook was not
// read, texts the file does not hold). Throws core::value_error, naming the
// workbook, when no cue can be written or the file would fail the strict
// check (core::subs::check): then nothing is written.
struct BackFile {
  std::string text;
  std::vector<std::string> warnings;
};
BackFile back_file(std::string_view workbook, const std::vector<SheetCells>& sheets, size_t chosen,
                   const std::vector<Row>& rows, Format format);

}  // namespace office
