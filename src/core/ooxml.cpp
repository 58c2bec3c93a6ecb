#include "core/ooxml.hpp"

#include <algorithm>
#include <optional>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "core/zipread.hpp"

namespace core::ooxml {

namespace tx = core::text;

// ---------------------------------------------------------------- cell references

CellRef cell_ref(std::string_view text) {
  // As openpyxl takes a coordinate: "$"s allowed, one to three letters of
  // either case, then the row's digits.
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  size_t column = 0, letters = 0;
  for (; i < text.size() && letters < 4; ++i, ++letters) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z')
      column = column * 26 + static_cast<size_t>(c - 'A' + 1);
    else if (c >= 'a' && c <= 'z')
      column = column * 26 + static_cast<size_t>(c - 'a' + 1);
    else
      break;
  }
  if (letters == 0 || letters > 3) return {};
  if (i < text.size() && text[i] == '$') ++i;
  size_t row = 0, digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    if (text[i] < '0' || text[i] > '9' || digits == 10) return {};
    row = row * 10 + static_cast<size_t>(text[i] - '0');
  }
  if (digits == 0 || row == 0) return {};
  return {row, column};
}

CellRange cell_range(std::string_view text) {
  const size_t colon = text.find(':');
  CellRange r;
  r.first = cell_ref(text.substr(0, colon));
  r.last = colon == std::string_view::npos ? r.first : cell_ref(text.substr(colon + 1));
  if (r.first.row == 0 || r.last.row == 0) return {};
  if (r.last.row < r.first.row) std::swap(r.first.row, r.last.row);
  if (r.last.column < r.first.column) std::swap(r.first.column, r.last.column);
  return r;
}

