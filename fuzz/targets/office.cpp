// The office conversion's cue reader and the subtitle text it writes back from
// workbook rows. Every input is read as both formats.
//
// Checks: numbers are ASCII without leading zeros; times are clock texts of
// the format that read as times; a cue's text is one line whose words are
// words of the file, in file order; writing the cues as rows gives a file
// that passes the writers' check, and reading it gives the same cues (texts
// stripped and, in WebVTT, escaped; times to the millisecond), with no row
// left out, wherever every cue has a length and no text that reads as a
// timing line; the WebVTT head cut leaves a tail of the cleaned text.
//
// The same text also stands for a translated workbook (lines are rows, tabs
// part cells, a line "=== name" starts a sheet) and for a Word document's
// body (lines are paragraphs; "+" and "-" open an inserted or a deleted
// paragraph, "~" one whose mark was deleted, "|" a table row of cells parted
// by "|", "[" a content control, "#" a text box after the paragraph; within a
// line "{...}" is an insertion and "<...>" a deletion). Checks: every text of
// the subtitle sheet's fourth column stands in the written file or its row
// is told; other sheets and columns with text are named; a workbook without
// a row of readable times is found to have none; the written file fails the
// writers' check only where a text reads as a timing line, which is told;
// the document's lines hold every text it shows outside its deletions (the
// account never fires).
#include <algorithm>

#include "core/accounting.hpp"
#include "core/errors.hpp"
#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/subtitle_write.hpp"
#include "core/word_text.hpp"
#include "fuzz_common.hpp"
#include "office/office_core.hpp"

namespace {

namespace tx = core::text;
namespace subs = core::subs;
using office::Format;

std::optional<long long> clock_ms(std::string_view t, Format format) {
  return subs::read_clock(t, format, subs::Tolerance::Upload).ms;
}

std::string show_cue(const office::Cue& c) {
  return "[" + c.id + " " + fuzz::show(c.start) + " " + fuzz::show(c.end) + " " + fuzz::show(c.text) + "]";
}

// The text with its zero-width characters as blanks: the reader takes them
// for blanks around a time, so a word may begin right after one.
std::string zero_width_as_blanks(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const size_t at = i;
    const char32_t c = tx::next_cp(s, i);
    if ((c >= 0x200B && c <= 0x200D) || c == 0xFEFF)
      out.push_back(' ');
    else
      out.append(s.substr(at, i - at));
  }
  return out;
}

bool reads_as_timing(std::string_view line, Format format) {
  return subs::read_timing(line, format, subs::Tolerance::Upload).shaped ||
         subs::read_timing(line, format, subs::Tolerance::Paste).shaped;
}

void check_cues(std::string_view text, Format format) {
  const char sep = format == Format::Srt ? ',' : '.';
  std::string ctx = std::string(format == Format::Srt ? "SRT " : "WebVTT ") + fuzz::show(text) + ": ";
  std::vector<office::Cue> cues = office::parse_cues(text, format);

  std::vector<std::string> file_words = fuzz::words(zero_width_as_blanks(tx::universal_newlines(tx::drop_bom(text))));
  std::vector<std::string> cue_words;
  bool plain = true;  // every cue has a length and no text that reads as a timing line
  std::vector<office::Row> rows;
  for (const office::Cue& c : cues) {
    FUZZ_CHECK(fuzz::canonical_number(c.id), ctx + show_cue(c));
    const auto start = clock_ms(c.start, format), end = clock_ms(c.end, format);
    FUZZ_CHECK(start && end && c.start[c.start.size() - 4] == sep && c.end[c.end.size() - 4] == sep,
               ctx + "times " + show_cue(c));
    FUZZ_CHECK(c.text.find('\n') == std::string::npos, ctx + show_cue(c));
    fuzz::append_words(cue_words, zero_width_as_blanks(c.text));
    if (*end <= *start || reads_as_timing(c.text, format)) plain = false;
    office::Row r;
    r.number_cell = r.number = c.id;
    r.start = c.start;
    r.end = c.end;
    r.text = c.text;
    r.sheet_row = rows.size() + 1;
    rows.push_back(std::move(r));
  }
  FUZZ_CHECK(fuzz::is_subsequence(cue_words, file_words), ctx + "cue words not in the file in order");

  if (!plain) return;
  std::vector<office::RowProblem> problems;
  std::string written = office::subtitle_text(rows, format, problems);
  std::string round = ctx + "written " + fuzz::show(written);
  FUZZ_CHECK(problems.empty(), round + " with problems " + fuzz::show(office::rows_message("", problems)));
  const std::vector<subs::Fault> faults = subs::check(written, format);
  FUZZ_CHECK(faults.empty(), round + " fails the check: " + fuzz::show(subs::unchecked_message("", faults)));
  std::vector<office::Cue> again = office::parse_cues(written, format);
  FUZZ_CHECK(again.size() == cues.size(), round);
  for (size_t k = 0; k < cues.size(); ++k) {
    const office::Cue &a = cues[k], &b = again[k];
    std::string text(tx::strip(a.text));
    if (subs::blank_line(text)) text.clear();
    if (format == Format::Vtt) text = subs::vtt_escape(text);
    FUZZ_CHECK(a.id == b.id && clock_ms(a.start, format) == clock_ms(b.start, format) &&
                   clock_ms(a.end, format) == clock_ms(b.end, format) && text == b.text,
               round + "\n" + show_cue(a) + " read back as " + show_cue(b));
  }
}

