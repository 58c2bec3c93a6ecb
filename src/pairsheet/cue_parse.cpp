#include "pairsheet/cue_parse.hpp"

#include "core/text.hpp"

namespace pairsheet::cues {

namespace {

using core::text::is_decimal;
using core::text::next_cp;

bool take_digits(std::string_view s, size_t& pos, int n) {
  for (int k = 0; k < n; ++k) {
    if (pos >= s.size()) return false;
    size_t j = pos;
    if (!is_decimal(next_cp(s, j))) return false;
    pos = j;
  }
  return true;
}

bool take_char(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// h:mm:ss<sep>mmm with exactly `hour_width` hour digits, from pos.
bool take_time(std::string_view s, size_t& pos, int hour_width, char sep) {
  return take_digits(s, pos, hour_width) && take_char(s, pos, ':') && take_digits(s, pos, 2) &&
         take_char(s, pos, ':') && take_digits(s, pos, 2) && take_char(s, pos, sep) && take_digits(s, pos, 3);
}

// A timing line of the wanted form: start, " --> ", end, then the end of the
// line or cue settings after a blank or tab.
bool match_timing(std::string_view line, int hour_width, char sep, std::string_view& start, std::string_view& end) {
  size_t pos = 0;
  if (!take_time(line, pos, hour_width, sep)) return false;
  size_t start_end = pos;
  if (line.substr(pos, 5) != " --> ") return false;
  pos += 5;
  size_t end_begin = pos;
  if (!take_time(line, pos, hour_width, sep)) return false;
  if (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') return false;
  start = line.substr(0, start_end);
  end = line.substr(end_begin, pos - end_begin);
  return true;
}

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

bool starts_with_digit(std::string_view s) {
  if (s.empty()) return false;
  size_t j = 0;
  return is_decimal(next_cp(s, j));
}

// Any line that starts a cue, whatever its time format: a time-like run of
// digits, ":", "." and ",", an arrow, and a digit after it. Such a line ends
// the text of the cue before it even when its own form is not read.
bool looks_like_timing(std::string_view line) {
  size_t arrow = line.find("-->");
  if (arrow == std::string_view::npos) return false;
  std::string_view before = line.substr(0, arrow);
  while (!before.empty() && is_blank_or_tab(before.front())) before.remove_prefix(1);
  while (!before.empty() && is_blank_or_tab(before.back())) before.remove_suffix(1);
  if (!starts_with_digit(before)) return false;
  size_t i = 0;
  while (i < before.size()) {
    char c = before[i];
    if (c == ':' || c == '.' || c == ',') {
      ++i;
      continue;
    }
    if (!is_decimal(next_cp(before, i))) return false;
  }
  std::string_view after = line.substr(arrow + 3);
  while (!after.empty() && is_blank_or_tab(after.front())) after.remove_prefix(1);
  return starts_with_digit(after);
}

bool is_blank(std::string_view line) { return core::text::strip(line).empty(); }

bool digits_only(std::string_view line) {
  if (line.empty()) return false;
  size_t i = 0;
  while (i < line.size())
    if (!is_decimal(next_cp(line, i))) return false;
  return true;
}

// First line of a WebVTT comment, style or region block.
bool is_block_keyword(std::string_view line) {
  for (std::string_view kw : {std::string_view("NOTE"), std::string_view("STYLE"), std::string_view("REGION")}) {
    if (line.substr(0, kw.size()) != kw) continue;
    if (line.size() == kw.size() || is_blank_or_tab(line[kw.size()])) return true;
  }
  return false;
}

// Decimal digits of any script as ASCII, without leading zeros.
std::string ascii_number(std::string_view digits) {
  std::string out;
  size_t i = 0;
  while (i < digits.size()) {
    int v = core::text::decimal_value(next_cp(digits, i));
    if (out.empty() && v == 0) continue;
    out.push_back(static_cast<char>('0' + v));
  }
  return out.empty() ? "0" : out;
}

std::string increment(std::string n) {
  for (size_t i = n.size(); i-- > 0;) {
    if (n[i] != '9') {
      ++n[i];
      return n;
    }
    n[i] = '0';
  }
  return "1" + n;
}

struct Lines {
  std::vector<std::string_view> text;
  std::vector<size_t> offset;
};

Lines split_lines(std::string_view s) {
  Lines l;
  size_t start = 0;
  while (true) {
    size_t f = s.find('\n', start);
    l.offset.push_back(start);
    if (f == std::string_view::npos) {
      l.text.push_back(s.substr(start));
      break;
    }
    l.text.push_back(s.substr(start, f - start));
    start = f + 1;
  }
  return l;
}

std::vector<Cue> parse_width(std::string_view text, const Lines& lines, Kind kind, int hour_width) {
  const size_t n = lines.text.size();
  const char sep = kind == Kind::Srt ? ',' : '.';
  const auto& L = lines.text;

  // Where each cue begins (its identifier line, else its timing line), and
  // where WebVTT blocks that are not cues begin: the places where text ends.
  std::vector<char> timing(n, 0), stop(n, 0), numbered(n, 0);
  for (size_t k = 0; k < n; ++k) {
    if (looks_like_timing(L[k])) {
      timing[k] = 1;
      size_t first = k;
      if (k > 0 && digits_only(L[k - 1])) {
        first = k - 1;
        numbered[k] = 1;
      } else if (kind == Kind::Vtt && k > 0 && !is_blank(L[k - 1]) &&
                 L[k - 1].find("-->") == std::string_view::npos && (k == 1 || is_blank(L[k - 2]))) {
        first = k - 1;  // a WebVTT identifier that is not a number
      }
      stop[first] = 1;
    } else if (kind == Kind::Vtt && is_block_keyword(L[k]) && (k == 0 || is_blank(L[k - 1]))) {
      stop[k] = 1;
    }
  }

  std::vector<Cue> cues;
  std::string last_id = "0";
  for (size_t k = 0; k + 1 < n; ++k) {  // a timing line must be followed by a line feed
    if (!timing[k]) continue;
    std::string_view start, end;
    if (!match_timing(L[k], hour_width, sep, start, end)) continue;
    size_t j = k + 1;
    while (j < n && !stop[j]) ++j;
    size_t begin = lines.offset[k + 1];
    std::string_view body;
    if (j == n)
      body = text.substr(begin);
    else if (j > k + 1)
      body = text.substr(begin, lines.offset[j] - 1 - begin);
    Cue cue;
    cue.id = numbered[k] ? ascii_number(L[k - 1]) : increment(last_id);
    last_id = cue.id;
    cue.start = std::string(start);
    cue.end = std::string(end);
    cue.text = std::string(body);
    cues.push_back(std::move(cue));
  }
  return cues;
}

}  // namespace

std::vector<Cue> parse(std::string_view text, Kind kind) {
  Lines lines = split_lines(text);
  int first = kind == Kind::Srt ? 2 : 1;
  std::vector<Cue> cues = parse_width(text, lines, kind, first);
  if (cues.empty()) cues = parse_width(text, lines, kind, 3 - first);
  return cues;
}

std::string clean_vtt(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t from = i;
    char32_t c = next_cp(text, i);
    if ((c >= 0x200B && c <= 0x200D) || c == 0xFEFF) continue;
    kept.append(text.substr(from, i - from));
  }
  return core::text::universal_newlines(kept);
}

std::string flatten(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

}  // namespace pairsheet::cues
