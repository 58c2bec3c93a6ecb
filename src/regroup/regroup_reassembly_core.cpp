#include "regroup/regroup_reassembly_core.hpp"

#include "core/cue_align.hpp"
#include "core/errors.hpp"
#include "core/regex.hpp"
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"
#include "regroup/regroup_core.hpp"

namespace regroup::reassembly {

namespace tx = core::text;
using core::regex::cached;
using core::subs::ascii_clock_marks;

namespace {

// Stands before a cue number the repair has found on a line of its own (or
// put in for a cue that has none), so that digits ending the text before it
// stay in that text. A noncharacter: no pasted text holds one.
constexpr std::string_view kCueStart = "\uFDD0";

// Lines that are only a code fence ("```", "```srt", "~~~"), which chat-style
// translators put around their answer, are no cue text.
std::string drop_fence_lines(std::string_view text) {
  const core::regex::Regex& fence = cached("(?:```+|~~~+)[A-Za-z0-9_+.-]*");
  if (!tx::contains(text, "```") && !tx::contains(text, "~~~")) return std::string(text);
  std::vector<std::string> kept;
  for (std::string& line : tx::split(text, "\n"))
    if (!fence.fullmatch(tx::strip(line))) kept.push_back(std::move(line));
  return tx::join(kept, "\n");
}

// Steps shared by both repairs, up to the choice of branch.
std::string clean_common(std::string_view text, bool srt) {
  std::string s = tx::replace(core::subs::remove_zero_width(text), kCueStart, "");
  s = ascii_cue_headers(drop_fence_lines(s));
  s = cached("-\\s*-\\s*>").sub("-->", s);
  if (srt) s = cached("(\\d)\u3001(\\d)").sub("\\1,\\2", s);
  return s;
}

// The digits of a line that is a cue number in one of the forms translators
// give it ("2", "２．", "3.", "(3)", "（３）", "第3", "#3", "No. 3"), in ASCII.
std::optional<std::string> cue_number_line(std::string_view line) {
  const core::regex::Regex& number = cached(
      "(?:\u7B2C|[#\uFF03\u2116]|[Nn][Oo][.\uFF0E]?)?\\s*[(\uFF08\\[\uFF3B]?\\s*(\\d{1,4})\\s*[)\uFF09\\]\uFF3D]?"
      "\\s*[.\uFF0E\u3002:\uFF1A]?");
  auto m = number.fullmatch(tx::strip(line));
  if (!m) return std::nullopt;
  std::string digits;
  std::string_view d = m->group(1);
  for (size_t i = 0; i < d.size();) digits.push_back(static_cast<char>('0' + tx::decimal_value(tx::next_cp(d, i))));
  return digits;
}

// Marks the start of every cue whose timing line stands on a line of its own
// (or after its number on one line):
// the cue number line before it (in any of the forms above) becomes the
// digits alone after kCueStart; a timing line with only blank lines (or
// nothing) before it since the last text gets a number of its own, one more
// than the cue number before it. A text line right before a timing line is
// left to the repair: its last digits may be a number that lost its line break.
std::string mark_cue_starts(std::string_view text) {
  const core::regex::Regex& timing = cached("\\d+(?:\\s*[:,.\u3001]\\s*\\d+){1,3}\\s*-->");
  // A cue number that lost the line break after it stands in front of its
  // timing line ("1 00:00:01.000 --> ..."): it goes on a line of its own.
  const core::regex::Regex& number_and_timing = cached("(\\S+(?:\\s+\\S+)?)\\s+(\\d.*-->.*)");
  std::vector<std::string> lines;
  for (std::string& line : tx::split(text, "\n")) {
    std::string_view stripped = tx::strip(line);
    auto m = timing.match(stripped) ? std::nullopt : number_and_timing.fullmatch(stripped);
    if (m && timing.match(m->group(2)) && cue_number_line(m->group(1))) {
      lines.emplace_back(m->group(1));
      lines.emplace_back(m->group(2));
    } else {
      lines.push_back(std::move(line));
    }
  }
  auto is_timing = [&](size_t k) { return timing.match(tx::strip(lines[k])).has_value(); };
  std::vector<std::string> before(lines.size());
  long long last = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!is_timing(i)) continue;
    size_t j = i;
    while (j > 0 && tx::strip(lines[j - 1]).empty()) --j;
    if (j > 0) {
      size_t p = j - 1;
      std::optional<std::string> number = cue_number_line(lines[p]);
      // A number after a blank line is the cue's, unless it is the text of the cue before.
      if (number && (p + 1 == i || p == 0 || !is_timing(p - 1))) {
        lines[p] = std::string(kCueStart) + *number;
        last = std::stoll(*number);
        continue;
      }
      if (p + 1 == i) continue;
    }
    before[i] = std::string(kCueStart) + std::to_string(++last) + "\n";
  }
  std::string out;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k) out += '\n';
    out += before[k];
    out += lines[k];
  }
  return out;
}

