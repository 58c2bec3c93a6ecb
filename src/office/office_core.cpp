/*
 * Carries subtitles both ways between text files and office files. Going forward, uploaded SRT/VTT
 * text becomes cue records, and forward_account decides whether a workbook may be made at all.
 * Going back, a workbook's rows become a subtitle file through subtitle_text and back_file, which
 * gather RowProblem entries into bilingual Japanese/English messages. Batch holds the only shared
 * state: the output names used and the paths written. output_name must be asked for before
 * written() records that name, and archive() zips the outputs only when two or more were written.
 * The remaining functions choose output names from file names and build the messages shown on the
 * page.
 */
#include "office/office_core.hpp"

#include <algorithm>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/regex.hpp"
#include "core/subtitle_lines.hpp"
#include "core/subtitle_write.hpp"
#include "core/text.hpp"
#include "core/zipstore.hpp"

namespace office {

namespace {

namespace tx = core::text;
namespace subs = core::subs;
using core::accounting::Unplaced;
using core::subs::increment;
using core::subs::is_blank;

// A time as the cue record shows it: as written on the timing line when that
// is the format's own form (the formatter's text, or that text with a single
// hour digit), otherwise the formatter's text.
std::string shown_time(std::string_view written, long long ms, Format format) {
  // As an example, 3723456 ms formats as "01:02:03.456". A written "1:02:03.456" is one character
  // shorter and matches after the leading '0', so the written text is kept. A written "1:2:3.456"
  // matches neither form, so the formatted text is returned.
  std::string formatted = subs::clock_text(ms, format, subs::VttHours::Padded);
  if (written == formatted || (formatted.size() == written.size() + 1 && formatted[0] == '0' &&
                               std::string_view(formatted).substr(1) == written))
    return std::string(written);
  return formatted;
}

// Used by row_runs: rows beyond the tenth run are only counted.
constexpr size_t kListed = 10;  // entries a message names before "and N more"

}  // namespace

std::vector<Cue> parse_cues(std::string_view text, Format format) {
  const subs::Reading r = subs::read_cues(text, format, subs::Tolerance::Upload);
  std::vector<Cue> cues;
  cues.reserve(r.cues.size());
  // A cue without its own number takes increment of the previous id, starting from "0". A numbered
  // cue resets the sequence to its own number.
  std::string last_id = "0";
  for (const subs::CueRead& c : r.cues) {
    // Cues whose times could not be read are dropped here. forward_account is what refuses a file
    // that has any.
    if (!c.timed()) continue;
    Cue cue;
    cue.id = c.number.empty() ? increment(last_id) : c.number;
    last_id = cue.id;
    cue.start = shown_time(c.start_text, *c.start_ms, format);
    cue.end = shown_time(c.end_text, *c.end_ms, format);
    // Line breaks become spaces, so each cue's text fits one workbook cell line.
    cue.text = tx::replace(c.text, "\n", " ");
    cues.push_back(std::move(cue));
  }
  return cues;
}

ForwardAccount forward_account(std::string_view name, std::string_view text, Format format) {
  ForwardAccount account;
  const subs::Reading r = subs::read_cues(text, format, subs::Tolerance::Upload);
  // A cue whose times cannot be read would be lost: the file is refused,
  // naming the first few such lines.
  constexpr size_t kNamed = 3;
  // At most three unreadable timings are named; the rest are only counted in more. For example,
  // five such lines name three and add "2 more timing lines".
  std::vector<std::string> unreadable;
  size_t more = 0;
  bool any_text = false;
  for (const subs::CueRead& c : r.cues) {
    if (!c.timed()) {
      // timing_line is a zero-based index, so 1 is added to give the line number people see.
      if (unreadable.size() < kNamed)
        unreadable.push_back(
            subs::unreadable_timing_message(name, c.timing_line + 1, r.line(c.timing_line), c.problem, format));
      else
        ++more;
    }
    // Blank text in every cue means there is nothing to put in a workbook.
    any_text = any_text || !is_blank(c.text);
  }
  if (!unreadable.empty()) {
    const std::string shown(name);
    const std::string others = std::to_string(more);
    account.refusal = tx::join(unreadable, " ") +
                      (more ? " ほかにも" + others + "行、読めないタイムスタンプがあります。(" + others +
                                  " more timing lines cannot be read.)"
                            : "") +
                      " 「" + shown +
                      "」からはワークブックを作りませんでした。その行を直してから、もう一度変換してください。(No "
                      "workbook was made from " +
                      shown + ": correct the timing and convert the file again.)";
    return account;
  }
  // The timings all read but no cue has text, so the file is refused with the no-cues message.
  if (!any_text) {
    account.refusal = subs::no_cues_message(name, format);
    return account;
  }
  // Text before the first cue stands in no cue of the workbook.
  std::vector<Unplaced> stray;
  // A Stray line is one the reader placed in no cue. Its index plus one is reported as the line
  // number.
  for (size_t i = 0; i < r.line_count(); ++i)
    if (r.trace[i].role == subs::Role::Stray) stray.push_back({i + 1, std::string(r.line(i))});
  if (!stray.empty()) {
    const core::accounting::Listing listed = core::accounting::listing(core::accounting::Unit::Line, stray);
    // one picks the singular or plural wording of the English message.
    const bool one = stray.size() == 1;
    const std::string shown(name);
    account.note =
        "「" + shown + "」の" + listed.ja +
        "はどの字幕にも入らないため、ワークブックに入れていません。必要なら字幕の行に書き足してください。 (" + shown +
        ": " + listed.en + (one ? " belongs" : " belong") + " to no cue and " + (one ? "is" : "are") +
        " not in the workbook; add " + (one ? "it" : "them") + " to a cue's text where needed.)";
  }
  return account;
}

std::string webvtt_remover_nr(std::string_view sentence) {
  // Zero-width characters are removed and line ends unified before matching, so they cannot break
  // up a glued number.
  std::string cleaned = tx::universal_newlines(remove_zero_width(sentence));
  using core::regex::cached;
  using core::regex::DOTALL;
  // Both patterns find a cue number glued directly onto its timing line (hours of one digit, or of
  // two). Group 1 is the number, and everything before it is dropped.
  const auto& one = cached(R"((\d+)(\d{1}:\d{2}:\d{2}\.\d{3}-->\d{1}:\d{2}:\d{2}\.\d{3}))", DOTALL);
  const auto& two = cached(R"((\d+)(\d{2}:\d{2}:\d{2}\.\d{3}-->\d{2}:\d{2}:\d{2}\.\d{3}))", DOTALL);
  // The earliest glued cue of either hour width: a cue is never cut away
  // because a later one has hours of another width.
  size_t cut = std::string::npos;
  // Both patterns are searched and the earlier match wins. When neither matches, the cleaned text
  // is returned whole.
  for (const auto* re : {&one, &two})
    if (auto m = re->search(cleaned)) cut = std::min(cut, m->start(1));
  if (cut == std::string::npos) return cleaned;
  return cleaned.substr(cut);
}

std::optional<ForwardName> forward_name(std::string_view filename) {
  // The stem is lazy and the extension must end the name, with letter case as written. For
  // example, "talk_NR.txt" gives stem "talk", kind NrText and suffix "_txtnr.docx", while
  // "talk.SRT" gives nothing.
  const auto& rule = core::regex::cached(R"((.+?)(_NR\.txt|_R\.txt|\.srt|\.vtt)$)");
  // A byte that is not UTF-8 stands in the stem, where any character matches.
  const std::string subject = core::fs::with_invalid_bytes_as(filename, '?');
  auto m = rule.match(subject);
  if (!m) return std::nullopt;
  std::string_view ext = m->group(2);
  ForwardName f;
  f.stem = std::string(filename.substr(m->start(1), m->end(1) - m->start(1)));
  if (ext == ".srt") {
    f.suffix = "_srt.xlsx";
    f.kind = ForwardName::Srt;
  } else if (ext == ".vtt") {
    f.suffix = "_vtt.xlsx";
    f.kind = ForwardName::Vtt;
  } else if (ext == "_NR.txt") {
    f.suffix = "_txtnr.docx";
    f.kind = ForwardName::NrText;
  } else {
    f.suffix = "_txtr.docx";
    f.kind = ForwardName::RText;
  }
  return f;
}

std::string skipped_forward_message(std::string_view filename) {
  const std::string name(filename);
  return "「" + name +
         "」は変換しませんでした。変換するのは、名前の末尾が .srt、.vtt、_NR.txt、_R.txt のファイルだけです"
         "（大文字と小文字は区別します）。 (" +
         name +
         " was not converted: only files whose names end in .srt, .vtt, _NR.txt or _R.txt, in that letter case, are "
         "converted.)";
}

// Only carriage returns and line feeds are removed; every other character stays.
std::string clean_base_name(std::string_view base_name) {
  std::string out;
  out.reserve(base_name.size());
  for (char c : base_name)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

std::optional<BackName> back_name(std::string_view clean_name) {
  struct Marker {
    std::string_view marker, ending;
    BackName::Kind kind;
  };
  // A copy of a file may carry " 1" or " (1)" after its marker.
  static const Marker markers[] = {
      {"_srt 1", "_ja.srt", BackName::Srt},       {"_srt (1)", "_ja.srt", BackName::Srt},
      {"_srt", "_ja.srt", BackName::Srt},         {"_vtt 1", "_ja.vtt", BackName::Vtt},
      {"_vtt (1)", "_ja.vtt", BackName::Vtt},     {"_vtt", "_ja.vtt", BackName::Vtt},
      {"_txtnr 1", "_NR_ja.txt", BackName::Text}, {"_txtnr (1)", "_NR_ja.txt", BackName::Text},
      {"_txtnr", "_NR_ja.txt", BackName::Text},   {"_txtr 1", "_R_ja.txt", BackName::Text},
      {"_txtr (1)", "_R_ja.txt", BackName::Text}, {"_txtr", "_R_ja.txt", BackName::Text},
  };
  for (const Marker& mk : markers) {
    if (!tx::endswith(clean_name, mk.marker)) continue;
    // Only the marker that ends the name is replaced; the same text earlier
    // in the name stays as it is.
    return BackName{std::string(clean_name.substr(0, clean_name.size() - mk.marker.size())), std::string(mk.ending),
                    mk.kind};
  }
  return std::nullopt;
}

std::string skipped_back_message(std::string_view filename, std::string_view clean_name) {
  // Builds the skip message for a name that ends in no marker. When the name holds a marker
  // somewhere, the message suggests a corrected name.
  const std::string name(filename);
  // The name to give: the name up to the last marker it holds, with the
  // extension of the marker's kind ("talk_srt (2).xlsx" is "talk_srt.xlsx").
  struct Kind {
    std::string_view marker, extension;
  };
  static const Kind kinds[] = {{"_srt", ".xlsx"}, {"_vtt", ".xlsx"}, {"_txtnr", ".docx"}, {"_txtr", ".docx"}};
  std::string suggested;
  size_t best = 0;
  // The marker ending furthest to the right wins; on a tie the earlier kind is kept. A marker at
  // the very start of the name is ignored, since no stem would remain. For example, in "talk_srt
  // (2)" the marker "_srt" sits at 4, so best becomes 8 and the suggestion is "talk_srt.xlsx".
  for (const Kind& k : kinds) {
    const size_t at = clean_name.rfind(k.marker);
    if (at == std::string_view::npos || at == 0 || at + k.marker.size() <= best) continue;
    best = at + k.marker.size();
    suggested = std::string(clean_name.substr(0, best)) + std::string(k.extension);
  }
  const std::string endings = "_srt.xlsx、_vtt.xlsx、_txtnr.docx、_txtr.docx";
  std::string ja = "「" + name +
                   "」は名前の末尾から何のファイルか分からないため、変換しませんでした。変換するのは、名前の末尾が " +
                   endings + " のファイル（コピーに付く「 1」「 (1)」はあってもかまいません）です。";
  std::string en = "(" + name +
                   " was not converted: its name does not end in _srt.xlsx, _vtt.xlsx, _txtnr.docx or _txtr.docx (a "
                   "copy's \" 1\" or \" (1)\" may follow).";
  if (!suggested.empty()) {
    ja += "名前を「" + suggested + "」に変えてから、もう一度変換してください。";
    en += " Rename it " + suggested + " and convert it again.)";
  } else {
    ja += "作ったときの名前に戻してから、もう一度変換してください。";
    en += " Give it back the name it was made with and convert it again.)";
  }
  // After the bilingual text, the message ends with a plain English line naming the cleaned name.
  return ja + " " + en + " Skipping file with unrecognized pattern: " + std::string(clean_name);
}

std::string failed_message(std::string_view filename, std::string_view error) {
  return "An error occurred while processing " + std::string(filename) + ": " + std::string(error);
}

const char* const kNothingUploadedForward =
    "ファイルがアップロードされていません。英語のsrt/vtt/txtファイルをアップロードしてください。"
    "(No file uploaded: upload the English .srt, .vtt or .txt files.)";
const char* const kNothingUploadedBack =
    "ファイルがアップロードされていません。"
    "翻訳したWord（.docx）またはExcel（.xlsx）ファイルをアップロードしてください。"
    "(No file uploaded: upload the translated Word (.docx) or Excel (.xlsx) files.)";
// These are the archive names that Batch::archive is given for each direction.
const char* const kForwardArchive = "converted_from_srttxt_en.zip";
const char* const kBackArchive = "converted_from_docx_ja.zip";

// A name already recorded by written() gets a number before its suffix. For example, with
// "talk_srt.xlsx" used, the name becomes "talk_2_srt.xlsx", then "talk_3_srt.xlsx". Two calls with
// no written() between them return the same name.
std::string Batch::output_name(const std::string& stem, const std::string& suffix) const {
  std::string name = stem + suffix;
  for (int n = 2; used_.count(name); ++n) name = stem + "_" + std::to_string(n) + suffix;
  return name;
}

// The name counts from now on for collisions, and the path is kept for the archive.
void Batch::written(const std::string& name, const std::string& path) {
  used_.insert(name);
  written_.push_back(path);
}

// Fewer than two outputs give no archive. Each entry is stored under its base name in archive_name
// inside folder.
std::optional<std::string> Batch::archive(const std::string& folder, const std::string& archive_name) const {
  if (written_.size() < 2) return std::nullopt;
  std::string path = core::path::join(folder, archive_name);
  std::vector<core::zip::Entry> entries;
  for (const std::string& p : written_) entries.push_back({p, core::path::basename(p)});
  core::zip::write_stored(path, entries);
  return path;
}

namespace {

// The cue text as lines of its block: stripped, line ends made "\n", and no
// empty line inside (an empty line would end the block there).
std::string cue_text(std::string_view cell) {
  // A carriage return or a vertical tab (a spreadsheet's line break) in a cell breaks the line.
  std::string text = tx::universal_newlines(tx::replace(tx::strip(cell), "\v", "\n"));
  // For example, "  a\r\n\r\nb " becomes "a\nb": it is stripped whole, its line ends unified, and
  // its blank lines dropped.
  std::string out;
  out.reserve(text.size());
  for (std::string_view line : subs::split_lf(text)) {
    if (is_blank(line)) continue;
    if (!out.empty()) out += '\n';
    out.append(line);
  }
  return out;
}

// What a row of a formula without its value asks of the user.
const std::string kSaveOnce_ja = "（表計算ソフトでブックを一度保存すると、数式の値がブックに保存されます）";
const std::string kSaveOnce_en = " (save the workbook once in a spreadsheet program to store its formulas' values)";

// Line breaks are shown as " / " so that a message stays on one line.
std::string quoted(std::string_view s) { return "\"" + tx::replace(s, "\n", " / ") + "\""; }
std::string quoted_ja(std::string_view s) { return "「" + tx::replace(s, "\n", " / ") + "」"; }

// The problem of a cue that the writer repaired, named by its sheet row.
RowProblem repair_problem(size_t sheet_row, const subs::Repair& repair, Format format) {
  const std::string where = "row " + std::to_string(sheet_row);
  const std::string where_ja = std::to_string(sheet_row) + "行目";
  // Negative times show as 0 for the message.
  auto clock = [format](long long ms) { return subs::clock_text(ms < 0 ? 0 : ms, format, subs::VttHours::Padded); };
  switch (repair.fix) {
    case subs::Fix::NoLength: {
      const std::string start = clock(repair.start_ms), end = clock(repair.end_ms);
      const std::string moved = clock(repair.written_end_ms);
      // same distinguishes an end equal to the start from an end before it. full means the writer
      // set the end to the start (with a negative start counted as 0) plus kMinCueMillis;
      // otherwise the end was moved to the next cue's start.
      const bool same = repair.end_ms == repair.start_ms;
      const bool full = repair.written_end_ms == std::max(repair.start_ms, 0LL) + subs::kMinCueMillis;
      return {sheet_row,
              where_ja + "の字幕は終了時刻（" + end + "）が開始時刻（" + start + "）" +
                  (same ? "と同じで長さがない" : "より前の") + "ため、終了を" +
                  (full ? "開始の1秒後" : "次の字幕の開始") + "（" + moved + "）にしました",
              where + ": its end (" + end + ") is " + (same ? "its start" : "before its start (" + start + ")") +
                  ", so the cue has no length; it ends " +
                  (full ? "1 s after its start" : "where the next cue starts") + " (" + moved + ")"};
    }
    case subs::Fix::ReadsAsTiming:
      return {sheet_row, where_ja + "の文に、タイムスタンプの行と読まれてしまう行があります",
              where + ": a line of its text reads as a timing line"};
    case subs::Fix::NegativeStart:
      return {sheet_row, where_ja + "の字幕は開始時刻が負のため、0秒からにしました",
              where + ": its start was before 0 s; it starts at 0 s"};
    // A Number repair leaves the switch and gets the message after it.
    case subs::Fix::Number: break;
  }
  return {sheet_row, where_ja + "の字幕番号は整数ではないため、順番の番号にしました",
          where + " holds no whole number as its cue number; it is numbered by place"};
}

}  // namespace

// Marks the rows whose text cell cannot give text: a formula with no stored value, or a cell
// inside a merged range. back_file later names these rows.
void mark_hidden_texts(std::vector<Row>& rows, const core::ooxml::SheetFacts& facts) {
  constexpr size_t kTextColumn = 4;
  // The rows are in sheet-row order; empty rows need not be among them.
  auto row_at = [&rows](size_t sheet_row) -> Row* {
    auto at =
        std::lower_bound(rows.begin(), rows.end(), sheet_row, [](const Row& r, size_t n) { return r.sheet_row < n; });
    return at != rows.end() && at->sheet_row == sheet_row ? &*at : nullptr;
  };
  // Only formulas in the text column mark a row.
  for (const core::ooxml::CellRef& c : facts.formulas_uncomputed)
    if (Row* r = c.column == kTextColumn ? row_at(c.row) : nullptr) r->hidden = Row::Hidden::Formula;
  // The ranges across the text column, by their first row; one sweep down
  // the rows keeps the range reaching furthest down among those begun.
  std::vector<const core::ooxml::CellRange*> spans;
  for (const core::ooxml::CellRange& range : facts.merged)
    if (range.first.column <= kTextColumn && kTextColumn <= range.last.column) spans.push_back(&range);
  // The ranges are sorted by first row so that one forward pass can add each range once.
  std::sort(spans.begin(), spans.end(), [](auto* a, auto* b) { return a->first.row < b->first.row; });
  size_t next = 0;
  const core::ooxml::CellRange* reach = nullptr;
  for (Row& r : rows) {
    bool own = false;  // the row's text cell is the first cell of a range: its text is there
    for (; next < spans.size() && spans[next]->first.row <= r.sheet_row; ++next) {
      own = own || (spans[next]->first.row == r.sheet_row && spans[next]->first.column == kTextColumn);
      if (!reach || spans[next]->last.row > reach->last.row) reach = spans[next];
    }
    // For example, with D5:D7 merged, row 5 holds the text and is skipped, rows 6 and 7 are marked
    // with the range's text, and row 8 lies below the range. A row already marked Formula keeps
    // that mark.
    if (own || !reach || reach->last.row < r.sheet_row || r.hidden != Row::Hidden::None) continue;
    // A range that begins on this row at the text column holds this row's own text.
    if (reach->first.row == r.sheet_row && reach->first.column == kTextColumn) continue;
    r.hidden = Row::Hidden::Merged;
    // With C5:E6, row 5 is marked too, because that range's first cell lies in column 3, not in
    // the text column.
    r.merged = core::ooxml::range_text(*reach);
  }
}

std::optional<long long> cell_time(std::string_view cell, Format format) {
  // Cells are read with the Paste tolerance; an unreadable time gives nullopt.
  return subs::read_clock(cell, format, subs::Tolerance::Paste).ms;
}

// A title row has no number, and a start and end that are both non-blank and not times, such as
// "ID", "Start" and "End".
bool is_title_row(const Row& first, Format format) {
  auto title = [format](std::string_view cell) {
    return !is_blank(remove_zero_width(cell)) && !readable_time(cell, format);
  };
  return first.number.empty() && title(first.start) && title(first.end);
}

// A sheet named "Subtitles" is preferred when it has a row whose start and end (columns 2 and 3)
// both read as times. Otherwise the first such sheet is used, and nullopt means no sheet
// qualifies.
std::optional<size_t> subtitle_sheet(const std::vector<SheetCells>& sheets, Format format) {
  auto has_times = [format](const SheetCells& sheet) {
    for (const auto& row : sheet.rows)
      if (row.size() >= 3 && readable_time(row[1], format) && readable_time(row[2], format)) return true;
    return false;
  };
  for (size_t k = 0; k < sheets.size(); ++k)
    if (sheets[k].name == "Subtitles" && has_times(sheets[k])) return k;
  for (size_t k = 0; k < sheets.size(); ++k)
    if (has_times(sheets[k])) return k;
  return std::nullopt;
}

namespace {

bool has_text(std::string_view cell) { return !is_blank(remove_zero_width(cell)); }

std::string texts_en(size_t n) { return std::to_string(n) + (n == 1 ? " text" : " texts"); }

}  // namespace

// Names the texts that the subtitles leave unused: columns from 5 on in the chosen sheet (below
// the title row when titled), and every cell of the other sheets. Returns empty when there are
// none.
std::string unread_message(std::string_view workbook, const std::vector<SheetCells>& sheets, size_t chosen,
                           bool titled) {
  std::vector<std::string> ja, en;
  size_t texts = 0;  // all the texts named
  bool japanese_column = false;
  const SheetCells& sheet = sheets[chosen];
  size_t width = 0;
  for (const auto& row : sheet.rows) width = std::max(width, row.size());
  for (size_t col = 4; col < width; ++col) {
    size_t n = 0;
    for (size_t r = titled ? 1 : 0; r < sheet.rows.size(); ++r)
      if (col < sheet.rows[r].size() && has_text(sheet.rows[r][col])) ++n;
    if (!n) continue;
    texts += n;
    std::string title;
    if (titled && col < sheet.rows[0].size()) title = std::string(tx::strip(remove_zero_width(sheet.rows[0][col])));
    const std::string number = std::to_string(col + 1);
    // Column 5 titled "Japanese Subtitle" gets advice to move the translation into column 4.
    if (col == 4 && title == "Japanese Subtitle") {
      japanese_column = true;
      ja.push_back("日本語の列（" + number + "列目「" + title + "」）の" + std::to_string(n) + "件");
      en.push_back(texts_en(n) + " in the Japanese column (column " + number + ", \"" + title + "\")");
    } else {
      ja.push_back(number + "列目" + (title.empty() ? "" : "「" + title + "」") + "の" + std::to_string(n) + "件");
      en.push_back(texts_en(n) + " in column " + number + (title.empty() ? "" : " (\"" + title + "\")"));
    }
  }
  for (size_t k = 0; k < sheets.size(); ++k) {
    if (k == chosen) continue;
    size_t n = 0;
    for (const auto& row : sheets[k].rows)
      for (const auto& cell : row)
        if (has_text(cell)) ++n;
    if (!n) continue;
    texts += n;
    ja.push_back("シート「" + sheets[k].name + "」の" + std::to_string(n) + "件");
    en.push_back(texts_en(n) + " on sheet \"" + sheets[k].name + "\"");
  }
  if (ja.empty()) return {};
  std::string message = "「" + std::string(workbook) + "」の" + tx::join(ja, "、") +
                        "は字幕に使っていません。字幕はシート「" + sheet.name + "」の4列目から作りました。";
  if (japanese_column) message += "日本語訳を字幕にするには、4列目に日本語訳を入れてから変換してください。";
  // was or were agrees with the total count of texts named, across all columns and sheets.
  message += " (" + std::string(workbook) + ": " + tx::join(en, ", ") + (texts == 1 ? " was" : " were") +
             " not used for the subtitles; they were made from column 4 of sheet \"" + sheet.name + "\".";
  if (japanese_column)
    message += " To make subtitles of the Japanese translation, put it in column 4 and convert again.";
  return message + ")";
}

// first_rows come from the first sheet. subtitle_text runs here only to collect its problems, and
// its text is discarded.
std::string no_subtitle_sheet_message(std::string_view workbook, const std::vector<Row>& first_rows, Format format) {
  const std::string name(workbook);
  std::string message =
      "「" + name +
      "」には、開始と終了の時刻が読める行のあるシートがありません。このファイルからは字幕を作りませんでした。"
      "2列目と3列目に時刻（00:00:01,000 のような形）のある字幕のシートか確かめてください。 (No sheet of " +
      name +
      " has a row whose start and end times can be read, so no subtitles were made from it. Check that it holds "
      "the subtitle sheet, with times such as 00:00:01,000 in columns 2 and 3.)";
  // What the first sheet's rows hold, when it has the columns of subtitle rows.
  std::vector<RowProblem> problems;
  subtitle_text(first_rows, format, problems);
  if (!problems.empty()) message += " " + rows_message(name, problems);
  return message;
}

// A quick upper estimate. It returns true when the document might pass a limit, so the exact check
// of the saved bytes runs only then.
bool document_may_pass_limits(std::string_view text, size_t run_chars) {
  using core::ooxml::Limits;
  // What python-docx's default document holds (some 24,400 tags, 28,800
  // attributes and 830 KB unpacked), with room to spare.
  constexpr uint64_t kDefaultTags = 40000, kDefaultAttributes = 40000, kDefaultBytes = 2u << 20;
  uint64_t breaks = 0;  // line breaks and tabs: an element and a new text each
  for (const char c : text) breaks += c == '\n' || c == '\r' || c == '\t';
  // Runs are estimated as code points over run_chars plus one, with run_chars of 0 counted as 1.
  // For example, 10000 code points at 1000 per run with 3 line breaks give 11 runs and 14 pieces.
  const uint64_t runs = tx::cp_count(text) / std::max<size_t>(run_chars, 1) + 1;
  const uint64_t pieces = breaks + runs;
  // If five runs of run_chars would pass the text limit, the check always runs, whatever the text.
  return 5 * static_cast<uint64_t>(run_chars) > Limits::kTextLength ||
         kDefaultTags + 2 * pieces > Limits::kPartElements || kDefaultAttributes + pieces > Limits::kPartAttributes ||
         kDefaultBytes + 5 * text.size() + 64 * pieces > Limits::kTagBytes;
}

std::string unshown_cells_message(std::string_view workbook, std::string_view sheet,
                                  const std::vector<core::ooxml::CellRef>& cells) {
  const std::string name(workbook), s(sheet);
  constexpr size_t kNamed = 10;
  std::vector<std::string> refs;
  // The first ten cell references are named and the rest only counted; "cell" or "cells" follows
  // the full count.
  for (size_t k = 0; k < cells.size() && k < kNamed; ++k) refs.push_back(core::ooxml::ref_text(cells[k]));
  const size_t more = cells.size() > kNamed ? cells.size() - kNamed : 0;
  const std::string others = std::to_string(more);
  return "「" + name + "」のシート「" + s + "」のセル " + tx::join(refs, "、") + (more ? " ほか" + others + "個" : "") +
         "は、表示形式を読めなかったため、表示どおりではなく値のまま書きました。表示どおりの文字にするには、そのセルを"
         "文"
         "字列として入力し直してください。 (" +
         name + ", sheet " + s + ": the number format of cell" + (cells.size() == 1 ? " " : "s ") +
         tx::join(refs, ", ") + (more ? " and " + others + " more" : "") +
         " could not be read, so the value was written as stored, not as the spreadsheet shows it; enter the text as "
         "text in the cell to keep it as shown.)";
}

std::string no_text_message(std::string_view document) {
  const std::string name(document);
  return "「" + name + "」には文章がありません。このファイルからはテキストを作りませんでした。 (" + name +
         " holds no text, so no text file was made from it.)";
}

TextFile document_text(std::string_view document, const core::word::Node& body) {
  TextFile file;
  // The body's lines are joined by "\n". A blank result raises ValueError, so no empty text file
  // is written.
  file.text = tx::join(core::word::body_lines(body), "\n");
  if (is_blank(file.text)) throw core::value_error(no_text_message(document));
  // Names the paragraphs whose shown text is missing from the joined text.
  file.unplaced =
      core::accounting::unplaced_message(document, core::accounting::Unit::Paragraph,
                                         core::accounting::missing_from(core::word::shown_texts(body), file.text));
  return file;
}

std::string rows_message(std::string_view workbook, const std::vector<RowProblem>& problems) {
  const std::string name(workbook);
  std::vector<std::string> ja, en;
  for (const RowProblem& p : problems) {
    ja.push_back(p.ja);
    en.push_back(p.en);
  }
  // The Japanese parts are joined with "。" and the English with "; ", in the order the problems
  // are held.
  return "「" + name + "」に、そのままでは使えない行がありました: " + tx::join(ja, "。") +
         "。その行を確かめてください。 (rows of " + name +
         " that could not be used as they are: " + tx::join(en, "; ") + ")";
}

// Turns sheet rows into a subtitle file. Unusable rows are skipped and added to problems, with
// their sheet rows added to left_out when given. The cues are then written, and the writer's
// repairs are added as problems too.
std::string subtitle_text(const std::vector<Row>& rows, Format format, std::vector<RowProblem>& problems,
                          std::vector<size_t>* left_out, std::string_view source) {
  std::vector<subs::OutCue> cues;
  std::vector<size_t> cue_rows;   // the sheet row of each cue
  std::string last_number = "0";  // the number a cue without its own follows
  // Only the problems added by this call are sorted at the end; those already in the list keep
  // their place.
  const size_t told_before = problems.size();
  for (const Row& r : rows) {
    // A title row is recognised only on sheet row 1.
    if (r.sheet_row == 1 && is_title_row(r, format)) continue;
    const bool no_number = is_blank(r.number_cell), no_start = is_blank(r.start), no_end = is_blank(r.end);
    std::string text = cue_text(r.text);
    const std::string where = "row " + std::to_string(r.sheet_row);
    const std::string where_ja = std::to_string(r.sheet_row) + "行目";
    // A wholly empty row is skipped silently, unless its text is a formula whose value the
    // workbook does not hold.
    if (no_number && no_start && no_end && text.empty()) {
      if (r.hidden == Row::Hidden::Formula)
        problems.push_back(
            {r.sheet_row,
             where_ja + "の文は数式で、その値がブックに保存されていないため、字幕に入れられませんでした" + kSaveOnce_ja,
             where +
                 " holds a formula as its text, whose value the workbook never stored, so it is "
                 "not in the subtitles" +
                 kSaveOnce_en});
      continue;
    }
    const std::string what = text.empty() ? "" : ", its text " + quoted(text) + " is left out";
    const std::string what_ja =
        text.empty() ? "ため、使っていません" : "ため、文" + quoted_ja(text) + "を字幕に入れていません";
    // `cause_ja` is a plain-form clause ("…がない"), followed by what became of the row.
    auto leave_out = [&](std::string cause_ja, std::string problem) {
      problems.push_back({r.sheet_row, cause_ja + what_ja, std::move(problem)});
      if (left_out) left_out->push_back(r.sheet_row);
    };
    if (no_start && no_end) {
      // For example, if cue row 5 holds "Hello" and row 6 holds only "world" (no number, no
      // times), the cue's text becomes "Hello\nworld". Text cannot be empty here, because a row
      // empty throughout was skipped above.
      if (no_number && !cues.empty()) {
        // Text a translator added on a row of its own belongs to the cue above.
        std::string& above = cues.back().text;
        if (!above.empty()) above += '\n';
        above += text;
      } else if (no_number) {
        leave_out(where_ja + "には時刻がなく、上に字幕もない",
                  where + " has text but no times and no cue above it" + what);
      } else {
        // A numbered row without times is never merged into the cue above.
        leave_out(where_ja + "（字幕" + quoted_ja(tx::strip(r.number_cell)) + "）には時刻がない",
                  where + " (cue " + quoted(tx::strip(r.number_cell)) + ") has no times" + what);
      }
      continue;
    }
    const std::optional<long long> start = cell_time(r.start, format), end = cell_time(r.end, format);
    if (!start || !end) {
      // When both times fail to read, only the start is named.
      const bool first = !start;
      const std::string& cell = first ? r.start : r.end;
      const char* name = first ? "start" : "end";
      const std::string name_ja = first ? "開始時刻" : "終了時刻";
      leave_out(
          is_blank(cell) ? where_ja + "には" + name_ja + "がない"
                         : where_ja + "の" + name_ja + quoted_ja(tx::strip(cell)) + "が読めない",
          where +
              (is_blank(cell) ? std::string(" has no ") + name + " time"
                              : std::string(" has no readable ") + name + " time (" + quoted(tx::strip(cell)) + ")") +
              what);
      continue;
    }
    subs::OutCue c;
    // A cue number is a whole number: a cell of none, or of a negative one, numbers the cue by place.
    if (!r.number.empty() && r.number[0] != '-') c.number = r.number;
    if (c.number.empty()) {
      c.number = increment(last_number);
      // A blank number cell is numbered quietly; only a cell holding something else is named.
      if (!no_number)
        problems.push_back({r.sheet_row,
                            where_ja + "の字幕番号" + quoted_ja(tx::strip(r.number_cell)) +
                                "は整数ではないため、字幕 " + c.number + " として書きました",
                            where + " holds no whole number as its cue number (" + quoted(tx::strip(r.number_cell)) +
                                "); it is written as cue " + c.number});
    }
    // A row with times is still written even when its text is empty. The reason given follows the
    // hidden mark, or blanks-only text. An empty cell with no mark is written without a message.
    if (text.empty()) {
      // A text cell that shows text, or blanks, but reads empty: the cue is
      // written empty and the row named.
      const char* written_ja = "ため、空の字幕として書きました";
      const char* written_en = "; the cue is written empty";
      if (r.hidden == Row::Hidden::Formula)
        problems.push_back({r.sheet_row,
                            where_ja + "の文は数式で、その値がブックに保存されていない" + written_ja + kSaveOnce_ja,
                            where + " holds a formula as its text, whose value the workbook never stored" + written_en +
                                kSaveOnce_en});
      else if (r.hidden == Row::Hidden::Merged)
        problems.push_back({r.sheet_row,
                            where_ja + "の文のセルは結合セル（" + r.merged +
                                "）の一部で、文はその先頭のセルの行の字幕に入る" + written_ja,
                            where + " has its text cell inside the merged cell " + r.merged +
                                ", whose text belongs to the cue of its first cell's row" + written_en});
      else if (!r.text.empty())
        problems.push_back({r.sheet_row, where_ja + "の文は空白だけの" + written_ja,
                            where + " holds only blanks as its text" + written_en});
    }
    // Only written cues advance the numbering, so rows left out do not use up numbers.
    last_number = c.number;
    c.start_ms = *start;
    c.end_ms = *end;
    c.text = std::move(text);
    cues.push_back(std::move(c));
    cue_rows.push_back(r.sheet_row);
  }

  subs::WriteRules rules;
  rules.format = format;
  rules.numbers = subs::Numbers::Kept;
  rules.ending = subs::Ending::BlankLine;
  rules.vtt_hours = subs::VttHours::Padded;
  rules.strip_lines = false;  // the text is stripped whole; its inner lines keep their blanks
  rules.source = std::string(source);
  subs::Written written = subs::write(std::move(cues), rules);
  // repair.cue indexes the cues in the order they were pushed, so cue_rows gives back each one's
  // sheet row.
  for (const subs::Repair& repair : written.repairs)
    problems.push_back(repair_problem(cue_rows[repair.cue], repair, format));
  // A stable sort by row keeps the problems of one row in the order they were found.
  std::stable_sort(problems.begin() + static_cast<std::ptrdiff_t>(told_before), problems.end(),
                   [](const RowProblem& a, const RowProblem& b) { return a.row < b.row; });
  return std::move(written.text);
}

// Returns the non-blank texts of rows that were neither left out nor the title row and that cannot
// be found in the written file.
std::vector<Unplaced> unwritten_texts(const std::vector<Row>& rows, Format format, const std::vector<size_t>& left_out,
                                      std::string_view written) {
  std::vector<Unplaced> pieces;
  for (const Row& r : rows) {
    if (r.sheet_row == 1 && is_title_row(r, format)) continue;
    if (std::find(left_out.begin(), left_out.end(), r.sheet_row) != left_out.end()) continue;
    if (is_blank(r.text)) continue;
    // VTT text is escaped line by line as the file holds it, so the search compares like with
    // like.
    if (format == Format::Vtt) {
      // The text as the file holds it: escaped line by line.
      const std::string text = tx::universal_newlines(r.text);
      std::vector<std::string> lines;
      for (std::string_view line : subs::split_lf(text)) lines.push_back(subs::vtt_escape(line));
      pieces.push_back({r.sheet_row, tx::join(lines, "\n")});
    } else {
      pieces.push_back({r.sheet_row, r.text});
    }
  }
  return core::accounting::missing_from(pieces, written);
}

namespace {

bool has_japanese(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const char32_t c = tx::next_cp(s, i);
    // The ranges cover hiragana, katakana, CJK ideographs (the unified block and Extension A) and
    // halfwidth katakana.
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xFF66 && c <= 0xFF9F))
      return true;
  }
  return false;
}

