// The paste road's table: a paste without a timing, read as a table copied
// from a spreadsheet (tab-separated cells, one row a line; quoted cells may
// hold line breaks): number, start, end and text, or the columns a header
// row names.
#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/text.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace subs = core::subs;
namespace tx = core::text;
using subs::Tolerance;

namespace {

struct Cell {
  std::string text;
  bool quoted = false;
};

// The lines of a cell that held line breaks, as one line: joined as a cue's
// lines are.
std::string cell_line(std::string_view text) {
  const std::vector<std::string> pieces = tx::split(text, "\n");
  return joined_lines(std::vector<std::string_view>(pieces.begin(), pieces.end()));
}

// The rows of a table as spreadsheets copy it: tab-separated cells, one row a
// line; a cell holding line breaks, tabs or quotes comes in quotes, with its
// quotes doubled. A quote that does not open such a cell is text.
std::vector<std::vector<Cell>> table_rows(std::string_view s) {
  std::vector<std::vector<Cell>> rows(1);
  Cell cell;
  size_t i = 0;
  auto end_cell = [&] {
    rows.back().push_back(std::move(cell));
    cell = Cell();
  };
  while (i <= s.size()) {
    if (cell.text.empty() && !cell.quoted && i < s.size() && s[i] == '"') {
      std::string text;
      size_t k = i + 1;
      bool closed = false, special = false;
      while (k < s.size()) {
        if (s[k] == '"') {
          if (k + 1 < s.size() && s[k + 1] == '"') {
            text.push_back('"');
            special = true;
            k += 2;
            continue;
          }
          closed = true;
          ++k;
          break;
        }
        special |= s[k] == '\n' || s[k] == '\t';
        text.push_back(s[k++]);
      }
      if (closed && special && (k == s.size() || s[k] == '\t' || s[k] == '\n')) {
        cell.text = cell_line(text);
        cell.quoted = true;
        i = k;
        continue;
      }
    }
    if (i == s.size()) {
      end_cell();
      break;
    }
    const size_t next = s.find_first_of("\t\n", i);
    const size_t stop = next == std::string_view::npos ? s.size() : next;
    if (stop > i) {
      cell.text.append(s.substr(i, stop - i));
      i = stop;
      continue;
    }
    char c = s[i++];
    end_cell();
    if (c == '\n') rows.emplace_back();
  }
  return rows;
}

// A row of a Markdown table, as chat assistants write one: a line that
// starts with "|" and holds another "|" that is no "\|".
bool pipe_row(std::string_view line) {
  line = tx::strip(line);
  if (line.empty() || line[0] != '|') return false;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\')
      ++i;
    else if (line[i] == '|')
      return true;
  }
  return false;
}

// The cells of a Markdown table's row: between its pipes (the first and a
// last one bound the row), "\|" a pipe of the cell's text.
std::vector<Cell> pipe_cells(std::string_view line) {
  line = tx::strip(line);
  std::vector<Cell> cells(1);
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cells.back().text.push_back('|');
      ++i;
    } else if (line[i] == '|') {
      cells.emplace_back();
    } else {
      cells.back().text.push_back(line[i]);
    }
  }
  if (cells.size() > 1 && tx::strip(cells.back().text).empty()) cells.pop_back();  // after the closing pipe
  return cells;
}

// The row under a Markdown table's header: cells of dashes, a colon at
// either end for the alignment ("|---|:---:|").
bool pipe_separator(const std::vector<Cell>& cells) {
  for (const Cell& c : cells) {
    std::string_view t = tx::strip(c.text);
    if (!t.empty() && t.front() == ':') t.remove_prefix(1);
    if (!t.empty() && t.back() == ':') t.remove_suffix(1);
    if (t.empty() || t.find_first_not_of('-') != std::string_view::npos) return false;
  }
  return true;
}

// A Markdown table's rows: each pipe row its cells, its separator rows
// marked; any other line (a chat's remark) a row of one cell, a code fence
// none.
std::vector<std::vector<Cell>> pipe_table_rows(std::string_view s, std::vector<char>& separator) {
  std::vector<std::vector<Cell>> rows;
  for (const std::string& line : tx::split(s, "\n")) {
    if (fence_line(line)) continue;
    if (pipe_row(line)) {
      rows.push_back(pipe_cells(line));
      separator.push_back(pipe_separator(rows.back()));
    } else {
      rows.push_back({Cell{line, false}});
      separator.push_back(0);
    }
  }
  return rows;
}

bool has_digit(std::string_view cell) {
  for (size_t i = 0; i < cell.size();)
    if (is_digit_cp(tx::next_cp(cell, i))) return true;
  return false;
}

