// The bilingual workbook's own rules, free of Python: which cues share a row,
// what the workbook and the NR text are called, and what the NR text holds.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cue_align.hpp"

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
// names only. A Japanese-only name holds one "_ja": a base that ends with
// "_ja" gets no second one.
std::string workbook_name(Mode mode, std::string_view base, std::string_view ext, std::string_view tail);
// The NR text's file name beside an English-only workbook.
std::string nr_name(std::string_view base);
// The NR text: the English texts stripped, joined by one blank.
std::string nr_text(const std::vector<std::string>& texts);

// The times of cues from their "Start" and "End" texts: nullopt for a cue
// either of whose texts cannot be read.
std::vector<core::align::Times> cue_times(const std::vector<std::pair<std::string, std::string>>& texts);

// The rows of a pair workbook: the cues of the two files paired by their
// times (core/cue_align.hpp). When a time of either file could not be read,
// the cues pair by position, as this workbook always paired them: past the
// shorter file a row holds the longer file's cue alone.
core::align::Alignment pair_rows(const std::vector<core::align::Times>& english,
                                 const std::vector<core::align::Times>& japanese);

// The message for a subtitle file in which the reader found no cue (Japanese
// first): no workbook is made of it.
std::string no_cue_message(std::string_view file_name);
// The message for a file whose extension is neither ".srt" nor ".vtt" in
// English-only and Japanese-only mode; it begins with the words this tab has
// always printed, "入力に誤りがあります。".
std::string wrong_input_message(std::string_view file_name);

}  // namespace pairsheet
