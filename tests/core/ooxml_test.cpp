// Reading ZIP archives without trusting them, what a worksheet's XML holds
// beside its values, and cutting texts to the spreadsheet's cell size.
// (tests/test_core_zip.py checks the DEFLATE decoder against zlib;
// tests/test_office_uploads.py the check of whole uploads.)
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "core/ooxml.hpp"
#include "core/zipread.hpp"
#include "core/zipstore.hpp"

namespace {

using core::ooxml::CellRef;
using core::ooxml::SheetScanner;

// ZIP fields are little-endian, so the low byte is written first.
void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// The low 16 bits go first, keeping the 32-bit field little-endian.
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// An archive of stored entries (name, data), with each entry's declared
// size and CRC as given (or right when 0 / npos).
struct Stored {
  std::string name, data;
  // A declared CRC of 0 cannot be set, since 0 means computing it.
  uint32_t size = 0xFFFFFFFF, crc = 0;
};
// Builds a stored (method 0) archive: for each entry a local header, name and data, then the
// central directory, then the end record; bytes given in before go in front, while all offsets are
// counted from the end of them.
std::string archive(const std::vector<Stored>& entries, const std::string& before = "") {
  std::string out = before, central;
  for (const Stored& e : entries) {
    const uint32_t crc = e.crc ? e.crc : core::zip::crc32(e.data.data(), e.data.size());
    const uint32_t size = e.size == 0xFFFFFFFF ? static_cast<uint32_t>(e.data.size()) : e.size;
    // Excludes the leading bytes, so offsets point before.size() bytes early, as in a file with
    // data prepended.
    const uint32_t offset = static_cast<uint32_t>(out.size() - before.size());
    // The local header is 30 bytes up to the name, which is why a name's first character sits at
    // byte 30.
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    // Compression method 0, stored.
    put16(out, 0);
    // Modification time and date, both zero.
    put32(out, 0);
    put32(out, crc);
    // The same size goes into both the compressed and uncompressed fields, as a stored entry's
    // sizes match.
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<uint32_t>(e.name.size()));
    // No extra field.
    put16(out, 0);
    out += e.name + e.data;
    // Central directory header for the same entry, with the same CRC and sizes.
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, 0);
    // Time and date as one 32-bit zero.
    put32(central, 0);
    put32(central, crc);
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<uint32_t>(e.name.size()));
    // Extra-field length and comment length, both zero.
    put32(central, 0);
    // Disk number and internal attributes, both zero.
    put32(central, 0);
    // External attributes.
    put32(central, 0);
    // Where the entry's local header starts, counted like the offset above.
    put32(central, offset);
    central += e.name;
  }
  // Start of the central directory, counted without the leading bytes.
  const uint32_t cd = static_cast<uint32_t>(out.size() - before.size());
  out += central;
  // End-of-central-directory record.
  put32(out, 0x06054b50);
  // This disk's number and the directory's disk, both zero.
  put32(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(central.size()));
  put32(out, cd);
  // No archive comment.
  put16(out, 0);
  return out;
}

// Joins whatever pieces the reader hands the sink; returning true asks for the rest.
std::string read_entry(const core::zip::Reader& reader, size_t k) {
  std::string out;
  reader.read(k, [&out](std::string_view piece) {
    out.append(piece);
    return true;
  });
  return out;
}

// Opens the archive and reads every entry, so that faults found only in the data (size, CRC)
// surface too, and returns the fault of the ZipError thrown.
core::zip::Fault fault_of(const std::string& bytes, size_t max_entries = 100) {
  try {
    core::zip::Reader reader(core::zip::memory_source(bytes), max_entries);
    for (size_t k = 0; k < reader.entries().size(); ++k) read_entry(reader, k);
  } catch (const core::zip::ZipError& e) {
    return e.fault();
  }
  FAIL("the archive was read");
  // Only so that every path returns a value; FAIL ends the test first.
  return core::zip::Fault::NotZip;
}

// The facts of a sheet's XML fed in pieces of `step` bytes.
core::ooxml::SheetFacts scan(const std::string& xml, size_t step) {
  SheetScanner s;
  // substr clips the last piece, so the pieces cover the XML exactly once.
  for (size_t at = 0; at < xml.size(); at += step) s.feed(std::string_view(xml).substr(at, step));
  return s.facts();
}

}  // namespace

