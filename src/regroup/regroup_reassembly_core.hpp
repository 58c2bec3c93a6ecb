// Native core of the translation reassembly: cue triples read from subtitle
// lines, the rows of the bilingual workbook, and the translate handler's
// names and messages (the pasted translation itself: regroup_paste_core).
// Free of Python: errors are core::Error. Text is UTF-8.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace regroup::reassembly {

// ------------------------------------------------------------------- cue triples

struct Triple {
  std::string text;
  std::optional<double> start, end;
  bool operator==(const Triple& o) const { return text == o.text && start == o.start && end == o.end; }
};

// Called for a timing line that cannot be read: its pieces and the reading's message.
using TimeErrorSink = std::function<void(const std::vector<std::string>& pieces, const std::string& message)>;

// Reads the lines of a subtitle file (with or without line ends) into cue
// triples through the shared subtitle reader (upload tolerance; WebVTT when
// the lines hold a WEBVTT header or their first time has a "." before its
// fraction): each cue with text lines after its timing (blank ones count)
// gives a triple of its lines, stripped and joined by blanks, and its times
// in seconds; text before the first cue gives a first triple without times.
// A timing line that cannot be read gives its cue no times and is told to
// on_error, with the pieces of the line around " --> " and the message
// to_seconds throws (core::Error(Value)) for the first piece it cannot read.
std::vector<Triple> parse_segments(const std::vector<std::string>& lines,
                                   const std::function<double(std::string_view)>& to_seconds,
                                   const TimeErrorSink& on_error);

// ------------------------------------------------------------------- the handlers' files

// The page's warning for a press of the translate button that lacks an input:
// what is missing and what to do, Japanese first.
std::string missing_translate_input(bool no_upload, bool no_paste, bool no_regrouped);

// Whether a path ends in ".srt" or ".vtt" (any letter case), and in ".vtt".
bool subtitle_path(std::string_view path);
bool vtt_path(std::string_view path);
// The bilingual workbook's path: the English file's with ".xlsx" in place of its extension.
std::string workbook_path(std::string_view english_path);

// One row of the bilingual workbook: English and Japanese cues paired by
// their times (core/cue_align.hpp). Several cues on one side of a row have
// their texts joined by a line break. A row without a partner keeps that
// side's cells empty; a Japanese cue alone shows its own times.
struct WorkbookRow {
  std::optional<size_t> id;  // the first English cue's position counted from 1
  std::optional<double> start, end;
  std::optional<std::string> english, japanese;
};
struct WorkbookRows {
  std::vector<WorkbookRow> rows;
  bool japanese_alone = false;  // some row has no English cue (and no ID)
};
// The workbook's rows. English cues without a start or an end give no row;
// each is told to skipped (its text), and one note names them all (by their
// place and text) to unmatched. No English cue at all gives no row. The note
// about cues without a partner, when there are any, naming the first of them
// by place, time and text, goes to unmatched too, after the note that names
// a clock shift taken off the Japanese times, when one was.
WorkbookRows workbook_rows(const std::vector<Triple>& english, const std::vector<Triple>& japanese,
                           const std::function<void(const std::string&)>& skipped,
                           const std::function<void(const std::string&)>& unmatched);

}  // namespace regroup::reassembly
