// The office conversion's cue reader and the subtitle text it writes back from
// workbook rows. Every input is read as both kinds.
//
// Checks: numbers are ASCII without leading zeros; times are whole clock texts
// of the kind; a cue's text is one line whose words are words of the file, in
// file order; writing the cues as rows and reading the written file gives the
// same cues (texts stripped, times in ASCII digits), with no row left out; the WebVTT head cut leaves a tail of the
// cleaned text.
//
// The same text also stands for a translated workbook (lines are rows, tabs
// part cells, a line "=== name" starts a sheet) and for a Word document's
// body (lines are paragraphs; "+" and "-" open an inserted or a deleted
// paragraph, "~" one whose mark was deleted, "|" a table row of cells parted
// by "|", "[" a content control, "#" a text box after the paragraph; within a
// line "{...}" is an insertion and "<...>" a deletion). Checks: every text of
// the subtitle sheet's fourth column stands in the written file or its row
// is told; other sheets and columns with text are named; a workbook without
// a row of readable times is found to have none; the document's lines hold
// every text it shows outside its deletions (the account never fires).
#include <algorithm>

#include "core/accounting.hpp"
#include "core/errors.hpp"
#include "core/subtitle_lines.hpp"
#include "core/word_text.hpp"
#include "fuzz_common.hpp"
#include "office/office_core.hpp"

namespace {

namespace tx = core::text;

bool whole_clock(std::string_view t, char sep) {
  size_t pos = 0;
  return core::subs::take_time_any_hours(t, pos, sep) && pos == t.size();
}

std::string show_cue(const office::Cue& c) {
  return "[" + c.id + " " + fuzz::show(c.start) + " " + fuzz::show(c.end) + " " + fuzz::show(c.text) + "]";
}

void check(std::string_view text, office::Kind kind) {
  const char sep = kind == office::Kind::Srt ? ',' : '.';
  std::string ctx = std::string(kind == office::Kind::Srt ? "SRT " : "WebVTT ") + fuzz::show(text) + ": ";
  std::vector<office::Cue> cues = office::parse_cues(text, kind);

  std::vector<std::string> file_words = fuzz::words(tx::universal_newlines(tx::drop_bom(text)));
  std::vector<std::string> cue_words;
  bool writable = true;  // no cue text that would read as a timing line once written alone on its line
  std::vector<office::Row> rows;
  for (const office::Cue& c : cues) {
    FUZZ_CHECK(fuzz::canonical_number(c.id), ctx + show_cue(c));
    FUZZ_CHECK(whole_clock(c.start, sep) && whole_clock(c.end, sep), ctx + "times " + show_cue(c));
    FUZZ_CHECK(c.text.find('\n') == std::string::npos, ctx + show_cue(c));
    fuzz::append_words(cue_words, c.text);
    if (core::subs::looks_like_timing(tx::strip(c.text))) writable = false;
    office::Row r;
    r.number_cell = r.number = c.id;
    r.start = c.start;
    r.end = c.end;
    r.text = c.text;
    rows.push_back(std::move(r));
  }
  FUZZ_CHECK(fuzz::is_subsequence(cue_words, file_words), ctx + "cue words not in the file in order");

  if (!writable) return;
  std::vector<office::RowProblem> problems;
  std::string written = office::subtitle_text(rows, kind, problems);
  std::vector<office::Cue> again = office::parse_cues(written, kind);
  std::string round = ctx + "written " + fuzz::show(written);
  FUZZ_CHECK(problems.empty(), round + " with problems " + fuzz::show(office::rows_message("", problems)));
  FUZZ_CHECK(again.size() == cues.size(), round);
  for (size_t k = 0; k < cues.size(); ++k) {
    const office::Cue &a = cues[k], &b = again[k];
    // (times are written in ASCII digits)
    FUZZ_CHECK(a.id == b.id && core::subs::ascii_time(a.start) == b.start && core::subs::ascii_time(a.end) == b.end &&
                   tx::strip(a.text) == b.text,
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

void check_workbook(std::string_view text, office::Kind kind) {
  const std::string ctx = std::string(kind == office::Kind::Srt ? "SRT " : "WebVTT ") + "workbook " + fuzz::show(text);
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
  FUZZ_CHECK(written != (kind == office::Kind::Vtt ? "WEBVTT\n\n" : ""), ctx + ": no cue from the chosen sheet");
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
    check(text, office::Kind::Srt);
    check(text, office::Kind::Vtt);
    check_head_cut(text);
    check_workbook(text, office::Kind::Srt);
    check_workbook(text, office::Kind::Vtt);
    check_document(text);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the cue reader and writer take any text", e.what());
  }
  return 0;
}