TEST_CASE("an archive's entries are read as the directory lists them") {
  // A directory entry reads as empty; the 70000-byte entry is compared whole however many pieces
  // it comes in.
  const std::string bytes = archive({{"a.xml", "<a/>"}, {"dir/", ""}, {"b.bin", std::string(70000, 'x')}});
  core::zip::Reader reader(core::zip::memory_source(bytes), 10);
  REQUIRE(reader.entries().size() == 3);
  CHECK(reader.entries()[0].name == "a.xml");
  CHECK(read_entry(reader, 0) == "<a/>");
  CHECK(read_entry(reader, 1).empty());
  CHECK(read_entry(reader, 2) == std::string(70000, 'x'));
  // bytes in front of the archive (a self-extractor's) shift its offsets
  const std::string shifted = archive({{"a.xml", "<a/>"}}, "MZ front matter");
  core::zip::Reader front(core::zip::memory_source(shifted), 10);
  CHECK(read_entry(front, 0) == "<a/>");
}

TEST_CASE("what is wrong with an archive is told apart") {
  using core::zip::Fault;
  CHECK(fault_of("") == Fault::NotZip);
  CHECK(fault_of("ID,Start,End\n1,2,3\n") == Fault::NotZip);
  const std::string good = archive({{"a.xml", "<a/>"}});
  // Dropping the last 30 bytes removes the 22-byte end record, so the bytes are not recognized as
  // an archive at all.
  CHECK(fault_of(good.substr(0, good.size() - 30)) == Fault::NotZip);                 // cut short
  CHECK(fault_of(archive({{"a.xml", "<a/>", 3}})) == Fault::Damaged);                 // more data than declared
  CHECK(fault_of(archive({{"a.xml", "<a/>", 9}})) == Fault::Damaged);                 // a size past its data
  CHECK(fault_of(archive({{"a.xml", "<a/>", 0xFFFFFFFF, 1234}})) == Fault::Damaged);  // the CRC
  std::string renamed = good;
  // The local header's name no longer matches the directory's.
  renamed[30] = 'b';  // the local header's name
  CHECK(fault_of(renamed) == Fault::Damaged);
  // Three entries with a maximum of two.
  CHECK(fault_of(archive({{"a", ""}, {"b", ""}, {"c", ""}}), 2) == Fault::TooLarge);
}

TEST_CASE("a sink stops the reading where it likes") {
  const std::string bytes = archive({{"big", std::string(200000, 'y')}});
  core::zip::Reader reader(core::zip::memory_source(bytes), 10);
  size_t seen = 0;
  // The sink asks to stop after its first piece.
  reader.read(0, [&seen](std::string_view piece) {
    seen += piece.size();
    return false;
  });
  CHECK(seen > 0);
  // Some data was delivered but not the whole entry, so reading stopped early.
  CHECK(seen < 200000);
}

TEST_CASE("cell references as openpyxl reads them") {
  // CellRef is {row, column}, both counted from 1.
  CHECK(core::ooxml::cell_ref("D2") == CellRef{2, 4});
  // Lower-case letters and $ signs are accepted; XFD1048576 is the last cell of a sheet.
  CHECK(core::ooxml::cell_ref("$xfd$1048576") == CellRef{1048576, 16384});
  // Row 0 marks a reference that is not read: too many letters, no row, row zero or digits first.
  CHECK(core::ooxml::cell_ref("AAAA1").row == 0);
  CHECK(core::ooxml::cell_ref("D").row == 0);
  CHECK(core::ooxml::cell_ref("D0").row == 0);
  CHECK(core::ooxml::cell_ref("2D").row == 0);
  const auto r = core::ooxml::cell_range("E3:D2");
  // The corners are put in order, so the range reads D2:E3.
  CHECK(core::ooxml::range_text(r) == "D2:E3");
  // Column 28 is 1 x 26 + 2, the letters A and B.
  CHECK(core::ooxml::ref_text({7, 28}) == "AB7");
  CHECK(core::ooxml::cell_range("D2:").first.row == 0);
}

TEST_CASE("a sheet's merged cells and formulas without values, whatever the pieces") {
  // D2 has an empty value; row 3 has no numbers, so its cells count from column A and its fourth
  // is D3 with <v/>; "7.0" reads as row 7; the inline string of D7 and the CDATA of F7 are values,
  // the <v> inside E7's comment is not; prefixed x: elements are read as well; the one-cell merge
  // A1 is left out.
  const std::string xml =
      "<?xml version=\"1.0\"?><worksheet xmlns=\"main\"><sheetData>"
      "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"D2\"><f>\"a\"&amp;\"b\"</f><v></v></c></row>"
      "<row><c><v>2</v></c><c/><c t=\"str\"><f>B3</f><v>x</v></c><c><f>A1&gt;0</f><v/></c></row>"
      "<row r=\"7.0\"><c r=\"D7\" t=\"inlineStr\"><f>1</f><is><t>i</t></is></c>"
      "<c r='E7'><!-- <v>not a value</v> --><f>2</f></c>"
      "<c r=\"F7\"><f>3</f><v><![CDATA[3]]></v></c></row>"
      "<x:row x:r=\"9\" r=\"9\"><x:c r=\"D9\"><x:f>4</x:f></x:c></x:row>"
      "</sheetData><mergeCells><mergeCell ref=\"D2:D3\"/><mergeCell ref=\"A1\"/><mergeCell ref=\"B5:C5\"/>"
      "</mergeCells></worksheet>";
  const std::vector<CellRef> formulas = {{2, 4}, {3, 4}, {7, 5}, {9, 4}};
  // Pieces of 1, 2 and 7 bytes split tags and attributes anywhere, and must give the facts of the
  // whole.
  for (size_t step : {xml.size(), size_t(1), size_t(2), size_t(7)}) {
    CAPTURE(step);
    const auto facts = scan(xml, step);
    CHECK(facts.formulas_uncomputed == formulas);
    REQUIRE(facts.merged.size() == 2);
    CHECK(core::ooxml::range_text(facts.merged[0]) == "D2:D3");
    CHECK(core::ooxml::range_text(facts.merged[1]) == "B5:C5");
  }
}