// Line breaks dropped, spaces kept as carets (a run of n spaces leaves n/2
// carets, rounded up), all other white space dropped, carets next to digits,
// commas and colons removed.
std::string mark_and_squeeze(std::string_view text) {
  std::string s = tx::replace(text, "\n", "");
  s = tx::replace(s, " ", "^");
  s = tx::replace(s, "^^", "^");
  s = cached("\\s+").sub("", s);
  static const char* const repairs[] = {"(\\d)\\^+(\\d)", "(\\d)\\^+(,)", "(,)\\^+(\\d)", "(\\d)\\^+(:)",
                                        "(:)\\^+(\\d)"};
  for (const char* p : repairs) s = cached(p).sub("\\1\\2", s);
  return s;
}

// Cuts the squeezed text at the cue headers: text before the first header is
// dropped; each header gives its number, its timing (carets removed, arrow
// spaced) and the text up to the next header (carets back to spaces).
std::vector<Cue> cut_at_headers(const std::string& s, const core::regex::Regex& header) {
  std::vector<Cue> cues;
  std::vector<core::regex::Match> found = header.finditer(s);
  for (size_t k = 0; k < found.size(); ++k) {
    const auto& m = found[k];
    size_t text_end = k + 1 < found.size() ? found[k + 1].start() : s.size();
    std::string timing = tx::replace(tx::replace(m.group(2), "^", ""), "-->", " --> ");
    std::string body = tx::replace(std::string_view(s).substr(m.end(), text_end - m.end()), "^", " ");
    body = tx::replace(body, kCueStart, "");
    cues.push_back({std::string(m.group(1)), std::move(timing), std::move(body)});
  }
  return cues;
}

// One cell of a pasted table: its text and whether it stood in quotes.
struct Cell {
  std::string text;
  bool quoted = false;
};

// The lines of a cell that held line breaks, as one line: joined without a
// blank, as the cue-text repair joins them, except between two ASCII words.
std::string cell_line(std::string_view text) {
  std::string out;
  for (const std::string& piece : tx::split(text, "\n")) {
    std::string_view line = tx::strip(piece);
    if (line.empty()) continue;
    auto ascii_word = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); };
    if (!out.empty() && ascii_word(out.back()) && ascii_word(line.front())) out.push_back(' ');
    out.append(line);
  }
  return out;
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
      // A quoted cell: up to the quote that is not doubled, then a tab, a line end or the end.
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
    char c = s[i++];
    if (c == '\t') {
      end_cell();
    } else if (c == '\n') {
      end_cell();
      rows.emplace_back();
    } else {
      cell.text.push_back(c);
    }
  }
  return rows;
}

