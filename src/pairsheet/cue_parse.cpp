#include "pairsheet/cue_parse.hpp"

#include "core/subtitle_lines.hpp"
#include "core/text.hpp"

namespace pairsheet::cues {

namespace {

using core::subs::ascii_number;
using core::subs::digits_only;
using core::subs::increment;
using core::subs::is_blank;
using core::subs::is_block_keyword;
using core::subs::looks_like_timing;
using core::subs::take_time;

// A timing line of the wanted form: start, " --> ", end, then the end of the
// line or cue settings after a blank or tab. Hours of exactly `hour_width`
// digits.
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

struct Lines {
  std::vector<std::string_view> text;
  std::vector<size_t> offset;
};

Lines split_lines(std::string_view s) {
  Lines l;
  l.text = core::subs::split_lf(s);
  for (std::string_view line : l.text) l.offset.push_back(static_cast<size_t>(line.data() - s.data()));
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
  return core::text::universal_newlines(core::subs::remove_zero_width(text));
}

std::string flatten(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

}  // namespace pairsheet::cues
