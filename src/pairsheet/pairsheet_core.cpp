/*
 * Holds the bilingual workbook's own rules as plain functions with no Python objects. The
 * extension and base-name helpers feed workbook_name and nr_name, and nr_text builds the NR text's
 * contents. cue_times turns each cue's Start and End texts into an optional millisecond span, and
 * pair_rows uses those spans to choose between pairing by time and pairing by position. The two
 * message builders return the Japanese-first texts for input that cannot be used.
 */
#include "pairsheet/pairsheet_core.hpp"

#include <algorithm>
#include <optional>

#include "core/subtitle_read.hpp"
#include "core/text.hpp"

namespace pairsheet {

namespace tx = core::text;

std::string lower_ext(std::string_view path) { return tx::lower(core::path::splitext(path).second); }

std::string base_name(std::string_view path) { return core::path::splitext(core::path::basename(path)).first; }

bool is_subtitle_ext(std::string_view ext) { return ext == ".srt" || ext == ".vtt"; }

std::string workbook_name(Mode mode, std::string_view base, std::string_view ext, std::string_view tail) {
  // Any extension other than ".srt" gets the "_vtt" names.
  const bool srt = ext == ".srt";
  std::string name(base);
  switch (mode) {
    case Mode::Pair: return name + (srt ? "_pair_srt.xlsx" : "_pair_vtt.xlsx");
    // append changes name itself, so base "talk", tail "_v2" and ".srt" give "talk_v2_srt.xlsx".
    case Mode::EnglishOnly: return name.append(tail) + (srt ? "_srt.xlsx" : "_vtt.xlsx");
    case Mode::JapaneseOnly:
      // One "_ja" in a name: a Japanese file's own (talk_ja.srt, talk_sp_ja.srt) is not doubled.
      if (!tx::endswith(name, "_ja")) name += "_ja";
      return name + (srt ? "_srt.xlsx" : "_vtt.xlsx");
  }
  // Reached only for a value outside the three enumerators, which yields the bare base name.
  return name;
}

std::string nr_name(std::string_view base) { return std::string(base) + "_NR.txt"; }

std::string nr_text(const std::vector<std::string>& texts) {
  std::string out;
  // A text that strips to nothing still adds its blank, so {"a", "", "b"} gives "a  b"; an empty
  // vector gives "".
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ' ';
    out += tx::strip(texts[i]);
  }
  return out;
}

namespace {

std::optional<long long> clock_ms(const std::string& clock) {
  // Clocks of both formats are read with the SRT format and the upload tolerance; the result is
  // empty when the clock text cannot be read.
  return core::subs::read_clock(clock, core::subs::Format::Srt, core::subs::Tolerance::Upload).ms;
}

}  // namespace

std::vector<core::align::Times> cue_times(const std::vector<std::pair<std::string, std::string>>& texts) {
  std::vector<core::align::Times> out;
  out.reserve(texts.size());
  for (const auto& [start, end] : texts) {
    auto s = clock_ms(start), e = clock_ms(end);
    // One unreadable clock, start or end, makes the whole cue untimed.
    out.push_back(s && e ? core::align::Times(core::align::Span{*s, *e}) : std::nullopt);
  }
  return out;
}

core::align::Alignment pair_rows(const std::vector<core::align::Times>& english,
                                 const std::vector<core::align::Times>& japanese) {
  auto all_timed = [](const std::vector<core::align::Times>& times) {
    return std::all_of(times.begin(), times.end(), [](const core::align::Times& t) { return t.has_value(); });
  };
  // A single untimed cue in either list sends every row to position pairing; two empty lists count
  // as all timed and go to by_time.
  if (all_timed(english) && all_timed(japanese)) return core::align::by_time(english, japanese);
  return core::align::by_position(english.size(), japanese.size());
}

std::string no_cue_message(std::string_view file_name) {
  const std::string name(file_name);
  return "「" + name +
         "」に字幕のキューが見つかりません。番号とタイムスタンプの行（00:00:01,000 --> 00:00:02,000 "
         "のような行）のあるsrt/vttファイルを選んでください。(No subtitle cue was found in " +
         name + ": choose a subtitle .srt or .vtt file with its numbers and timing lines.)";
}

std::string wrong_input_message(std::string_view file_name) {
  const std::string name(file_name);
  return "入力に誤りがあります。「" + name + "」はsrtでもvttでもありません。(Wrong input: " + name +
         " is neither an .srt nor a .vtt file.)";
}

}  // namespace pairsheet