// A table pasted from a spreadsheet: one row per line, tab-separated fields
// number, start, end, text. Blank lines and empty cells between two others
// (runs of tabs) do not count.
std::vector<Cue> read_table(std::string_view text) {
  std::string s = cached("\r\n").sub("\n", text);
  std::vector<Cue> cues;
  for (std::vector<Cell>& row : table_rows(tx::strip(s))) {
    if (row.size() == 1 && row[0].text.empty() && !row[0].quoted) continue;
    std::vector<std::string> f;
    for (size_t k = 0; k < row.size(); ++k)
      if (k == 0 || k + 1 == row.size() || !row[k].text.empty() || row[k].quoted) f.push_back(std::move(row[k].text));
    if (f.size() < 4) continue;
    cues.push_back({std::string(tx::strip(f[0])), std::string(tx::strip(f[1])) + " --> " + std::string(tx::strip(f[2])),
                    std::string(tx::strip(f[3]))});
  }
  // A last row without text drops out whole.
  if (!cues.empty() && cues.back()[2].empty()) cues.pop_back();
  return cues;
}

}  // namespace

std::vector<Cue> repair_srt(std::string_view text) {
  std::string s = clean_common(text, true);
  if (!tx::contains(s, "-->")) return read_table(s);
  s = mark_and_squeeze(mark_cue_starts(s));
  s = cached(":(\\d{2})(\\d{3})").sub(":\\1,\\2", s);
  return cut_at_headers(s, cached("(\\d{1,4})\\^*(\\d{2}:\\d{2}:\\d{2},\\d{3}\\^*-->\\^*\\d{2}:\\d{2}:\\d{2},\\d{3})"));
}

std::vector<Cue> repair_vtt(std::string_view text, const std::function<std::string(std::string)>& header_removal) {
  std::string s = clean_common(text, false);
  if (!tx::contains(s, "-->")) return read_table(s);
  s = mark_and_squeeze(header_removal(mark_cue_starts(s)));
  const core::regex::Regex& one_digit =
      cached("(\\d{1,4})\\^*(\\d{1}:\\d{2}:\\d{2}\\.\\d{3}\\^*-->\\^*\\d{1}:\\d{2}:\\d{2}\\.\\d{3})");
  const core::regex::Regex& two_digit =
      cached("(\\d{1,4})\\^*(\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\^*-->\\^*\\d{2}:\\d{2}:\\d{2}\\.\\d{3})");
  return cut_at_headers(s, one_digit.search(s) ? one_digit : two_digit);
}

std::string join_cues(const std::vector<Cue>& cues) {
  std::string out;
  for (size_t k = 0; k < cues.size(); ++k) {
    if (k) out += "\n\n";
    out += cues[k][0];
    out += '\n';
    out += cues[k][1];
    out += '\n';
    out += cues[k][2];
  }
  return out;
}

std::optional<std::vector<Cue>> split_joined(std::string_view text) {
  std::vector<Cue> cues;
  if (text.empty()) return cues;
  std::vector<std::string> lines = tx::split(text, "\n");
  if ((lines.size() + 1) % 4 != 0) return std::nullopt;
  for (size_t k = 0; k + 2 < lines.size(); k += 4) {
    if (k + 3 < lines.size() && !lines[k + 3].empty()) return std::nullopt;
    cues.push_back({lines[k], lines[k + 1], lines[k + 2]});
  }
  return cues;
}

bool readable_timing(std::string_view timing, bool vtt) {
  std::vector<std::string> sides = tx::split(timing, " --> ");
  if (sides.size() != 2) return false;
  const core::regex::Regex& form =
      vtt ? cached("(?:\\d+:)?\\d{2}:\\d{2}\\.\\d{3}")
          : cached(
                "[0-9]+[,.:\uFF0C\uFF0E\u3002\uFF1A][0-9]+[,.:\uFF0C\uFF0E\u3002\uFF1A][0-9]+"
                "(?:[,.:\uFF0C\uFF0E\u3002\uFF1A][0-9]*)?");
  for (const std::string& side : sides)
    if (!form.fullmatch(tx::strip(side))) return false;
  return true;
}