// Sorted row numbers as runs: "2〜101、105" and "2–101, 105", the first ten runs
// and how many rows more.
std::pair<std::string, std::string> row_runs(const std::vector<size_t>& rows) {
  std::vector<std::string> ja, en;
  size_t k = 0, shown = 0;
  for (; k < rows.size() && ja.size() < kListed; ++k) {
    size_t last = k;
    while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1) ++last;
    const std::string a = std::to_string(rows[k]), b = std::to_string(rows[last]);
    ja.push_back(last == k ? a : a + "〜" + b);
    en.push_back(last == k ? a : a + "–" + b);
    shown += last - k + 1;
    // k jumps to the end of the run, and the loop's ++k moves on to the next run.
    k = last;
  }
  std::string more_ja, more_en;
  if (shown < rows.size()) {
    more_ja = " ほか" + std::to_string(rows.size() - shown) + "行";
    more_en = " and " + std::to_string(rows.size() - shown) + " more";
  }
  return {tx::join(ja, "、") + more_ja, tx::join(en, ", ") + more_en};
}

// When the text column holds no Japanese but a column after it does (a
// translation left where a spreadsheet's translate formula put it): the
// message that names that column and its rows. Empty otherwise.
std::string translation_elsewhere(std::string_view workbook, const SheetCells& sheet, const std::vector<Row>& rows,
                                  bool titled) {
  // Any Japanese in a non-title text cell means the text column is in use, so there is nothing to
  // report.
  for (const Row& r : rows)
    if (!(titled && r.sheet_row == 1) && has_japanese(r.text)) return {};
  size_t width = 0;
  for (const auto& row : sheet.rows) width = std::max(width, row.size());
  // Only the first column from 5 on that holds Japanese is named.
  for (size_t col = 4; col < width; ++col) {
    std::vector<size_t> found;
    for (size_t k = 0; k < sheet.rows.size(); ++k) {
      // sheet.numbers gives each row's sheet row number. Where that list runs short, k+1 is used.
      const size_t row = k < sheet.numbers.size() ? sheet.numbers[k] : k + 1;
      if (titled && row == 1) continue;
      if (col < sheet.rows[k].size() && has_japanese(sheet.rows[k][col])) found.push_back(row);
    }
    if (found.empty()) continue;
    std::string title;
    if (titled && !sheet.rows.empty() && col < sheet.rows[0].size())
      title = std::string(tx::strip(remove_zero_width(sheet.rows[0][col])));
    const std::string n(workbook), number = std::to_string(col + 1);
    const auto [ja, en] = row_runs(found);
    return "「" + n + "」の4列目（字幕の文の列）には日本語がなく、" + number + "列目" +
           (title.empty() ? "" : "「" + title + "」") + "の " + ja +
           "行目に日本語があります。字幕は4列目から作るため、このファイルからは字幕を作りませんでした。日本語訳を4列目"
           "に入れて"
           "から、もう一度変換してください。 (" +
           n + ": column 4, the text column, holds no Japanese, while column " + number +
           (title.empty() ? "" : " (\"" + title + "\")") + " does, in rows " + en +
           ". The subtitles are made from column 4, so none were made from this file: put the translation in column 4 "
           "and convert it again.)";
  }
  return {};
}

}  // namespace

