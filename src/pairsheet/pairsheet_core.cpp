#include "pairsheet/pairsheet_core.hpp"

#include <algorithm>

#include "core/text.hpp"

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

std::vector<PairRow> pair_by_position(size_t english_cues, size_t japanese_cues) {
  std::vector<PairRow> rows;
  const size_t n = std::max(english_cues, japanese_cues);
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) rows.push_back(PairRow{i, i < english_cues, i < japanese_cues});
  return rows;
}

}  // namespace pairsheet
