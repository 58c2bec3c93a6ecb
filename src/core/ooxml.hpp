// Word documents (.docx) and Excel workbooks (.xlsx) as uploads: the check
// every upload passes before python-docx or openpyxl is handed it (what kind
// of file it is, and that unpacking it stays within bounds), what a
// workbook's sheets hold that openpyxl's read-only reading does not tell, and
// the spreadsheet's limit on the text of one cell.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::ooxml {

// Bounds above every file the application writes (a workbook of 150,000
// cues, also as a spreadsheet program saves it again; a text document of
// 64 MB) that keep the back conversion of the worst file they let through
// to seconds and well below 2 GB (bench/bench_office_limits.py); the README
// names them. A workbook's worksheets, which openpyxl reads as a stream
// (keeping of them only what is no row), and its shared strings, which the
// check reads for it, have bounds of their own; every other part is parsed
// whole.
struct Limits {
  static constexpr size_t kParts = 10000;                   // entries of the archive
  static constexpr uint64_t kPartBytes = 128ull << 20;      // one part, unpacked
  static constexpr uint64_t kTotalBytes = 256ull << 20;     // all parts together, unpacked
  static constexpr uint64_t kPartElements = 1000000;        // XML elements of one part
  static constexpr uint64_t kPartAttributes = 1000000;      // XML attributes of one part
  static constexpr uint64_t kElements = 2000000;            // XML elements of those parts together
  static constexpr uint64_t kAttributes = 2000000;          // XML attributes of those parts together
  static constexpr uint64_t kTagBytes = 64ull << 20;        // bytes inside tags of those parts together
  static constexpr uint64_t kSheetElements = 2500000;       // XML elements of a workbook's worksheets together
  static constexpr uint64_t kSheetAttributes = 3000000;     // XML attributes of a workbook's worksheets together
  static constexpr uint64_t kStringElements = 8000000;      // XML elements of its shared strings
  static constexpr uint64_t kStringAttributes = 8000000;    // XML attributes of its shared strings
  static constexpr uint64_t kSheetTagBytes = 128ull << 20;  // bytes inside tags of its worksheets and shared strings
  static constexpr uint64_t kTagLength = 1ull << 20;        // one tag, comment or instruction, in bytes
  static constexpr uint64_t kTextLength = 8ull << 20;       // one text node, in bytes
  static constexpr size_t kDepth = 256;                     // elements nested in one another
  static constexpr size_t kSheetRows = 150000;              // rows of one sheet that hold a value
  static constexpr size_t kWorkbookCells = 1000000;         // cells of all sheets that hold a value
  static constexpr size_t kRowGap = 1000;                   // empty rows after which a value is stray
  static constexpr size_t kColumns = 64;                    // columns read; a value further right is stray
};

enum class Kind { Workbook, Document };

// A cell of a sheet, counted from 1.
struct CellRef {
  size_t row = 0, column = 0;
  bool operator<(const CellRef& o) const { return row != o.row ? row < o.row : column < o.column; }
  bool operator==(const CellRef& o) const { return row == o.row && column == o.column; }
};

// A merged range of cells: its value stands in its top-left cell only.
struct CellRange {
  CellRef first, last;
};

// What a worksheet's XML holds beside its cell values.
struct SheetFacts {
  std::vector<CellRange> merged;             // merged ranges of more than one cell
  std::vector<CellRef> formulas_uncomputed;  // cells with a formula but no stored value
};

// "D2" as a cell; nothing (row 0) for text that is no cell reference.
CellRef cell_ref(std::string_view text);
// "D2:E3" (or "D2") as a range; nothing (first.row 0) when it is none.
CellRange cell_range(std::string_view text);
// The other way: "D2", and "D2:D3" for a range.
std::string ref_text(const CellRef& c);
std::string range_text(const CellRange& r);

// Reads a worksheet's XML piece by piece (as it is unpacked) and gathers its
// SheetFacts: rows and cells counted as openpyxl counts them (their "r"
// attribute, else one after the one before).
class SheetScanner {
 public:
  void feed(std::string_view piece);
  const SheetFacts& facts() const { return facts_; }

 private:
  void tag(std::string_view t);
  SheetFacts facts_;
  std::string tag_;  // the tag being read, from after "<"
  bool in_tag_ = false;
  char quote_ = 0;         // the quote of the attribute value being read
  bool in_value_ = false;  // inside <v>
  bool in_cell_ = false, cell_formula_ = false, cell_value_ = false, cell_inline_ = false;
  CellRef cell_;
  size_t row_ = 0, column_ = 0;
};

