#include "office/office_core.hpp"

#include <algorithm>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/regex.hpp"
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"

namespace office {

namespace {

namespace tx = core::text;
using core::subs::ascii_number;
using core::subs::digits_only;
using core::subs::increment;
using core::subs::is_blank;
using core::subs::is_blank_or_tab;
using core::subs::is_block_keyword;
using core::subs::looks_like_timing;
using core::subs::skip_blanks;
using core::subs::split_lf;
using core::subs::take_time_any_hours;

// A timing line this reader takes: start "-->" end, then nothing or settings
// after a blank or tab. Hours of one digit or more, blanks around the arrow
// optional.
bool match_timing(std::string_view line, char sep, std::string_view& start, std::string_view& end) {
  size_t pos = 0;
  if (!take_time_any_hours(line, pos, sep)) return false;
  start = line.substr(0, pos);
  skip_blanks(line, pos);
  if (line.substr(pos, 3) != "-->") return false;
  pos += 3;
  skip_blanks(line, pos);
  size_t end_begin = pos;
  if (!take_time_any_hours(line, pos, sep)) return false;
  end = line.substr(end_begin, pos - end_begin);
  return pos == line.size() || is_blank_or_tab(line[pos]);
}

}  // namespace

std::vector<Cue> parse_cues(std::string_view input, Kind kind) {
  const std::string text = tx::universal_newlines(tx::drop_bom(input));
  const std::vector<std::string_view> L = split_lf(text);
  const size_t n = L.size();
  const bool vtt = kind == Kind::Vtt;
  const char sep = vtt ? '.' : ',';

  // WebVTT lines that belong to no cue: the header block and NOTE, STYLE and
  // REGION blocks, each up to the blank line that ends it.
  std::vector<char> aside(n, 0);
  if (vtt) {
    for (size_t k = 0; k < n; ++k) {
      bool opens = k == 0 ? (tx::startswith(L[0], "WEBVTT") || is_block_keyword(L[0]))
                          : (is_blank(L[k - 1]) && is_block_keyword(L[k]));
      if (!opens) continue;
      // The block ends at a blank line, or right before a cue that follows it
      // without one (a timing line, or a cue number directly above one).
      for (; k < n && !is_blank(L[k]); ++k) {
        if (k > 0 && (looks_like_timing(L[k]) || (digits_only(L[k]) && k + 1 < n && looks_like_timing(L[k + 1]))))
          break;
        aside[k] = 1;
      }
    }
  }

  // Where each cue begins (its identifier line, else its timing line): the
  // places, besides blank lines, where the text of the cue before ends.
  std::vector<char> timing(n, 0), numbered(n, 0), starts(n, 0);
  for (size_t k = 0; k < n; ++k) {
    if (aside[k] || !looks_like_timing(L[k])) continue;
    timing[k] = 1;
    size_t first = k;
    if (k > 0 && !aside[k - 1] && !timing[k - 1] && digits_only(L[k - 1])) {
      first = k - 1;
      numbered[k] = 1;
    } else if (vtt && k > 0 && !aside[k - 1] && !timing[k - 1] && !is_blank(L[k - 1]) &&
               (k == 1 || is_blank(L[k - 2]) || aside[k - 2])) {
      first = k - 1;  // a WebVTT identifier that is not a number
    }
    starts[first] = 1;
  }

  std::vector<Cue> cues;
  std::string last_id = "0";
  for (size_t k = 0; k < n; ++k) {
    if (!timing[k]) continue;
    std::string_view start, end;
    if (!match_timing(L[k], sep, start, end)) continue;
    // The text runs on to where the next cue or WebVTT block begins, so a
    // blank line inside it keeps the lines after it; blank lines themselves
    // are no text.
    Cue cue;
    bool first_line = true;
    for (size_t j = k + 1; j < n && !starts[j] && !timing[j] && !aside[j]; ++j) {
      if (is_blank(L[j])) continue;
      if (!first_line) cue.text += ' ';
      cue.text.append(L[j]);
      first_line = false;
    }
    cue.id = numbered[k] ? ascii_number(L[k - 1]) : increment(last_id);
    last_id = cue.id;
    cue.start = std::string(start);
    cue.end = std::string(end);
    cues.push_back(std::move(cue));
  }
  return cues;
}

std::string webvtt_remover_nr(std::string_view sentence) {
  std::string cleaned = tx::universal_newlines(remove_zero_width(sentence));
  using core::regex::cached;
  using core::regex::DOTALL;
  const auto& one = cached(R"((\d+)(\d{1}:\d{2}:\d{2}\.\d{3}-->\d{1}:\d{2}:\d{2}\.\d{3}))", DOTALL);
  const auto& two = cached(R"((\d+)(\d{2}:\d{2}:\d{2}\.\d{3}-->\d{2}:\d{2}:\d{2}\.\d{3}))", DOTALL);
  // The earliest glued cue of either hour width: a cue is never cut away
  // because a later one has hours of another width.
  size_t cut = std::string::npos;
  for (const auto* re : {&one, &two})
    if (auto m = re->search(cleaned)) cut = std::min(cut, m->start(1));
  if (cut == std::string::npos) return cleaned;
  return cleaned.substr(cut);
}

std::optional<ForwardName> forward_name(std::string_view filename) {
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

std::string unique_name(const std::string& stem, const std::string& suffix, const std::set<std::string>& used) {
  std::string name = stem + suffix;
  for (int n = 2; used.count(name); ++n) name = stem + "_" + std::to_string(n) + suffix;
  return name;
}

namespace {

// A time cell as the file writes it, or nothing when it holds no time: typed
// marks made ASCII (ascii_time), then hours, minutes, seconds and
// milliseconds, each mark between them ":", "." or ",", written
// hours:mm:ss<sep>mmm with the file's separator ("," SRT, "." WebVTT). The
// hours keep their digits; WebVTT also takes mm:ss.mmm without hours.
std::optional<std::string> time_text(std::string_view cell, Kind kind) {
  const std::string t = core::subs::ascii_time(cell);
  std::vector<std::string_view> fields;
  size_t from = 0;
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] >= '0' && t[i] <= '9') continue;
    if (i < t.size() && t[i] != ':' && t[i] != '.' && t[i] != ',') return std::nullopt;
    if (i == from) return std::nullopt;  // a mark without digits before it
    fields.push_back(std::string_view(t).substr(from, i - from));
    from = i + 1;
  }
  const bool with_hours = fields.size() == 4;
  if (!with_hours && !(kind == Kind::Vtt && fields.size() == 3)) return std::nullopt;
  const size_t m = with_hours ? 1 : 0;
  if (fields[m].size() != 2 || fields[m + 1].size() != 2 || fields[m + 2].size() != 3) return std::nullopt;
  std::string out = with_hours ? std::string(fields[0]) + ":" : "";
  out += std::string(fields[m]) + ":" + std::string(fields[m + 1]) + (kind == Kind::Srt ? "," : ".") +
         std::string(fields[m + 2]);
  return out;
}