TEST_CASE("a text is cut into cell-sized pieces at its last break") {
  using core::ooxml::cell_pieces;
  using Pieces = std::vector<std::string>;
  // The limit counts UTF-16 units.
  CHECK(cell_pieces("short", 10) == Pieces{"short"});
  CHECK(cell_pieces("", 10) == Pieces{""});
  // the white space at the cut is left out
  CHECK(cell_pieces("one two three four", 9) == Pieces{"one two", "three", "four"});
  CHECK(cell_pieces("abcdefghi jk", 9) == Pieces{"abcdefghi", "jk"});  // a break right after the limit
  // after Japanese punctuation, the punctuation kept
  CHECK(cell_pieces("一文目。二文目、三四五", 5) == Pieces{"一文目。", "二文目、", "三四五"});
  // no break: at the limit
  CHECK(cell_pieces("abcdefgh", 3) == Pieces{"abc", "def", "gh"});
  // a character of two UTF-16 units is never split
  CHECK(cell_pieces("\U0001F600\U0001F600\U0001F600", 3) == Pieces{"\U0001F600", "\U0001F600", "\U0001F600"});
  // "a" and "é" are one unit each and the emoji two, making 4.
  CHECK(core::ooxml::utf16_length("a\U0001F600é") == 4);
}

TEST_CASE("a cell's escapes are decoded as the format says") {
  using core::ooxml::decode_escapes;
  const std::pair<std::string, std::string> cases[] = {
      {"a_x000D_\nb", "a\r\nb"},
      {"暑く_x000b_なりますか？", "暑く\vなりますか？"},
      {"_x005F_x000D_", "_x000D_"},            // an escaped underscore: the rest is text
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"_xD83D_", "\xEF\xBF\xBD"},             // a lone surrogate
      {"_x00G1_ _x0041 x0041_", "_x00G1_ _x0041 x0041_"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) CHECK(decode_escapes(in) == out);
  // what a writer escapes reads back as it was
  for (const auto& [in, out] : cases) CHECK(decode_escapes(core::ooxml::encode_escapes(in)) == in);
  // An existing escape-like text gets its underscore escaped as _x005F_.
  CHECK(core::ooxml::encode_escapes("a_x000D_b") == "a_x005F_x000D_b");
}

TEST_CASE("a workbook the application writes past the rows or cells the back conversion reads is told") {
  using core::ooxml::Kind;
  using core::ooxml::Limits;
  // limit_passed returns a Japanese and an English reason when a limit is passed, here one row
  // over the sheet limit.
  const auto rows = core::ooxml::limit_passed("", Kind::Workbook, Limits::kSheetRows + 1, 0);
  REQUIRE(rows.has_value());
  CHECK(rows->ja == "シートの行が 150,000 行を超えます");
  CHECK(rows->en == "a sheet of more than 150,000 rows");
  // The rows are exactly at their limit, so only the count of cells with a value passes its limit.
  const auto cells = core::ooxml::limit_passed("", Kind::Workbook, Limits::kSheetRows, Limits::kWorkbookCells + 1);
  REQUIRE(cells.has_value());
  CHECK(cells->en == "more than 1,000,000 cells that hold a value");
  // The message names the file and gives the reason, in Japanese first and in English in
  // parentheses after it.
  CHECK(core::ooxml::beyond_back_message("talk_srt.xlsx", *rows) ==
        "「talk_srt.xlsx」は、翻訳したあと「Word/Excel↔SRT/VTT/"
        "TXT」で元の形式に戻せる大きさの上限を超えています（シートの行が "
        "150,000 行を超えます）。戻すには、元のファイルを分けてから変換し直してください。 (talk_srt.xlsx goes past a "
        "limit "
        "of what the back conversion of \"Word/Excel↔SRT/VTT/TXT\" reads (a sheet of more than 150,000 rows), so once "
        "translated it will not convert back; split the original file and convert the parts.)");
}
