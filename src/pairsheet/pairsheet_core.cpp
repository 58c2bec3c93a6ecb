#include "pairsheet/pairsheet_core.hpp"

#include <algorithm>
#include <optional>

#include "core/clock_text.hpp"
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"
#include "pairsheet/pairsheet_cues_core.hpp"

namespace pairsheet {

namespace tx = core::text;

std::string lower_ext(std::string_view path) { return tx::lower(core::path::splitext(path).second); }

std::string base_name(std::string_view path) { return core::path::splitext(core::path::basename(path)).first; }

bool is_subtitle_ext(std::string_view ext) { return ext == ".srt" || ext == ".vtt"; }

std::string workbook_name(Mode mode, std::string_view base, std::string_view ext, std::string_view tail) {
  const bool srt = ext == ".srt";
  std::string name(base);
  switch (mode) {
    case Mode::Pair: return name + (srt ? "_pair_srt.xlsx" : "_pair_vtt.xlsx");
    case Mode::EnglishOnly: return name.append(tail) + (srt ? "_srt.xlsx" : "_vtt.xlsx");
    case Mode::JapaneseOnly: return name + (srt ? "_ja_srt.xlsx" : "_ja_vtt.xlsx");
  }
  return name;
}

std::string nr_name(std::string_view base) { return std::string(base) + "_NR.txt"; }

std::string nr_text(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ' ';
    out += tx::strip(texts[i]);
  }
  return out;
}

namespace {

std::optional<long long> clock_ms(const std::string& clock) {
  auto seconds = core::clock::try_time_to_seconds(clock);
  return seconds ? core::clock::round_to_ms(*seconds) : std::nullopt;
}

}  // namespace

std::vector<core::align::Times> cue_times(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::vector<core::align::Times> out;
  out.reserve(texts.size());
  for (const auto& [start, end] : texts) {
    auto s = clock_ms(start), e = clock_ms(end);
    out.push_back(s && e ? core::align::Times(core::align::Span{*s, *e}) : std::nullopt);
  }
  return out;
}

core::align::Alignment pair_rows(const std::vector<core::align::Times>& english,
                                 const std::vector<core::align::Times>& japanese) {
  auto all_timed = [](const std::vector<core::align::Times>& times) {
    return std::all_of(times.begin(), times.end(), [](const core::align::Times& t) { return t.has_value(); });
  };
  if (all_timed(english) && all_timed(japanese)) return core::align::by_time(english, japanese);
  return core::align::by_position(english.size(), japanese.size());
}

std::vector<core::accounting::Unplaced> unplaced_lines(std::string_view file_text,
                                                       const std::vector<std::string>& cue_texts, bool vtt) {
  namespace acc = core::accounting;
  const std::vector<acc::Unplaced> lines = acc::numbered_lines(file_text);
  std::vector<acc::Unplaced> pieces;
  pieces.reserve(lines.size());
  bool in_block = false;  // the WebVTT header or a NOTE, STYLE or REGION block, up to a blank line
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string_view line = lines[k].text;
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    const bool after_blank = k == 0 || lines[k].position > lines[k - 1].position + 1;
    const bool timing_next =
        k + 1 < lines.size() && lines[k + 1].position == lines[k].position + 1 && cues::starts_cue(lines[k + 1].text);
    if (after_blank) in_block = false;
    if (vtt && after_blank &&
        (k == 0 ? core::subs::starts_with_word(line, "WEBVTT") : core::subs::is_block_keyword(line)))
      in_block = true;
    if (in_block || core::subs::digits_only(tx::strip(line)) || core::subs::looks_like_timing(line) ||
        (vtt && timing_next))
      continue;
    pieces.push_back(lines[k]);
  }
  // A reader keeps the file's order and gives each cue the lines after its
  // timing line, so a placed line stands in the cue that holds the lines
  // before it or in one of the next few (the cues in between lost). The
  // lines are matched to the cues in that order rather than looked for
  // anywhere in the written text (core::accounting::missing_from): subtitles
  // repeat short lines ("はい", "ありがとう", "(笑)") across a file, and a
  // line lost from its cue would count as placed because the same words
  // stand in a cue far away. Each line is also looked for inside one cue's
  // text, never across two.
  constexpr size_t kAhead = 8;
  std::vector<std::string> texts;
  texts.reserve(cue_texts.size());
  for (const std::string& t : cue_texts) texts.push_back(acc::normalised(t));
  std::vector<acc::Unplaced> missing;
  size_t at = 0;
  for (const acc::Unplaced& piece : pieces) {
    const std::string text = acc::normalised(piece.text);
    if (text.empty()) continue;
    size_t c = at;
    while (c < texts.size() && c < at + kAhead && texts[c].find(text) == std::string::npos) ++c;
    if (c < texts.size() && c < at + kAhead)
      at = c;
    else
      missing.push_back(piece);
  }
  return missing;
}

}  // namespace pairsheet