std::string ref_text(const CellRef& c) {
  std::string letters;
  for (size_t n = c.column; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters + std::to_string(c.row);
}

std::string range_text(const CellRange& r) { return ref_text(r.first) + ":" + ref_text(r.last); }

// ---------------------------------------------------------------- the sheet scanner

namespace {

constexpr size_t kTagKept = 4096;  // the start of a tag is kept: its name and first attributes

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of the unprefixed attribute `name` of a start tag (`t` from
// after "<" to before ">"), or nothing.
std::optional<std::string_view> attribute(std::string_view t, std::string_view name) {
  size_t i = 0;
  while (i < t.size() && !is_xml_space(t[i]) && t[i] != '/') ++i;  // the element's name
  while (i < t.size()) {
    while (i < t.size() && (is_xml_space(t[i]) || t[i] == '/')) ++i;
    const size_t name_start = i;
    while (i < t.size() && !is_xml_space(t[i]) && t[i] != '=') ++i;
    const std::string_view attr = t.substr(name_start, i - name_start);
    while (i < t.size() && is_xml_space(t[i])) ++i;
    if (i >= t.size() || t[i] != '=') return std::nullopt;
    ++i;
    while (i < t.size() && is_xml_space(t[i])) ++i;
    if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return std::nullopt;
    const char quote = t[i++];
    const size_t value_start = i;
    while (i < t.size() && t[i] != quote) ++i;
    if (i >= t.size()) return std::nullopt;
    if (attr == name) return t.substr(value_start, i - value_start);
    ++i;
  }
  return std::nullopt;
}

// A row number as openpyxl reads the "r" of a row: an integer, or a float
// that is one; nothing for any other text.
std::optional<size_t> row_number(std::string_view r) {
  r = tx::strip(r);
  size_t n = 0, digits = 0, i = 0;
  if (i < r.size() && r[i] == '+') ++i;
  for (; i < r.size() && r[i] >= '0' && r[i] <= '9'; ++i, ++digits) {
    if (digits == 18) return std::nullopt;
    n = n * 10 + static_cast<size_t>(r[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  if (i < r.size() && r[i] == '.') {  // "12.0"
    for (++i; i < r.size() && r[i] == '0'; ++i) {
    }
  }
  return i == r.size() ? std::optional<size_t>(n) : std::nullopt;
}

}  // namespace

void SheetScanner::feed(std::string_view piece) {
  for (const char c : piece) {
    if (!in_tag_) {
      if (c == '<') {
        in_tag_ = true;
        tag_.clear();
        quote_ = 0;
      } else if (in_value_) {
        cell_value_ = true;  // any text in <v> is the cell's value
      }
      continue;
    }
    const bool markup = !tag_.empty() && tag_[0] == '!';  // a comment or a CDATA section
    if (c == '>' && !quote_) {
      const bool open_comment = tx::startswith(tag_, "!--") && (tag_.size() < 5 || !tx::endswith(tag_, "--"));
      const bool open_cdata = tx::startswith(tag_, "![CDATA[") && (tag_.size() < 10 || !tx::endswith(tag_, "]]"));
      if (!open_comment && !open_cdata) {
        in_tag_ = false;
        tag(tag_);
        continue;
      }
    } else if (!markup && (c == '"' || c == '\'')) {
      quote_ = quote_ == c ? 0 : quote_ ? quote_ : c;
    }
    // Only the start of a long tag is kept, and the end of a comment or
    // CDATA section (which is all its end needs).
    if (tag_.size() < kTagKept) {
      tag_ += c;
    } else if (markup) {
      tag_[kTagKept - 2] = tag_[kTagKept - 1];
      tag_[kTagKept - 1] = c;
    }
  }
}

void SheetScanner::tag(std::string_view t) {
  if (t.empty() || t[0] == '?') return;
  if (t[0] == '!') {
    // A CDATA section inside <v> holds the value.
    if (in_value_ && tx::startswith(t, "![CDATA[") && t.size() > 10) cell_value_ = true;
    return;
  }
  const bool closing = t[0] == '/';
  std::string_view name = t.substr(closing ? 1 : 0);
  size_t end = 0;
  while (end < name.size() && !is_xml_space(name[end]) && name[end] != '/') ++end;
  name = name.substr(0, end);
  if (const size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  const bool empty = !closing && tx::endswith(t, "/");

  auto end_cell = [this] {
    if (in_cell_ && cell_formula_ && !cell_value_ && !cell_inline_ &&
        facts_.formulas_uncomputed.size() < Limits::kSheetRows)
      facts_.formulas_uncomputed.push_back(cell_);
    in_cell_ = in_value_ = false;
  };
  if (closing) {
    if (name == "v") in_value_ = false;
    if (name == "c") end_cell();
    return;
  }
  if (name == "row") {
    const auto r = attribute(t, "r");
    const auto number = r ? row_number(*r) : std::nullopt;
    row_ = number ? *number : row_ + 1;
    column_ = 0;
  } else if (name == "c") {
    end_cell();
    const auto r = attribute(t, "r");
    const CellRef ref = r ? cell_ref(*r) : CellRef{};
    column_ = ref.row ? ref.column : column_ + 1;
    cell_ = {row_, column_};
    const auto type = attribute(t, "t");
    cell_inline_ = type && *type == "inlineStr";
    in_cell_ = true;
    cell_formula_ = cell_value_ = false;
    if (empty) end_cell();
  } else if (name == "f" && in_cell_) {
    cell_formula_ = true;
  } else if (name == "v" && in_cell_) {
    in_value_ = !empty;
  } else if (name == "mergeCell") {
    const auto ref = attribute(t, "ref");
    const CellRange range = ref ? cell_range(*ref) : CellRange{};
    if (range.first.row && !(range.first == range.last) && facts_.merged.size() < Limits::kSheetRows)
      facts_.merged.push_back(range);
  }
}

// ---------------------------------------------------------------- the package check

namespace {

struct Words {
  const char* file_ja;
  const char* file_en;
  const char* app_ja;
  const char* app_en;
  const char* ext;
  const char* old_ja;
  const char* old_en;
};

const Words kWorkbook = {"Excelのブック（.xlsx）",
                         "an Excel workbook (.xlsx)",
                         "表計算ソフト（Excelなど）",
                         "a spreadsheet program such as Excel",
                         ".xlsx",
                         "古い形式のExcelファイル（.xls）",
                         "an old Excel file (.xls)"};
const Words kDocument = {"Word文書（.docx）",
                         "a Word document (.docx)",
                         "ワープロソフト（Wordなど）",
                         "a word processor such as Word",
                         ".docx",
                         "古い形式のWordファイル（.doc）",
                         "an old Word file (.doc)"};

const Words& words(Kind kind) { return kind == Kind::Workbook ? kWorkbook : kDocument; }

// 1234567 as "1,234,567".
std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A part's name for a message: shown as UTF-8, and not at any length.
std::string part_name(std::string_view name) {
  std::string shown = core::fs::shown(name);
  if (tx::cp_count(shown) > 80) {
    size_t i = 0;
    for (int k = 0; k < 80; ++k) tx::next_cp(shown, i);
    shown = shown.substr(0, i) + "…";
  }
  return shown;
}

Error refused(const std::string& ja, const std::string& en) { return value_error(ja + " (" + en + ")"); }

Error old_or_protected(std::string_view name, const Words& w) {
  const std::string n(name);
  return refused("「" + n + "」は" + w.old_ja + "か、パスワードで保護されたファイルのため読めません。" + w.app_ja +
                     "で開き、パスワードがあれば外して、" + w.ext + " 形式で保存してから変換してください。",
                 n + " cannot be read: it is " + w.old_en + " or a password-protected file. Open it in " + w.app_en +
                     ", remove any password, save it as " + w.ext + ", then convert it again.");
}

Error damaged(std::string_view name, const Words& w) {
  const std::string n(name);
  return refused("「" + n + "」は壊れているか途中で切れているため、" + w.file_ja +
                     "として読めません。元のファイルをもう一度ダウンロードするか、" + w.app_ja + "で " + w.ext +
                     " 形式で保存し直してから変換してください。",
                 n + " is damaged or cut short, so it cannot be read as " + w.file_en +
                     ". Download it again, or save it as " + w.ext + " from " + w.app_en + ", then convert it again.");
}

Error not_of_kind(std::string_view name, const Words& w) {
  const std::string n(name);
  return refused(
      "「" + n + "」は" + w.file_ja + "ではありません。" + w.app_ja + "で開いて " + w.ext +
          " 形式で保存してから変換してください。",
      n + " is not " + w.file_en + ". Open it in " + w.app_en + ", save it as " + w.ext + ", then convert it again.");
}

Error other_kind(std::string_view name, const Words& w, const Words& is) {
  const std::string n(name);
  return refused("「" + n + "」は" + is.file_ja + "で、" + w.file_ja +
                     "ではありません。ファイルの名前と中身が合っているか確かめてください。",
                 n + " is " + is.file_en + ", not " + w.file_en + ". Check that its name fits what it holds.");
}

Error too_large(std::string_view name, const std::string& why_ja, const std::string& why_en) {
  const std::string n(name);
  return refused(
      "「" + n + "」は展開すると大きすぎるため、読み込みませんでした（" + why_ja +
          "）。字幕や文字起こしのファイルがこの大きさになることはありません。正しいファイルか確かめてください。",
      n + " is too large when unpacked, so it was not read: " + why_en +
          ". No subtitle or transcript file comes near that size; check that it is the right file.");
}

std::string megabytes(uint64_t bytes) { return grouped(bytes >> 20) + " MB"; }

// The main part's content types that python-docx and openpyxl open.
constexpr std::string_view kWordMain =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr std::string_view kWordOther[] = {
    "application/vnd.ms-word.document.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml",
};
constexpr std::string_view kWorkbookMains[] = {
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
    "application/vnd.ms-excel.sheet.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
    "application/vnd.ms-excel.template.macroEnabled.main+xml",
};

bool any_of(std::string_view types, std::initializer_list<std::string_view> wanted) {
  return std::any_of(wanted.begin(), wanted.end(), [types](std::string_view w) { return tx::contains(types, w); });
}
bool is_workbook(std::string_view types) {
  return any_of(types, {kWorkbookMains[0], kWorkbookMains[1], kWorkbookMains[2], kWorkbookMains[3]});
}

}  // namespace

Package check_package(const std::string& path, std::string_view shown_name, Kind kind) {
  const Words& w = words(kind);
  std::unique_ptr<zip::Source> source = zip::file_source(path);
  char head[8] = {};
  const size_t head_size = static_cast<size_t>(std::min<uint64_t>(source->size(), sizeof head));
  source->read_at(0, head, head_size);
  const std::string_view start(head, head_size);

  Package package;
  std::string types;
  try {
    zip::Reader reader(std::move(source), Limits::kParts);
    // The sizes the directory declares, before anything is unpacked; each
    // part is then held to its declared size as it is unpacked.
    uint64_t total = 0;
    for (const zip::ReadEntry& e : reader.entries()) {
      if (e.size > Limits::kPartBytes) {
        const std::string part = part_name(e.name);
        throw too_large(shown_name, "中の「" + part + "」が " + megabytes(Limits::kPartBytes) + " を超えます",
                        "its part " + part + " unpacks to more than " + megabytes(Limits::kPartBytes));
      }
      if (e.size > Limits::kTotalBytes - total)
        throw too_large(shown_name, "中身の合計が " + megabytes(Limits::kTotalBytes) + " を超えます",
                        "its parts unpack to more than " + megabytes(Limits::kTotalBytes) + " together");
      total += e.size;
    }
    for (size_t k = 0; k < reader.entries().size(); ++k) {
      const zip::ReadEntry& e = reader.entries()[k];
      const std::string part = part_name(e.name);
      const bool content_types = e.name == "[Content_Types].xml";
      const bool scanned = kind == Kind::Workbook && tx::endswith(e.name, ".xml");
      SheetScanner scanner;
      uint64_t elements = 0;
      bool after_lt = false;  // the piece before ended with "<"
      reader.read(k, [&](std::string_view piece) {
        // Elements counted by their start tags ("<" and a name).
        for (const char c : piece) {
          if (after_lt && c != '/' && c != '?' && c != '!') ++elements;
          after_lt = c == '<';
        }
        if (elements > Limits::kPartElements)
          throw too_large(shown_name,
                          "中の「" + part + "」の要素が " + grouped(Limits::kPartElements) + " 個を超えます",
                          "its part " + part + " holds more than " + grouped(Limits::kPartElements) + " XML elements");
        if (scanned) scanner.feed(piece);
        if (content_types) types.append(piece);
        return true;
      });
      if (scanned && (!scanner.facts().merged.empty() || !scanner.facts().formulas_uncomputed.empty()))
        package.sheets[e.name] = scanner.facts();
    }
  } catch (const zip::ZipError& e) {
    switch (e.fault()) {
      case zip::Fault::NotZip:
        // An OLE2 compound file: an old .xls/.doc, or an Office file encrypted with a password.
        if (start == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) throw old_or_protected(shown_name, w);
        if (tx::startswith(start, "PK")) throw damaged(shown_name, w);
        throw not_of_kind(shown_name, w);
      case zip::Fault::TooLarge:
        throw too_large(shown_name, "中のファイルが " + grouped(Limits::kParts) + " 個を超えます",
                        "it holds more than " + grouped(Limits::kParts) + " parts");
      case zip::Fault::Damaged:
      case zip::Fault::Unsupported: throw damaged(shown_name, w);
    }
  }

  if (kind == Kind::Document) {
    if (tx::contains(types, kWordMain)) return package;
    if (any_of(types, {kWordOther[0], kWordOther[1], kWordOther[2]})) throw not_of_kind(shown_name, w);
    if (is_workbook(types)) throw other_kind(shown_name, w, kWorkbook);
  } else {
    if (is_workbook(types)) return package;
    if (any_of(types, {kWordMain, kWordOther[0], kWordOther[1], kWordOther[2]}))
      throw other_kind(shown_name, w, kDocument);
  }
  throw not_of_kind(shown_name, w);
}

std::string too_many_rows_message(std::string_view shown_name, std::string_view sheet) {
  const std::string n(shown_name), s(sheet), limit = grouped(Limits::kSheetRows);
  return "「" + n + "」のシート「" + s + "」は行が多すぎるため（" + limit +
         " 行を超えます）、読み込みませんでした。字幕のファイルにこれほどの行はありません。正しいファイルか確かめてくだ"
         "さい。 "
         "(Sheet " +
         s + " of " + n + " has more than " + limit +
         " rows, so it was not read. No subtitle file has that many; check that it is the right file.)";
}

std::string too_many_cells_message(std::string_view shown_name) {
  const std::string n(shown_name), limit = grouped(Limits::kWorkbookCells);
  return "「" + n + "」はセルが多すぎるため（" + limit +
         " 個を超えます）、読み込みませんでした。字幕のファイルにこれほどのセルはありません。正しいファイルか確かめてく"
         "ださい。 (" +
         n + " has more than " + limit +
         " cells, so it was not read. No subtitle file has that many; check that it is the right file.)";
}

// ---------------------------------------------------------------- cell text

size_t utf16_length(std::string_view text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size();) units += tx::next_cp(text, i) >= 0x10000 ? 2 : 1;
  return units;
}

namespace {

bool breaks_after(char32_t c) {
  return c == U'、' || c == U'。' || c == U'，' || c == U'．' || c == U'！' || c == U'？';
}

}  // namespace

std::vector<std::string> cell_pieces(std::string_view text, size_t limit) {
  std::vector<std::string> pieces;
  while (utf16_length(text) > limit) {
    size_t i = 0, units = 0, fit = 0;
    size_t cut = std::string_view::npos, skip = 0;  // where the piece ends; bytes left out after it
    while (i < text.size()) {
      const size_t at = i;
      const char32_t c = tx::next_cp(text, i);
      units += c >= 0x10000 ? 2 : 1;
      if (units > limit) {
        if (tx::is_space(c)) {  // the first character that does not fit is a break itself
          cut = at;
          skip = i - at;
        }
        break;
      }
      fit = i;
      if (tx::is_space(c) && at > 0) {
        cut = at;
        skip = i - at;
      } else if (breaks_after(c)) {
        cut = i;
        skip = 0;
      }
    }
    if (cut == std::string_view::npos || cut == 0) {
      cut = fit ? fit : i;  // at the limit (one character at least)
      skip = 0;
    }
    pieces.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut + skip);
  }
  pieces.emplace_back(text);
  return pieces;
}

std::string continued_rows_message(std::string_view workbook, const std::vector<ContinuedRow>& rows) {
  const std::string n(workbook), limit = grouped(kCellChars);
  std::vector<std::string> ja, en;
  for (const ContinuedRow& r : rows) {
    const std::string first = std::to_string(r.first_added), last = std::to_string(r.last_added);
    const bool one = r.first_added == r.last_added;
    ja.push_back(std::to_string(r.row) + "行目（" + (one ? first : first + "〜" + last) + "行目に続けました）");
    en.push_back("row " + std::to_string(r.row) + " in " + (one ? "row " + first : "rows " + first + "–" + last));
  }
  return "「" + n + "」の" + tx::join(ja, "、") + "の文は、1つのセルに入る長さ（" + limit +
         "文字）を超えるため、下に加えた行の同じ列に続けて書きました。翻訳したブックを字幕に戻すと、続きの行は上の行の"
         "字幕に入ります。 "
         "(Texts of " +
         n + " longer than one cell holds (" + limit +
         " characters) go on in the same column of rows added below them: " + tx::join(en, ", ") +
         ". Converted back to subtitles, those rows join the cue above.)";
}

}  // namespace core::ooxml