void check_head_cut(std::string_view text) {
  std::string cleaned = tx::universal_newlines(office::remove_zero_width(text));
  std::string cut = office::webvtt_remover_nr(text);
  FUZZ_CHECK(tx::endswith(cleaned, cut), fuzz::show(text) + " cut to " + fuzz::show(cut));
  if (cut.size() < cleaned.size()) FUZZ_CHECK(core::subs::starts_with_digit(cut), fuzz::show(cut));
}

// ------------------------------------------------------------ workbooks

std::vector<office::SheetCells> sheets_of(std::string_view text) {
  std::vector<office::SheetCells> sheets(1, office::SheetCells{"Sheet1", {}});
  const std::string lf = tx::universal_newlines(text);
  for (std::string_view line : core::subs::split_lf(lf)) {
    if (tx::startswith(line, "=== ")) {
      sheets.push_back({std::string(line.substr(4)), {}});
      continue;
    }
    // (as the reader cleans cells)
    sheets.back().rows.push_back(tx::split(office::remove_zero_width(line), "\t"));
  }
  return sheets;
}

void check_workbook(std::string_view text, Format kind) {
  const std::string ctx = std::string(kind == Format::Srt ? "SRT " : "WebVTT ") + "workbook " + fuzz::show(text);
  const std::vector<office::SheetCells> sheets = sheets_of(text);
  const std::optional<size_t> chosen = office::subtitle_sheet(sheets, kind);
  if (!chosen) {
    for (const auto& sheet : sheets)
      for (const auto& row : sheet.rows)
        FUZZ_CHECK(row.size() < 3 || !office::readable_time(row[1], kind) || !office::readable_time(row[2], kind),
                   ctx + ": a row with readable times was passed over");
    return;
  }
  const office::SheetCells& sheet = sheets[*chosen];
  std::vector<office::Row> rows;
  for (const auto& cells : sheet.rows) {
    office::Row r;
    auto cell = [&cells](size_t k) { return k < cells.size() ? cells[k] : std::string(); };
    r.number_cell = cell(0);
    std::string_view digits = tx::strip(r.number_cell);
    if (core::subs::digits_only(digits)) r.number = core::subs::ascii_number(digits);
    r.start = cell(1);
    r.end = cell(2);
    r.text = cell(3);
    r.sheet_row = rows.size() + 1;
    rows.push_back(std::move(r));
  }
  std::vector<office::RowProblem> problems;
  std::vector<size_t> left_out;
  const std::string written = office::subtitle_text(rows, kind, problems, &left_out);
  FUZZ_CHECK(written != (kind == Format::Vtt ? "WEBVTT\n\n" : ""), ctx + ": no cue from the chosen sheet");
  const std::vector<subs::Fault> faults = subs::check(written, kind);
  FUZZ_CHECK(faults.empty() ||
                 std::any_of(problems.begin(), problems.end(),
                             [](const office::RowProblem& p) { return tx::contains(p.en, "reads as a timing line"); }),
             ctx + ": the written file fails the check untold: " + fuzz::show(subs::unchecked_message("", faults)));
  const auto unwritten = office::unwritten_texts(rows, kind, left_out, written);
  FUZZ_CHECK(unwritten.empty(), ctx + ": row " + std::to_string(unwritten.empty() ? 0 : unwritten[0].position) +
                                    " is neither written nor told, in " + fuzz::show(written));
  for (size_t row : left_out) {
    const std::string where = "row " + std::to_string(row) + " ";
    FUZZ_CHECK(std::any_of(problems.begin(), problems.end(),
                           [&](const office::RowProblem& p) {
                             return p.row == row && tx::startswith(p.en, where) &&
                                    tx::startswith(p.ja, std::to_string(row) + "行目");
                           }),
               ctx + ": " + where + "left out without a word");
  }

  // Other sheets, and columns after the fourth, that hold text are named.
  const bool titled = !rows.empty() && office::is_title_row(rows.front(), kind);
  const std::string unread = office::unread_message("w.xlsx", sheets, *chosen, titled);
  for (size_t k = 0; k < sheets.size(); ++k) {
    const bool subtitles = k == *chosen;
    bool text_in = false;
    for (size_t r = subtitles && titled ? 1 : 0; r < sheets[k].rows.size(); ++r)
      for (size_t c = subtitles ? 4 : 0; c < sheets[k].rows[r].size(); ++c)
        text_in = text_in || !core::subs::is_blank(sheets[k].rows[r][c]);
    if (!text_in) continue;
    const std::string named = subtitles ? "列目" : "シート「" + sheets[k].name + "」";
    FUZZ_CHECK(tx::contains(unread, named), ctx + ": " + named + " not named in " + fuzz::show(unread));
  }
}