// A row of column titles: no digit in its number cell, words without a digit
// in both time cells ("ID / Start / End / English Subtitle").
bool header_row(const std::vector<std::string>& f) {
  return f.size() >= 3 && !has_digit(f[0]) && !tx::strip(f[1]).empty() && !has_digit(f[1]) &&
         !tx::strip(f[2]).empty() && !has_digit(f[2]);
}

bool names_japanese(std::string_view title) {
  return tx::contains(tx::lower(title), "japanese") || tx::contains(title, "日本語");
}
bool names_english(std::string_view title) {
  return tx::contains(tx::lower(title), "english") || tx::contains(title, "英語");
}

// A cell that is a number or a time, or a part of one: digits, with clock marks and blanks only.
bool number_or_time(std::string_view cell) {
  if (!has_digit(cell)) return false;
  for (size_t i = 0; i < cell.size();) {
    const char32_t c = tx::next_cp(cell, i);
    if (!is_digit_cp(c) && !subs::clock_mark(c) && !tx::is_space(c)) return false;
  }
  return true;
}

// A Markdown table: a line is a pipe row and none holds a tab.
bool pipe_table(std::string_view text) {
  if (text.find('\t') != std::string_view::npos) return false;
  for (size_t from = 0; from <= text.size();) {
    const size_t to = std::min(text.find('\n', from), text.size());
    if (pipe_row(text.substr(from, to - from))) return true;
    from = to + 1;
  }
  return false;
}

// A row's cells without blanks at their ends.
std::vector<std::string> stripped_cells(const std::vector<Cell>& row) {
  std::vector<std::string> raw;
  raw.reserve(row.size());
  for (const Cell& c : row) raw.push_back(std::string(tx::strip(c.text)));
  return raw;
}

// A row's fields: its stripped cells without the empty cells between two
// others (runs of tabs); a quoted cell counts, however empty.
std::vector<std::string> fields_of(const std::vector<Cell>& row, const std::vector<std::string>& raw) {
  std::vector<std::string> f;
  for (size_t k = 0; k < row.size(); ++k)
    if (k == 0 || k + 1 == row.size() || !raw[k].empty() || row[k].quoted) f.push_back(raw[k]);
  return f;
}

// Without a header row naming the Japanese column, the text column that
// holds the most Japanese text is the translation, whatever the titles: its
// place among a row's fields (the fourth when there is one text column).
size_t choose_text_field(Reading& t, const std::vector<std::vector<Cell>>& rows, const std::vector<char>& separator) {
  bool titled = false, several = false;
  std::vector<size_t> japanese_cells;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<Cell>& row = rows[r];
    if (separator[r]) continue;
    const std::vector<std::string> f = fields_of(row, stripped_cells(row));
    if (header_row(f)) {
      for (size_t k = 3; k < row.size(); ++k) titled = titled || names_japanese(tx::strip(row[k].text));
      continue;
    }
    if (f.size() < 4) continue;
    if (japanese_cells.size() < f.size()) japanese_cells.resize(f.size(), 0);
    for (size_t k = 3; k < f.size(); ++k) japanese_cells[k] += tx::has_japanese(f[k]);
    several = several || f.size() >= 5;
  }
  if (titled || !several) return 3;
  size_t best = 3;
  for (size_t k = 4; k < japanese_cells.size(); ++k)
    if (japanese_cells[k] > japanese_cells[best]) best = k;
  t.text_column = best + 1;
  t.column_unclear = japanese_cells[best] == 0;
  for (size_t k = 3; k < japanese_cells.size(); ++k)
    t.column_tie = t.column_tie || (k != best && japanese_cells[k] == japanese_cells[best] && !t.column_unclear);
  return best;
}

// The rows of a table read into cues, one row at a time: a header row names
// the columns (and the Japanese one, where the cells are then taken by their
// place under the titles), a row of fewer than four fields is no cue.
class TableReader {
 public:
  TableReader(Reading& t, Format format, size_t text_field) : t_(t), format_(format), text_field_(text_field) {}

  void row(const std::vector<Cell>& row, bool separator) {
    bool blank = true;
    for (const Cell& c : row) blank = blank && !c.quoted && tx::strip(c.text).empty();
    if (blank) return;
    ++row_number_;
    if (separator) {
      t_.separator_rows.push_back(row_number_);
      return;
    }
    const std::vector<std::string> raw = stripped_cells(row);
    const std::vector<std::string> f = fields_of(row, raw);
    if (header_row(f)) return header(raw, f);
    if (japanese_ ? raw.size() < 4 : f.size() < 4) return no_cue(f);
    if (japanese_) {
      std::string cue_text = *japanese_ < raw.size() ? raw[*japanese_] : std::string();
      size_t p = text_cell(cue_text, true);
      // Other text columns than the titled ones (English, Japanese) are not used.
      for (size_t k = 3; k < raw.size(); ++k)
        if (k != *japanese_ && !(k < titles_.size() && names_english(titles_[k]))) text_cell(raw[k], false);
      return add_cue(raw[0], raw[1], raw[2], p);
    }
    size_t p = text_cell(text_field_ < f.size() ? f[text_field_] : std::string(), true);
    for (size_t k = 3; k < f.size(); ++k)
      if (k != text_field_) text_cell(f[k], false);
    add_cue(f[0], f[1], f[2], p);
  }