// What the check found: the facts of each worksheet part of a workbook, by
// the part's name in the archive ("xl/worksheets/sheet1.xml").
struct Package {
  std::map<std::string, SheetFacts> sheets;
  // The strings of each shared-string part ("xl/sharedStrings.xml"), as the
  // part writes them: the text of each <si> (its <t> and the <t> of its
  // runs; phonetic readings, <rPh>, left out), references resolved and line
  // ends made "\n", its _xHHHH_ escapes not yet decoded (decode_escapes).
  std::map<std::string, std::vector<std::string>> shared_strings;
};

// A text of a workbook as its XML escapes it (ST_Xstring): each _xHHHH_
// (four hex digits) stands for the UTF-16 unit HHHH, a surrogate pair of two
// escapes for one character, and _x005F_ for "_" (so "_x005F_x000D_" reads
// "_x000D_"). An escape of a lone surrogate gives U+FFFD.
std::string decode_escapes(std::string_view text);
// The other way, for a text written into a workbook: each "_x" that would
// begin such an escape is written "_x005F_x", so the text reads back as it is.
std::string encode_escapes(std::string_view text);

// The page's message, Japanese first, for a file of `kind` that is damaged:
// what the libraries found wrong with it is not shown, only the file's name.
std::string damaged_message(std::string_view shown_name, Kind kind);

// Checks the file at `path`, an upload to be read as `kind`, before a
// library opens it: a ZIP archive that holds a document of that kind, whose
// parts unpack, each read to its end, to what its directory declares and
// stay within Limits (entries, bytes of a part and of all parts, XML
// elements and attributes of a part and of all parts, bytes inside tags,
// nesting). Parts that declare a document type or entities (<!DOCTYPE,
// <!ENTITY: Office writes none) and relationships that lead out of the
// archive are refused, and so is a file of the Strict Open XML form (its
// relationships under http://purl.oclc.org/ooxml/), which the libraries do
// not read, with a message asking for the ordinary form. Raises a value error whose message, Japanese first,
// names the file as `shown_name` (its base name) and says what to do; a file
// that cannot be opened raises the error Python's open() would.
Package check_package(const std::string& path, std::string_view shown_name, Kind kind);

// The messages, Japanese first, for a workbook sheet whose rows, or a
// workbook whose cells, go past Limits as they are read.
std::string too_many_rows_message(std::string_view shown_name, std::string_view sheet);
std::string too_many_cells_message(std::string_view shown_name);

// The limit of Limits that a file goes past, in Japanese and in English
// ("中の「xl/worksheets/sheet1.xml」が 128 MB を超えます", "its part
// xl/worksheets/sheet1.xml unpacks to more than 128 MB").
struct LimitPassed {
  std::string ja, en;
};
// The limit that a file the application has just made (`bytes`, a workbook
// of `sheet_rows` rows and `cells` cells that hold a value, or a document)
// goes past, so that the back conversion would refuse it; nothing when it
// passes.
std::optional<LimitPassed> limit_passed(std::string_view bytes, Kind kind, size_t sheet_rows = 0, size_t cells = 0);
// The page's note, Japanese first, that the file just written as
// `shown_name` goes past that limit, so that it will not convert back.
std::string beyond_back_message(std::string_view shown_name, const LimitPassed& limit);

// A value left out of a sheet's reading: far below the rows above it or far
// to the right (Limits::kRowGap, kColumns).
struct StrayCell {
  CellRef cell;
  std::string value;
};
// The page's note, Japanese first, naming the stray values of a sheet (and
// how many more there are).
std::string stray_cells_message(std::string_view shown_name, std::string_view sheet,
                                const std::vector<StrayCell>& cells, size_t more);

// ---------------------------------------------------------------- cell text

// The most a spreadsheet cell holds: 32,767 characters (UTF-16 units).
constexpr size_t kCellChars = 32767;

// UTF-16 units of a UTF-8 text: the length a spreadsheet counts.
size_t utf16_length(std::string_view text);

// A text cut into pieces that each fit in one cell (`limit` UTF-16 units),
// in order; a text that fits is one piece. Each cut falls at the last break
// before the limit: a white-space character, which is left out (it stands
// between the pieces), else right after Japanese or full-width punctuation
// (、。，．！？), else at the limit, between two characters.
std::vector<std::string> cell_pieces(std::string_view text, size_t limit = kCellChars);

// A sheet row whose text went on in the rows added below it.
struct ContinuedRow {
  size_t row, first_added, last_added;
};
// The page's note, Japanese first, on the rows of `workbook` whose text went
// on below them.
std::string continued_rows_message(std::string_view workbook, const std::vector<ContinuedRow>& rows);

}  // namespace core::ooxml