// The checks run in order, and any one may refuse the file: a translation in the wrong column,
// then no usable cue, then a file that fails the subtitle check. Row problems, unused texts and
// unwritten texts become warnings only after all of them pass.
BackFile back_file(std::string_view workbook, const std::vector<SheetCells>& sheets, size_t chosen,
                   const std::vector<Row>& rows, Format format) {
  const std::string name(workbook);
  // titled requires the first row read to be sheet row 1 and to look like a title row.
  const bool titled = !rows.empty() && rows.front().sheet_row == 1 && is_title_row(rows.front(), format);
  const std::string elsewhere = translation_elsewhere(name, sheets[chosen], rows, titled);
  if (!elsewhere.empty()) throw core::value_error(elsewhere);
  std::vector<RowProblem> problems;
  std::vector<size_t> left_out;
  BackFile out;
  // left_out gathers the rows skipped here, which unwritten_texts later excludes.
  out.text = subtitle_text(rows, format, problems, &left_out, name);
  // A sheet of which no cue could be used gives no file.
  if (out.text.empty() || out.text == "WEBVTT\n\n") throw core::value_error(rows_message(name, problems));
  // Nor does one whose file a player would not read as written.
  const std::vector<subs::Fault> faults = subs::check(out.text, format);
  if (!faults.empty()) {
    std::string message = subs::unchecked_message(name, faults);
    if (!problems.empty()) message += " " + rows_message(name, problems);
    throw core::value_error(message);
  }
  if (!problems.empty()) out.warnings.push_back(rows_message(name, problems));
  const std::string unread = unread_message(name, sheets, chosen, titled);
  if (!unread.empty()) out.warnings.push_back(unread);
  const std::string unwritten = core::accounting::unplaced_message(name, core::accounting::Unit::Row,
                                                                   unwritten_texts(rows, format, left_out, out.text));
  if (!unwritten.empty()) out.warnings.push_back(unwritten);
  return out;
}

}  // namespace office