 private:
  // A header row: told, its titles kept (the first header's), its Japanese
  // column found. It stays a row like any other here; its times cannot be
  // read, so no file takes it.
  void header(const std::vector<std::string>& raw, const std::vector<std::string>& f) {
    t_.header_rows.emplace_back(row_number_, tx::join(raw, " / "));
    if (titles_.empty()) {
      titles_ = raw;
      for (size_t k = 3; k < raw.size() && !japanese_; ++k)
        if (names_japanese(raw[k])) japanese_ = k;
    }
    if (f.size() < 4) return;
    size_t col = japanese_ && *japanese_ < raw.size() ? *japanese_ : 3;
    Cue c;
    c.number = f[0];
    c.timing = t_.keep(f[1] + " --> " + f[2]);
    c.position = row_number_;
    c.guess = Guess::TimesUnread;
    c.pieces = {t_.add_piece(row_number_, japanese_ ? raw[col] : f[3]), 1};
    t_.cues.push_back(std::move(c));
  }

  // No cue: what is not a number or a time in it is text that no cue holds;
  // a number and times without text is a row dropped.
  void no_cue(const std::vector<std::string>& f) {
    bool any_text = false;
    for (size_t k = 0; k < f.size(); ++k)
      if (!number_or_time(f[k])) {
        any_text = any_text || !f[k].empty();
        text_cell(f[k], false);
      }
    if (!any_text && f.size() >= 3 && subs::read_clock(f[1], format_, Tolerance::Paste).ms &&
        subs::read_clock(f[2], format_, Tolerance::Paste).ms)
      t_.dropped_rows.push_back(row_number_);
  }

  size_t text_cell(const std::string& cell, bool cue_text) {
    if (cell.empty()) return kNone;
    const uint32_t p = t_.add_piece(row_number_, cell);
    if (!cue_text) t_.stray.push_back(p);
    return p;
  }

  void add_cue(const std::string& number, const std::string& start, const std::string& end, size_t text_piece) {
    Cue c;
    c.number = number;
    c.timing = t_.keep(start + " --> " + end);
    c.position = row_number_;
    subs::ClockRead a = subs::read_clock(start, format_, Tolerance::Paste);
    subs::ClockRead b = subs::read_clock(end, format_, Tolerance::Paste);
    if (a.ms && b.ms) {
      c.start_ms = a.ms;
      c.end_ms = b.ms;
      if (!hours_seen_) t_.two_digit_hours = hour_digits(start) >= 2;
      hours_seen_ = true;
    } else {
      c.guess = Guess::TimesUnread;
    }
    if (text_piece != kNone) c.pieces = {static_cast<uint32_t>(text_piece), 1};
    t_.cues.push_back(std::move(c));
  }

  Reading& t_;
  const Format format_;
  const size_t text_field_;  // in the row's fields, where no header names the Japanese column
  std::vector<std::string> titles_;
  std::optional<size_t> japanese_;  // the header's Japanese column (0-based)
  uint32_t row_number_ = 0;
  bool hours_seen_ = false;
};

}  // namespace

// Blank lines and empty cells between two others (runs of tabs) do not count,
// unless a header row names the Japanese column: then the cells are taken by
// their place under the titles.
Reading read_table(std::string_view text, Format format) {
  Reading t;
  t.format = format;
  t.table = true;
  t.pipe_table = pipe_table(text);
  std::vector<char> separator;
  const std::vector<std::vector<Cell>> rows = t.pipe_table ? pipe_table_rows(text, separator) : table_rows(text);
  separator.resize(rows.size(), 0);
  TableReader reader(t, format, choose_text_field(t, rows, separator));
  for (size_t r = 0; r < rows.size(); ++r) reader.row(rows[r], separator[r]);
  // A last row without text drops out whole.
  if (!t.cues.empty() && t.cues.back().pieces.count == 0) {
    const Cue& c = t.cues.back();
    if (c.start_ms) t.dropped_rows.push_back(c.position);
    t.cues.pop_back();
  }
  return t;
}

}  // namespace regroup::paste