std::string ascii_cue_headers(std::string_view text) {
  // Machine translation also rewrites the arrow ("->", "→", "⇒", "－－＞",
  // "—>", "=>"...). Between two clock times (hours, or a fraction of a
  // second, present) on one line, whatever stands there is the arrow; an
  // arrow in a cue text, between anything else, stays.
  static const std::string clock =
      "(?:\\d{1,3}[^\\S\\n]*[:\uFF1A][^\\S\\n]*\\d{2}[^\\S\\n]*[:\uFF1A][^\\S\\n]*\\d{2}"
      "(?:[^\\S\\n]*[,.\uFF0C\uFF0E\u3001][^\\S\\n]*\\d{1,3})?"
      "|\\d{2}[^\\S\\n]*[:\uFF1A][^\\S\\n]*\\d{2}[^\\S\\n]*[,.\uFF0C\uFF0E\u3001][^\\S\\n]*\\d{1,3})";
  static const std::string arrow =
      "(?:[^\\S\\n]*[\\-=~>\u2010-\u2015\u2212\u301C\uFF0D\uFF1D\uFF1E\uFF5E\u2192\u21D2\u27F6\u27F9\u2794\u279C"
      "\u27A1])+[^\\S\\n]*";
  const core::regex::Regex& other_arrow = cached("((?:\\d+\\s*)?" + clock + ")(" + arrow + ")(" + clock + ")");
  std::string s = other_arrow.sub_fn(
      [](const core::regex::Match& m) {
        std::string a;
        for (char c : m.group(2))
          if (c != ' ' && c != '\t') a.push_back(c);
        // "-->" and its broken forms are left to the arrow repair.
        if (a == "-->") return std::string(m.group());
        return ascii_clock_marks(m.group(1)) + " --> " + ascii_clock_marks(m.group(3));
      },
      text);
  // A time: digit runs joined by ":", "," or "." (either width) or "、", with
  // blanks allowed around each mark; at most four fields, so the digits of a
  // cue text after the end time stay out.
  static const std::string time = "\\d+(?:\\s*[:,.\uFF1A\uFF0C\uFF0E\u3001]\\s*\\d+){1,3}";
  static const std::string pattern = "(?:\\d+\\s*)?" + time + "\\s*-\\s*-\\s*>\\s*" + time;
  const core::regex::Regex& header = cached(pattern);
  return header.sub_fn([](const core::regex::Match& m) { return ascii_clock_marks(m.group()); }, s);
}

namespace {

// Whether the workbook's clock reader takes both times of a timing line (the
// end time is the first word after the arrow).
bool clock_reads(const std::string& timing) {
  std::vector<std::string> sides = tx::split(timing, " --> ");
  if (sides.size() != 2) return false;
  std::vector<std::string> end = tx::split_ws(sides[1], 1);
  return native::try_time_to_seconds(sides[0]) && !end.empty() && native::try_time_to_seconds(end[0]);
}

}  // namespace

std::vector<Cue> writable_cues(std::vector<Cue> cues, bool vtt, const std::function<void(const Cue&)>& dropped) {
  const native::Clock form = vtt ? native::Clock::Vtt : native::Clock::Srt;
  std::vector<Cue> kept;
  for (Cue& c : cues) {
    c[0] = ascii_clock_marks(c[0]);
    c[2] = std::string(tx::strip(c[2]));
    // An arrow left in a text (a broken cue header kept as text) would make
    // the readers take the line for a timing line and lose the text.
    while (tx::contains(c[2], "-->")) c[2] = tx::replace(c[2], "-->", "->");
    std::string timing = ascii_clock_marks(c[1]);
    if (!readable_timing(timing, vtt) || !clock_reads(timing)) {
      // Times the clock reader takes (a short fraction, hours left out) are
      // written again in the file's own form.
      std::vector<std::string> sides = tx::split(timing, " --> ");
      std::optional<long long> start, end;
      if (sides.size() == 2) {
        if (auto s = native::try_time_to_seconds(sides[0])) start = native::round_to_ms(*s);
        if (auto e = native::try_time_to_seconds(sides[1])) end = native::round_to_ms(*e);
      }
      std::string rewritten;
      if (start && end) rewritten = native::ms_to_clock(*start, form) + " --> " + native::ms_to_clock(*end, form);
      if (rewritten.empty() || !readable_timing(rewritten, vtt)) {
        dropped(c);
        continue;
      }
      timing = std::move(rewritten);
    }
    if (vtt) {
      // WebVTT files are read from their first cue whose two times have
      // hours of one width: "9:59:59.000 --> 10:00:01.000" is written
      // "09:59:59.000 --> 10:00:01.000", or the reader takes it for header.
      size_t arrow = timing.find(" --> ");
      if (arrow != std::string::npos) {
        size_t a = timing.find(':'), b = timing.find(':', arrow);
        if (a == 1 && b == arrow + 7)
          timing.insert(0, "0");
        else if (a == 2 && b == arrow + 6)
          timing.insert(arrow + 5, "0");
      }
    }
    c[1] = std::move(timing);
    // A kept cue without a number (an empty or mangled number cell) is
    // numbered by its place: WebVTT files are read from their first numbered cue.
    if (!core::subs::digits_only(tx::strip(c[0]))) c[0] = std::to_string(kept.size() + 1);
    kept.push_back(std::move(c));
  }
  return kept;
}

