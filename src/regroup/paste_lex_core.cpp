// The paste road's lexing: the timings of a line of the paste, found and read
// forwards by the shared reader (paste tolerance), each as a timing at a
// line's start is read, and the WebVTT cue settings after each.
#include "core/subtitle_lines.hpp"
#include "core/subtitle_read.hpp"
#include "core/text.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace subs = core::subs;
namespace tx = core::text;
using subs::Tolerance;

std::vector<Found> timings_in(std::string_view line, Format format) {
  std::vector<Found> out;
  for (const subs::TimingAt& at : subs::find_timings(line, format, Tolerance::Paste)) {
    Found f;
    f.start = at.start;
    f.end = f.rest = at.end;
    f.start_ms = at.read.start_ms;
    f.end_ms = at.read.end_ms;
    f.start_text = at.read.start_text;
    f.end_text = at.read.end_text;
    if (format == Format::Vtt) {
      // The words right after the end time that are cue settings.
      size_t i = f.end;
      while (i < line.size()) {
        size_t b = i;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
        size_t e = b;
        while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
        if (b == i || e == b || !subs::is_cue_settings(line.substr(b, e - b), Format::Vtt, Tolerance::Paste)) break;
        if (!f.settings.empty()) f.settings.push_back(' ');
        f.settings.append(line.substr(b, e - b));
        i = f.rest = e;
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Digits of the hours of a time as written (none when it has no hours).
size_t hour_digits(std::string_view time) {
  size_t colons = 0, digits = 0, first = 0;
  for (size_t i = 0; i < time.size();) {
    const char32_t c = tx::next_cp(time, i);
    if (c == ':' || c == 0xFF1A) {
      if (++colons == 1) first = digits;
    } else if (is_digit_cp(c)) {
      ++digits;
    }
  }
  return colons >= 2 ? first : 0;
}

}  // namespace regroup::paste
