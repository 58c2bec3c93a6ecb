// The repair of a pasted translation as text (correct_srt_format_from_text
// and its WebVTT twin): the paste's reading written back as numbered cues,
// and the laid-out text a replaced WebVTT header removal is handed.
#include "core/subtitle_lines.hpp"
#include "core/subtitle_write.hpp"
#include "core/text.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace subs = core::subs;
namespace tx = core::text;

namespace {

std::string clock(long long ms, Format format, bool two_digit_hours) {
  return subs::clock_text(ms, format, two_digit_hours ? subs::VttHours::Padded : subs::VttHours::Unpadded);
}

}  // namespace

std::string repaired_text(const Reading& r) {
  // Times for the cues of subtitle text whose times were not read.
  std::vector<std::optional<long long>> starts(r.cues.size()), ends(r.cues.size());
  for (size_t k = 0; k < r.cues.size(); ++k) {
    starts[k] = r.cues[k].start_ms;
    ends[k] = r.cues[k].end_ms;
  }
  if (!r.table) fill_from_neighbours(starts, ends);
  std::string out = r.format == Format::Vtt ? "WEBVTT\n\n" : "";
  out.reserve(out.size() + r.text.size() + r.cues.size() * 40);
  std::string last = "0";
  std::vector<Span> joined;
  size_t b = 0;
  for (size_t k = 0; k < r.cues.size(); ++k) {
    const Cue& c = r.cues[k];
    // Blocks between this cue and the next run into it; those after the last are left out.
    joined.clear();
    for (; b < r.blocks.size() && r.blocks[b].after == k; ++b)
      if (k + 1 < r.cues.size()) joined.push_back(r.blocks[b].pieces);
    std::string number = c.number.empty() && !r.table ? subs::increment(last) : c.number;
    if (!r.table || subs::digits_only(number)) last = number.empty() ? last : number;
    if (k) out += "\n\n";
    out += number;
    out += '\n';
    if (starts[k] && ends[k])
      out += clock(*starts[k], r.format, r.two_digit_hours) + " --> " + clock(*ends[k], r.format, r.two_digit_hours);
    else
      out += r.at(c.timing);
    out += '\n';
    out += joined_text(r, c.pieces, joined);
  }
  return out;
}

std::optional<std::string> header_removal_input(std::string_view text) {
  Cleaned c = clean(text, Format::Vtt);
  for (std::string_view line : c.lines)
    if (!timings_in(line, Format::Vtt).empty()) {
      std::string laid = repaired_text(read_text(std::move(c), Format::Vtt));
      return laid.substr(std::string_view("WEBVTT\n\n").size());
    }
  if (tx::contains(*c.text, "-->")) return *c.text;
  return std::nullopt;
}

}  // namespace regroup::paste