// ------------------------------------------------------------ Word documents

using core::word::Node;

Node element(std::string tag, std::vector<Node> children = {}) {
  return Node{std::move(tag), "", "", std::move(children)};
}

// A line's runs: plain text, "{...}" as an insertion, "<...>" as a deletion.
std::vector<Node> runs_of(std::string_view line) {
  std::vector<Node> runs;
  size_t i = 0;
  while (i < line.size()) {
    const char open = line[i];
    const char close = open == '{' ? '}' : open == '<' ? '>' : 0;
    const size_t end = close ? line.find(close, i + 1) : std::string_view::npos;
    if (end != std::string_view::npos) {
      std::string piece(line.substr(i + 1, end - i - 1));
      i = end + 1;
      if (close == '}') {
        runs.push_back(element("w:ins", {element("w:r", {Node{"w:t", std::move(piece), "", {}}})}));
      } else {
        runs.push_back(element("w:del", {element("w:r", {Node{"w:delText", std::move(piece), "", {}}})}));
      }
      continue;
    }
    size_t next = line.find_first_of("{<", i + 1);
    if (next == std::string_view::npos) next = line.size();
    runs.push_back(element("w:r", {Node{"w:t", std::string(line.substr(i, next - i)), "", {}}}));
    i = next;
  }
  return runs;
}

Node paragraph(std::string_view line, const char* mark = nullptr) {
  Node p = element("w:p", runs_of(line));
  if (mark) p.children.insert(p.children.begin(), element("w:pPr", {element("w:rPr", {element(mark)})}));
  return p;
}

Node document_body(std::string_view text) {
  Node body = element("w:body");
  const std::string lf = tx::universal_newlines(text);
  for (std::string_view line : core::subs::split_lf(lf)) {
    const char first = line.empty() ? 0 : line[0];
    const std::string_view rest = line.empty() ? line : line.substr(1);
    if (first == '+') {
      body.children.push_back(paragraph(rest, "w:ins"));
    } else if (first == '-') {
      // A deleted paragraph: its text inside the deletion, its mark deleted.
      Node p = paragraph("", "w:del");
      p.children.push_back(element("w:del", {element("w:r", {Node{"w:delText", std::string(rest), "", {}}})}));
      body.children.push_back(std::move(p));
    } else if (first == '~') {
      body.children.push_back(paragraph(rest, "w:del"));  // the mark alone deleted: it joins the next
    } else if (first == '|') {
      Node row = element("w:tr");
      for (const std::string& cell : tx::split(rest, "|")) row.children.push_back(element("w:tc", {paragraph(cell)}));
      if (!body.children.empty() && body.children.back().tag == "w:tbl")
        body.children.back().children.push_back(std::move(row));
      else
        body.children.push_back(element("w:tbl", {std::move(row)}));
    } else if (first == '[') {
      body.children.push_back(element("w:sdt", {element("w:sdtContent", {paragraph(rest)})}));
    } else if (first == '#' && !body.children.empty() && body.children.back().tag == "w:p") {
      body.children.back().children.push_back(element("w:r", {element("w:txbxContent", {paragraph(rest)})}));
    } else {
      body.children.push_back(paragraph(line));
    }
  }
  return body;
}

void check_document(std::string_view text) {
  const Node body = document_body(text);
  const std::string written = tx::join(core::word::body_lines(body), "\n");
  const std::string ctx = "document " + fuzz::show(text) + " read as " + fuzz::show(written);
  const auto shown = core::word::shown_texts(body);
  const auto missing = core::accounting::missing_from(shown, written);
  FUZZ_CHECK(missing.empty(), ctx + ": lost " + fuzz::show(missing.empty() ? "" : missing[0].text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  if (!fuzz::valid_utf8(text)) return 0;  // the module reads files as UTF-8 text
  try {
    check_cues(text, Format::Srt);
    check_cues(text, Format::Vtt);
    check_head_cut(text);
    check_workbook(text, Format::Srt);
    check_workbook(text, Format::Vtt);
    check_document(text);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the cue reader and writer take any text", e.what());
  }
  return 0;
}