// ------------------------------------------------------------------- cue triples

namespace {

using core::subs::digits_only;

// The two times of a timing line: split at " --> " (or at a bare "-->"), the
// end time without cue settings after it.
std::vector<std::string> timing_pieces(std::string_view stripped) {
  std::vector<std::string> pieces = tx::split(stripped, " --> ");
  if (pieces.size() < 2) {
    pieces = tx::split(stripped, "-->");
    for (std::string& p : pieces) p = std::string(tx::strip(p));
  }
  return pieces;
}

}  // namespace

std::vector<Triple> parse_segments(const std::vector<std::string>& lines,
                                   const std::function<double(std::string_view)>& to_seconds,
                                   const TimeErrorSink& on_error) {
  std::vector<Triple> out;
  std::optional<double> start, end;
  std::string pending;
  bool open = false;                      // a timing line was read for a cue not yet appended
  size_t last_blank = std::string::npos;  // length of pending before its last blank line

  auto emit = [&](std::string_view body) { out.push_back({std::string(tx::strip(body)), start, end}); };
  auto reset = [&] {
    pending.clear();
    last_blank = std::string::npos;
  };

  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view raw = lines[i];
    if (i == 0 && tx::startswith(raw, "\uFEFF")) raw.remove_prefix(3);  // a byte-order mark is no text
    std::string_view line = tx::strip(raw);

    bool is_timing = tx::contains(line, "-->");
    if (!is_timing && digits_only(line) && i + 1 < lines.size() && tx::contains(lines[i + 1], "-->")) {
      if (!pending.empty()) emit(pending);
      reset();
      open = false;
      continue;
    }
    if (is_timing) {
      // A timing line always starts a cue, with or without a number line before it.
      if (open) {
        std::string_view body = pending;
        // Text after the last blank line is the next cue's identifier, not text.
        if (last_blank != std::string::npos && !tx::strip(body.substr(last_blank)).empty())
          body = body.substr(0, last_blank);
        if (!body.empty()) emit(body);
      }
      reset();  // text before the first cue (a header, an identifier) is no cue text
      open = true;
      std::vector<std::string> pieces = timing_pieces(line);
      try {
        double s = to_seconds(pieces[0]);
        std::vector<std::string> end_words = tx::split_ws(pieces[1], 1);
        double e = to_seconds(end_words.empty() ? std::string_view() : std::string_view(end_words[0]));
        start = s;
        end = e;
      } catch (const core::Error& err) {
        if (err.kind() != core::ErrKind::Value) throw;
        on_error(pieces, err.what());
        start.reset();
        end.reset();
      }
      continue;
    }
    if (line.empty()) last_blank = pending.size();
    pending.append(line);
    pending.push_back(' ');
  }
  if (!pending.empty()) emit(pending);
  return out;
}

// ------------------------------------------------------------------- the handlers' files