// The cue text as lines of its block: stripped, line ends made "\n", and no
// empty line inside (an empty line would end the block there).
std::string cue_text(std::string_view cell) {
  std::string text = tx::universal_newlines(tx::strip(cell));
  std::string out;
  out.reserve(text.size());
  for (std::string_view line : split_lf(text)) {
    if (is_blank(line)) continue;
    if (!out.empty()) out += '\n';
    out.append(line);
  }
  return out;
}

struct Block {
  std::string number, start, end, text;
};

// What a row of a formula without its value asks of the user.
const std::string kSaveOnce_ja = "（表計算ソフトでブックを一度保存すると、数式の値がブックに保存されます）";
const std::string kSaveOnce_en = " (save the workbook once in a spreadsheet program to store its formulas' values)";

std::string quoted(std::string_view s) { return "\"" + tx::replace(s, "\n", " / ") + "\""; }
std::string quoted_ja(std::string_view s) { return "「" + tx::replace(s, "\n", " / ") + "」"; }

}  // namespace

void mark_hidden_texts(std::vector<Row>& rows, const core::ooxml::SheetFacts& facts) {
  constexpr size_t kTextColumn = 4;
  auto row_at = [&rows](size_t sheet_row) -> Row* {
    return sheet_row >= 1 && sheet_row <= rows.size() && rows[sheet_row - 1].sheet_row == sheet_row
               ? &rows[sheet_row - 1]
               : nullptr;
  };
  for (const core::ooxml::CellRef& c : facts.formulas_uncomputed)
    if (Row* r = c.column == kTextColumn ? row_at(c.row) : nullptr) r->hidden = Row::Hidden::Formula;
  // The ranges across the text column, by their first row; one sweep down
  // the rows keeps the range reaching furthest down among those begun.
  std::vector<const core::ooxml::CellRange*> spans;
  for (const core::ooxml::CellRange& range : facts.merged)
    if (range.first.column <= kTextColumn && kTextColumn <= range.last.column) spans.push_back(&range);
  std::sort(spans.begin(), spans.end(), [](auto* a, auto* b) { return a->first.row < b->first.row; });
  size_t next = 0;
  const core::ooxml::CellRange* reach = nullptr;
  for (Row& r : rows) {
    bool own = false;  // the row's text cell is the first cell of a range: its text is there
    for (; next < spans.size() && spans[next]->first.row <= r.sheet_row; ++next) {
      own = own || (spans[next]->first.row == r.sheet_row && spans[next]->first.column == kTextColumn);
      if (!reach || spans[next]->last.row > reach->last.row) reach = spans[next];
    }
    if (own || !reach || reach->last.row < r.sheet_row || r.hidden != Row::Hidden::None) continue;
    if (reach->first.row == r.sheet_row && reach->first.column == kTextColumn) continue;
    r.hidden = Row::Hidden::Merged;
    r.merged = core::ooxml::range_text(*reach);
  }
}

