// The subtitle workbook shared by every writer of the application: one sheet
// "Subtitles" written from a pandas DataFrame without its index, styled
// (column widths, alignments, row heights, bold filled header).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/ooxml.hpp"
#include "glue/pybridge.hpp"

namespace glue::workbook {

// The subtitle record every reader of subtitles hands to Python (and the
// workbook writers take): a dict of "ID", "Start", "End" and "Text". The
// keys are made once per builder, for a list of records.
class CueRecords {
 public:
  CueRecords();
  pybind11::dict operator()(pybind11::object id, pybind11::object start, pybind11::object end,
                            pybind11::object text) const;
  // The "ID" of a record: the int of the ASCII digits given.
  static pybind11::object id_of(const std::string& digits);

 private:
  pybind11::str id_, start_, end_, text_;
};

// Writes df to path with pandas' ExcelWriter (engine openpyxl) and styles it.
// pd, Alignment, Font and PatternFill are looked up on `module` (each module
// binds them). The file appears under its name only once it is complete.
// A text longer than a cell holds (core::ooxml::kCellChars) goes on in the
// same column of rows added below its row (core::ooxml::cell_pieces), whose
// other cells stay empty: the back conversion reads such rows into the cue
// above. The page is told which rows went on; df itself keeps one row per
// record, each text whole.
void write_subtitle_workbook(pybind11::handle module, pybind11::handle df, const std::string& path);

// The HTML of the empty preview table (columns "1", "2", "3", one row of empty
// cells, no index) that the tabs show when they have nothing to show;
// pandas is the module's `pd`.
pybind11::object empty_html_table(pybind11::handle module);

// A worksheet as a reader of translated workbooks takes it: its title, the
// rows that hold a value, in sheet order, each with its row number, and what
// its XML holds beside them (merged cells, formulas without a stored value).
// A row's values run from column A to its last value; an empty cell is "",
// an error cell the text it shows ("#N/A"), a float that is a whole number
// its integer, a text what it spells with its _xHHHH_ escapes decoded;
// every other value is as openpyxl reads it (a formula its last computed
// value). Empty rows are left out, but for rows of a formula without its
// value. A value further right than core::ooxml::Limits::kColumns, or below
// more than kRowGap empty rows (and all after it), is left out and named on
// the page.
struct Sheet {
  std::string name;
  std::vector<std::vector<pybind11::object>> rows;
  std::vector<size_t> numbers;  // the sheet row of each row, from 1
  core::ooxml::SheetFacts facts;
  // Cells of the column read as shown whose number format is not rendered
  // (core::numfmt::render): they keep their value as openpyxl reads it.
  std::vector<core::ooxml::CellRef> unshown;
};

// Every worksheet of the workbook at `path`, in the workbook's order. The
// file passes core::ooxml::check_package first, and the reading stops at
// the rows and cells that hold a value of core::ooxml::Limits: what goes
// past them raises a value error naming the file as `shown_name` (its base
// name), and so does whatever openpyxl cannot read of it (as damage).
// The values of column `as_shown` (from 1; 0 for none) that are numbers,
// dates, times or truth values are read as the spreadsheet shows them: the
// text of the cell's number format (core::numfmt::render, in the workbook's
// date system), "TRUE" or "FALSE"; a text stays as it is.
std::vector<Sheet> read_sheets(pybind11::handle path, const std::string& shown_name, size_t as_shown = 0);

// A time that a spreadsheet keeps as a time value, as the clock text
// "HH:MM:SS.mmm" rounded to the millisecond: a datetime.time, a
// datetime.datetime on the spreadsheet epoch (1899-12-30 or 1899-12-31, as
// writers put a time of day; its time of day counts), a non-negative
// datetime.timedelta (a duration format), or a number from 0 up to 1 (a
// fraction of a day, as a cell in the General format keeps it). Nothing for
// any other value.
std::optional<std::string> time_value_text(pybind11::handle value);

}  // namespace glue::workbook