std::string japanese_file_text(std::string_view repaired, bool vtt,
                               const std::function<void(const std::string&)>& note) {
  const std::string no_cue =
      "貼り付けたテキストに字幕のキューが見つかりません。"
      "翻訳した字幕を、番号とタイムスタンプの行も含めて貼り付けてください。"
      "(No subtitle cue was found in the pasted text: paste the translated subtitles with their numbers and timing "
      "lines.)";
  std::string_view body = repaired;
  std::string prefix;
  if (vtt && tx::startswith(body, kVttHeader)) {
    prefix = std::string(kVttHeader);
    body.remove_prefix(kVttHeader.size());
  }
  // Only cues whose times a reader takes, written so that the caption reader
  // takes them too (a table's header row, for one, is no cue).
  if (auto cues = split_joined(body)) {
    auto dropped = [&](const Cue& c) {
      note("Dropping the pasted cue " + c[0] + ", its times cannot be read: " + c[1] + " " + c[2]);
    };
    std::vector<Cue> kept = writable_cues(std::move(*cues), vtt, dropped);
    if (kept.empty()) throw core::value_error(no_cue);
    return prefix + join_cues(kept) + "\n";
  }
  if (tx::strip(body).empty()) throw core::value_error(no_cue);
  return std::string(repaired) + "\n";
}

bool vtt_path(std::string_view path) { return tx::endswith(tx::lower(path), ".vtt"); }

bool subtitle_path(std::string_view path) { return vtt_path(path) || tx::endswith(tx::lower(path), ".srt"); }

std::string workbook_path(std::string_view english_path) { return core::path::splitext(english_path).first + ".xlsx"; }

namespace {

core::align::Times cue_times(const Triple& t) {
  if (!t.start || !t.end) return std::nullopt;
  auto s = native::round_to_ms(*t.start), e = native::round_to_ms(*t.end);
  if (!s || !e) return std::nullopt;
  return core::align::Span{*s, *e};
}

std::string joined_texts(const std::vector<Triple>& cues, size_t first, size_t count) {
  std::string out;
  for (size_t k = first; k < first + count; ++k) {
    if (k > first) out += '\n';
    out += cues[k].text;
  }
  return out;
}

}  // namespace

WorkbookRows workbook_rows(const std::vector<Triple>& english, const std::vector<Triple>& japanese,
                           const std::function<void(const std::string&)>& skipped,
                           const std::function<void(const std::string&)>& unmatched) {
  WorkbookRows out;
  if (english.empty()) return out;
  std::vector<core::align::Times> en_times, ja_times;
  en_times.reserve(english.size());
  ja_times.reserve(japanese.size());
  for (const Triple& t : english) en_times.push_back(cue_times(t));
  for (const Triple& t : japanese) ja_times.push_back(cue_times(t));
  // Cues without times pair with nothing: an English one is skipped with a
  // message, as before; a Japanese one keeps a row of its own right after the
  // Japanese cue before it.
  const core::align::Alignment alignment = core::align::by_time(en_times, ja_times);

  out.rows.reserve(alignment.rows.size());
  for (const core::align::Row& r : alignment.rows) {
    WorkbookRow row;
    if (r.english_count) {
      const Triple& first = english[r.english_first];
      const Triple& last = english[r.english_first + r.english_count - 1];
      if (!first.start || !first.end) {  // alone: an English cue with a time pairs
        skipped(first.text);
        continue;
      }
      row.id = r.english_first + 1;
      row.start = first.start;
      row.end = last.end;
      row.english = joined_texts(english, r.english_first, r.english_count);
    } else {
      row.start = japanese[r.japanese_first].start;
      row.end = japanese[r.japanese_first + r.japanese_count - 1].end;
      out.japanese_alone = true;
    }
    if (r.japanese_count) row.japanese = joined_texts(japanese, r.japanese_first, r.japanese_count);
    out.rows.push_back(std::move(row));
  }
  std::string note = core::align::unmatched_note(alignment, english.size(), japanese.size());
  if (!note.empty()) unmatched(note);
  return out;
}

}  // namespace regroup::reassembly