bool readable_time(std::string_view cell, Kind kind) { return time_text(remove_zero_width(cell), kind).has_value(); }

bool is_title_row(const Row& first, Kind kind) {
  auto title = [kind](std::string_view cell) {
    return !is_blank(remove_zero_width(cell)) && !readable_time(cell, kind);
  };
  return first.number.empty() && title(first.start) && title(first.end);
}

std::optional<size_t> subtitle_sheet(const std::vector<SheetCells>& sheets, Kind kind) {
  auto has_times = [kind](const SheetCells& sheet) {
    for (const auto& row : sheet.rows)
      if (row.size() >= 3 && readable_time(row[1], kind) && readable_time(row[2], kind)) return true;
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

std::string unread_message(std::string_view workbook, const std::vector<SheetCells>& sheets, size_t chosen,
                           bool titled) {
  std::vector<std::string> ja, en;
  bool japanese_column = false;
  const SheetCells& sheet = sheets[chosen];
  size_t width = 0;
  for (const auto& row : sheet.rows) width = std::max(width, row.size());
  for (size_t col = 4; col < width; ++col) {
    size_t n = 0;
    for (size_t r = titled ? 1 : 0; r < sheet.rows.size(); ++r)
      if (col < sheet.rows[r].size() && has_text(sheet.rows[r][col])) ++n;
    if (!n) continue;
    std::string title;
    if (titled && col < sheet.rows[0].size()) title = std::string(tx::strip(remove_zero_width(sheet.rows[0][col])));
    const std::string number = std::to_string(col + 1);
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
    ja.push_back("シート「" + sheets[k].name + "」の" + std::to_string(n) + "件");
    en.push_back(texts_en(n) + " on sheet \"" + sheets[k].name + "\"");
  }
  if (ja.empty()) return {};
  std::string message = "「" + std::string(workbook) + "」の" + tx::join(ja, "、") +
                        "は字幕に使っていません。字幕はシート「" + sheet.name + "」の4列目から作りました。";
  if (japanese_column) message += "日本語訳を字幕にするには、4列目に日本語訳を入れてから変換してください。";
  message += " (" + std::string(workbook) + ": " + tx::join(en, ", ") +
             " were not used for the subtitles; they were made from column 4 of sheet \"" + sheet.name + "\".";
  if (japanese_column)
    message += " To make subtitles of the Japanese translation, put it in column 4 and convert again.";
  return message + ")";
}

std::string no_subtitle_sheet_message(std::string_view workbook) {
  const std::string name(workbook);
  return "「" + name +
         "」には、開始と終了の時刻が読める行のあるシートがありません。このファイルからは字幕を作りませんでした。"
         "2列目と3列目に時刻（00:00:01,000 のような形）のある字幕のシートか確かめてください。 (No sheet of " +
         name +
         " has a row whose start and end times can be read, so no subtitles were made from it. Check that it holds "
         "the subtitle sheet, with times such as 00:00:01,000 in columns 2 and 3.)";
}

std::string no_text_message(std::string_view document) {
  const std::string name(document);
  return "「" + name + "」には文章がありません。このファイルからはテキストを作りませんでした。 (" + name +
         " holds no text, so no text file was made from it.)";
}

std::string rows_message(std::string_view workbook, const std::vector<RowProblem>& problems) {
  const std::string name(workbook);
  std::vector<std::string> ja, en;
  for (const RowProblem& p : problems) {
    ja.push_back(p.ja);
    en.push_back(p.en);
  }
  return "「" + name + "」に、そのままでは使えない行がありました: " + tx::join(ja, "。") +
         "。その行を確かめてください。 (rows of " + name +
         " that could not be used as they are: " + tx::join(en, "; ") + ")";
}

std::string subtitle_text(const std::vector<Row>& rows, Kind kind, std::vector<RowProblem>& problems,
                          std::vector<size_t>* left_out) {
  std::vector<Block> blocks;
  std::string last_number = "0";  // the number a cue without its own follows
  for (const Row& r : rows) {
    if (r.sheet_row == 1 && is_title_row(r, kind)) continue;
    const bool no_number = is_blank(r.number_cell), no_start = is_blank(r.start), no_end = is_blank(r.end);
    std::string text = cue_text(r.text);
    const std::string where = "row " + std::to_string(r.sheet_row);
    const std::string where_ja = std::to_string(r.sheet_row) + "行目";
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
      if (no_number && !blocks.empty()) {
        // Text a translator added on a row of its own belongs to the cue above.
        std::string& above = blocks.back().text;
        if (!above.empty()) above += '\n';
        above += text;
      } else if (no_number) {
        leave_out(where_ja + "には時刻がなく、上に字幕もない",
                  where + " has text but no times and no cue above it" + what);
      } else {
        leave_out(where_ja + "（字幕" + quoted_ja(tx::strip(r.number_cell)) + "）には時刻がない",
                  where + " (cue " + quoted(tx::strip(r.number_cell)) + ") has no times" + what);
      }
      continue;
    }
    std::optional<std::string> start = time_text(r.start, kind), end = time_text(r.end, kind);
    if (!start || !end) {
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
    Block b{r.number, std::move(*start), std::move(*end), std::move(text)};
    if (b.number.empty()) {
      b.number = increment(last_number);
      if (!no_number)
        problems.push_back({r.sheet_row,
                            where_ja + "の字幕番号" + quoted_ja(tx::strip(r.number_cell)) +
                                "は整数ではないため、字幕 " + b.number + " として書きました",
                            where + " holds no whole number as its cue number (" + quoted(tx::strip(r.number_cell)) +
                                "); it is written as cue " + b.number});
    }
    if (b.text.empty()) {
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
    if (digits_only(b.number)) last_number = b.number;
    blocks.push_back(std::move(b));
  }

  std::string out = kind == Kind::Vtt ? "WEBVTT\n\n" : "";
  for (const Block& b : blocks) {
    out += b.number;
    out += '\n';
    out += b.start;
    out += " --> ";
    out += b.end;
    out += '\n';
    out += b.text;
    out += "\n\n";
  }
  return out;
}

std::vector<core::accounting::Unplaced> unwritten_texts(const std::vector<Row>& rows, Kind kind,
                                                        const std::vector<size_t>& left_out, std::string_view written) {
  std::vector<core::accounting::Unplaced> pieces;
  for (const Row& r : rows) {
    if (r.sheet_row == 1 && is_title_row(r, kind)) continue;
    if (std::find(left_out.begin(), left_out.end(), r.sheet_row) != left_out.end()) continue;
    if (!is_blank(r.text)) pieces.push_back({r.sheet_row, r.text});
  }
  return core::accounting::missing_from(pieces, written);
}

}  // namespace office
