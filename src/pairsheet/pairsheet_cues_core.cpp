#include "pairsheet/pairsheet_cues_core.hpp"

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

// A clock time of three fields or more ("0:01:02", "00:00:01,000") at the
// start of `s` (ASCII marks, no blanks); `s` advances past it.
bool take_clock(std::string_view& s) {
  size_t i = 0, fields = 0;
  while (i < s.size()) {
    size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == digits) break;
    ++fields;
    if (i < s.size() && (s[i] == ':' || s[i] == '.' || s[i] == ',') && i + 1 < s.size() && s[i + 1] >= '0' &&
        s[i + 1] <= '9')
      ++i;
    else
      break;
  }
  if (fields < 3 || s.substr(0, i).find(':') == std::string_view::npos) return false;
  s.remove_prefix(i);
  return true;
}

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

// The lines of a text, read one at a time: each ends at a "\n", and the text
// after the last "\n" is one more line (empty when the text ends with "\n").
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (done_) return false;
    size_t f = text_.find('\n', pos_);
    if (f == std::string_view::npos) {
      line = text_.substr(pos_);
      done_ = true;
    } else {
      line = text_.substr(pos_, f - pos_);
      pos_ = f + 1;
    }
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool done_ = false;
};

// One pass over the lines, reading the cues whose hours have `hour_width`
// digits. Each line is looked at with the two lines before it and the one
// after it, so nothing but the cues found is kept.
//
// Text ends where a cue begins (its identifier line, else its timing line,
// whatever its hour width) and, in WebVTT, where a NOTE, STYLE or REGION
// block begins. A cue's text runs from the line after its timing line up to
// the line feed in front of the first such place after its timing line.
std::vector<CueRef> parse_width(std::string_view text, Kind kind, int hour_width, size_t expected) {
  const bool vtt = kind == Kind::Vtt;
  const char sep = vtt ? '.' : ',';
  // Whether `line`, directly above a timing line, is that cue's identifier;
  // `above` is the line above it (null at the top of the text).
  auto identifies = [vtt](std::string_view line, const std::string_view* above) {
    if (digits_only(line)) return true;  // a cue number
    // A WebVTT identifier that is not a number: the first line of its block.
    return vtt && !is_blank(line) && line.find("-->") == std::string_view::npos && (!above || is_blank(*above));
  };
  auto offset_of = [&](std::string_view line) { return static_cast<size_t>(line.data() - text.data()); };

  std::vector<CueRef> cues;
  cues.reserve(expected);
  std::string last_id = "0";
  bool open = false;  // a cue whose text has not ended yet
  size_t open_line = 0, text_begin = 0;

  LineReader reader(text);
  std::string_view above2, above, line, below;
  bool has_below = reader.next(below);
  bool timing_below = has_below && starts_cue(below);
  for (size_t i = 0; has_below; ++i) {
    above2 = above;
    above = line;
    line = below;
    const bool timing = timing_below;
    has_below = reader.next(below);
    timing_below = has_below && starts_cue(below);

    const bool has_id = timing && i > 0 && identifies(above, i > 1 ? &above2 : nullptr);
    const bool stop = (timing && !has_id) ||
                      (!timing && vtt && is_block_keyword(line) && (i == 0 || is_blank(above))) ||
                      (timing_below && identifies(line, i > 0 ? &above : nullptr));
    if (open && stop) {
      cues.back().text =
          i > open_line + 1 ? text.substr(text_begin, offset_of(line) - 1 - text_begin) : std::string_view();
      open = false;
    }

    std::string_view start, end;
    if (!timing || !has_below || !match_timing(line, hour_width, sep, start, end)) continue;
    CueRef cue;
    cue.id = i > 0 && digits_only(above) ? ascii_number(above) : increment(last_id);
    last_id = cue.id;
    cue.start = start;
    cue.end = end;
    cues.push_back(std::move(cue));
    open = true;
    open_line = i;
    text_begin = offset_of(below);
  }
  if (open) cues.back().text = text.substr(text_begin);
  return cues;
}

}  // namespace

bool starts_cue(std::string_view line) {
  if (looks_like_timing(line)) return true;
  // (a clock needs a colon: most text lines are out at once)
  if (line.find(':') == std::string_view::npos && line.find("：") == std::string_view::npos) return false;
  const std::string s = core::subs::ascii_time(line);
  std::string_view rest = s;
  if (!take_clock(rest)) return false;
  for (std::string_view arrow : {"-->", "->", "→", "⇒", "=>", "－＞", "－－＞"})
    if (rest.substr(0, arrow.size()) == arrow) {
      rest.remove_prefix(arrow.size());
      return take_clock(rest);
    }
  return false;
}

std::vector<CueRef> parse_refs(std::string_view text, Kind kind) {
  // Every timing line holds an arrow: their count bounds the number of cues.
  const size_t expected = core::text::count(text, "-->");
  int first = kind == Kind::Srt ? 2 : 1;
  std::vector<CueRef> cues = parse_width(text, kind, first, expected);
  if (cues.empty()) cues = parse_width(text, kind, 3 - first, expected);
  return cues;
}

void clean_vtt_in_place(std::string& text) {
  core::subs::remove_zero_width_in_place(text);
  // "\r\n" and then a lone "\r" become "\n"; the text only gets shorter.
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      c = '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    text[out++] = c;
  }
  text.resize(out);
}

std::string flatten(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

}  // namespace pairsheet::cues
