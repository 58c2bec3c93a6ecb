#include "pairsheet/pairsheet_cues_core.hpp"

#include <utility>

#include "core/subtitle_lines.hpp"
#include "core/text.hpp"

namespace pairsheet::cues {

namespace subs = core::subs;

namespace {

// Appends `part` to `out` with each line end ("\n", "\r\n" or "\r") as one blank.
void append_flattened(std::string& out, std::string_view part) {
  const size_t from = out.size();
  if (part.find('\r') == std::string_view::npos)
    out.append(part);
  else
    out += core::text::replace(part, "\r\n", "\n");
  for (size_t i = from; i < out.size(); ++i)
    if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
}

// Appends `piece` to the reading's held texts and says where it stands.
SheetCue::Piece hold(SheetReading& out, std::string_view piece) {
  SheetCue::Piece p{out.held.size(), piece.size()};
  out.held.append(piece);
  return p;
}

// Whether a line is text that no record holds: text before the first cue,
// or the timing line or a text line of a cue whose times cannot be read.
bool unplaced(const subs::Reading& r, const subs::LineRole& role) {
  if (role.role == subs::Role::Stray) return true;
  if (role.role != subs::Role::Timing && role.role != subs::Role::Text) return false;
  return role.cue != subs::kNoCue && !r.cues[role.cue].timed();
}

}  // namespace

// A part's reading takes several times its size: a large text is read in
// parts of about part_size bytes, one after the other, each read as the whole
// text reads it.
SheetReader::SheetReader(std::string_view text, Format format, size_t part_size)
    : text_(text), format_(format), starts_(subs::part_starts(text, format, subs::Tolerance::Upload, part_size)) {}

bool SheetReader::next(SheetReading& out) {
  if (part_ == starts_.size()) return false;
  const size_t from = starts_[part_];
  const bool last = ++part_ == starts_.size();
  const size_t to = last ? text_.size() : starts_[part_];
  subs::Reading r = subs::read_cues_in(text_.substr(from, to - from), format_, subs::Tolerance::Upload);
  const size_t n = r.line_count();
  const std::string_view source = r.source;
  for (size_t i = 0; i < n; ++i)
    if (unplaced(r, r.trace[i])) out.unplaced.push_back({lines_ + i + 1, std::string(r.line(i))});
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
    if (r.trace[c.timing_line].mark == subs::Mark::TextOnTiming) {
      // The text after the end time is the first line.
      out.held.append(std::string_view(c.text).substr(0, c.text.find('\n')));
      if (more) out.held.push_back(' ');
    }
    // The lines after the timing line: up to the line end in front of the
    // next cue or block, or to the end of the whole text for its last cue.
    const size_t begin = more ? r.spans[c.timing_line + 1].first : source.size();
    const size_t end = c.text_end < n || !last ? r.spans[c.text_end - 1].second : source.size();
    if (begin < end) append_flattened(out.held, source.substr(begin, end - begin));
    cue.text.size = out.held.size() - cue.text.begin;
    out.cues.push_back(cue);
  }
  return true;
}

SheetReading read_sheet(std::string_view text, Format format, size_t part_size) {
  SheetReading out;
  SheetReader reader(text, format, part_size);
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

std::string unplaced_message(std::string_view file_name, const SheetReading& reading) {
  return core::accounting::unplaced_message(file_name, core::accounting::Unit::Line, reading.unplaced);
}

}  // namespace pairsheet::cues
