#include "pairsheet/pairsheet_cues_core.hpp"

#include <utility>

#include "core/subtitle_lines.hpp"
#include "core/text.hpp"

namespace pairsheet::cues {

namespace subs = core::subs;

namespace {

// Where the last line of `text` from `from` on that is not blank begins
// (`from` when every line is blank).
size_t last_text_line(std::string_view text, size_t from) {
  size_t last = from, line = from;
  for (size_t i = from; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      if (!subs::blank_line(text.substr(line, i - line))) last = line;
      line = i + 1;
    }
  return last;
}

// Appends `part` to `out` with each line end ("\n", "\r\n" or "\r") as one
// blank; with Breaks::Kept, those before its last line that is not blank as
// "\n".
void append_flattened(std::string& out, std::string_view part, Breaks breaks) {
  const size_t from = out.size();
  if (part.find('\r') == std::string_view::npos)
    out.append(part);
  else
    out += core::text::replace(part, "\r\n", "\n");
  const size_t kept = breaks == Breaks::Kept ? last_text_line(out, from) : from;
  for (size_t i = from; i < out.size(); ++i)
    if (out[i] == '\n' || out[i] == '\r') out[i] = i < kept ? '\n' : ' ';
}

// Appends `piece` to the reading's held texts and says where it stands.
SheetCue::Piece hold(SheetReading& out, std::string_view piece) {
  SheetCue::Piece p{out.held.size(), piece.size()};
  out.held.append(piece);
  return p;
}

// Whether a line is a cue's timing line whose times cannot be read.
bool unreadable(const subs::Reading& r, const subs::LineRole& role) {
  return role.role == subs::Role::Timing && role.cue != subs::kNoCue && !r.cues[role.cue].timed();
}

// Whether a line is text that no record holds: text before the first cue,
// or a text line of a cue whose times cannot be read.
bool unplaced(const subs::Reading& r, const subs::LineRole& role) {
  if (role.role == subs::Role::Stray) return true;
  if (role.role != subs::Role::Text) return false;
  return role.cue != subs::kNoCue && !r.cues[role.cue].timed();
}

}  // namespace

// A part's reading takes several times its size: a large text is read in
// parts of about part_size bytes, one after the other, each read as the whole
// text reads it.
SheetReader::SheetReader(std::string_view text, Format format, size_t part_size, Breaks breaks)
    : text_(text), format_(format), breaks_(breaks),
      starts_(subs::part_starts(text, format, subs::Tolerance::Upload, part_size)) {}

bool SheetReader::next(SheetReading& out) {
  if (part_ == starts_.size()) return false;
  const size_t from = starts_[part_];
  const bool last = ++part_ == starts_.size();
  const size_t to = last ? text_.size() : starts_[part_];
  subs::Reading r = subs::read_cues_in(text_.substr(from, to - from), format_, subs::Tolerance::Upload);
  const size_t n = r.line_count();
  const std::string_view source = r.source;
  for (size_t i = 0; i < n; ++i) {
    if (unreadable(r, r.trace[i]))
      out.unreadable.push_back({lines_ + i + 1, std::string(r.line(i)), r.cues[r.trace[i].cue].problem});
    else if (unplaced(r, r.trace[i]))
      out.unplaced.push_back({lines_ + i + 1, std::string(r.line(i))});
  }
  lines_ += n;
  for (subs::CueRead& c : r.cues) {
    if (!c.timed()) continue;
    SheetCue cue;
    id_ = c.number.empty() ? subs::increment(id_) : std::move(c.number);
    cue.id = hold(out, id_);
    cue.start = hold(out, c.start_text);
    cue.end = hold(out, c.end_text);
    cue.text.begin = out.held.size();
    const bool more = c.timing_line + 1 < c.text_end;  // lines after the timing line
    // The lines after the timing line: up to the line end in front of the
    // next cue or block, or to the end of the whole text for its last cue.
    const size_t begin = more ? r.spans[c.timing_line + 1].first : source.size();
    const size_t end = c.text_end < n || !last ? r.spans[c.text_end - 1].second : source.size();
    const std::string_view under = begin < end ? source.substr(begin, end - begin) : std::string_view();
    if (r.trace[c.timing_line].mark == subs::Mark::TextOnTiming) {
      // The text after the end time is the first line.
      out.held.append(std::string_view(c.text).substr(0, c.text.find('\n')));
      if (more) out.held.push_back(breaks_ == Breaks::Kept && !subs::blank_line(under) ? '\n' : ' ');
    }
    if (!under.empty()) append_flattened(out.held, under, breaks_);
    cue.text.size = out.held.size() - cue.text.begin;
    out.cues.push_back(cue);
  }
  return true;
}

SheetReading read_sheet(std::string_view text, Format format, size_t part_size, Breaks breaks) {
  SheetReading out;
  SheetReader reader(text, format, part_size, breaks);
  while (reader.next(out)) {
  }
  return out;
}

void clean_vtt_in_place(std::string& text) {
  subs::remove_zero_width_in_place(text);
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

std::string unplaced_message(std::string_view file_name, const SheetReading& reading, Format format) {
  const std::string unreadable = subs::unreadable_timings_message(file_name, reading.unreadable, format);
  const std::string unplaced =
      core::accounting::unplaced_message(file_name, core::accounting::Unit::Line, reading.unplaced);
  return unreadable + (unreadable.empty() || unplaced.empty() ? "" : " ") + unplaced;
}

}  // namespace pairsheet::cues
