// The bilingual workbook's own rules, free of Python: which cues share a row,
// what the workbook and the NR text are called, and what the NR text holds.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pairsheet {

enum class Mode { Pair, EnglishOnly, JapaneseOnly };

// The last extension of a path, lower-cased (".srt"); empty when it has none.
std::string lower_ext(std::string_view path);
// The file name of a path without its last extension.
std::string base_name(std::string_view path);
// Whether a lower-cased extension names a subtitle format the workbook reads.
bool is_subtitle_ext(std::string_view ext);

// The workbook's file name for the mode's source file (base name `base`,
// lower-cased extension `ext`, ".srt" or ".vtt"); `tail` enters English-only
// names only.
std::string workbook_name(Mode mode, std::string_view base, std::string_view ext, std::string_view tail);
// The NR text's file name beside an English-only workbook.
std::string nr_name(std::string_view base);
// The NR text: the English texts stripped, joined by one blank.
std::string nr_text(const std::vector<std::string>& texts);

// One row of a pair workbook: the cues at `index` of the English and of the
// Japanese list, as far as each list reaches. Rows pair by position; past
// the shorter list a row holds the longer list's cue alone, and the row's
// number and times come from the English cue when there is one.
struct PairRow {
  size_t index;
  bool english;
  bool japanese;
};
std::vector<PairRow> pair_by_position(size_t english_cues, size_t japanese_cues);

}  // namespace pairsheet
