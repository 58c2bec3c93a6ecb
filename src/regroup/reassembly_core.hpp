// Native core of the translation reassembly: repair of translated subtitle
// text pasted back into the page, cue triples read from subtitle lines, and
// the pairing of English and Japanese cues for the bilingual workbook.
// Free of Python: errors are core::Error. Text is UTF-8.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace regroup::reassembly {

// ------------------------------------------------------------ pasted text repair

// One rebuilt cue: its number line, its timing line and its one text line.
using Cue = std::array<std::string, 3>;

// Repairs a pasted SRT translation (zero-width characters, broken arrows,
// "、" between digits, spaces in times, lost comma before the milliseconds,
// lost line breaks) or a table pasted from a spreadsheet, into cues.
std::vector<Cue> repair_srt(std::string_view text);
// The WebVTT twin. header_removal cuts everything before the first numbered
// cue of a text (the module's webvtt_remover).
std::vector<Cue> repair_vtt(std::string_view text, const std::function<std::string(std::string)>& header_removal);

// Each cue's three lines joined by "\n", cues separated by a blank line, no
// line end after the last.
std::string join_cues(const std::vector<Cue>& cues);

inline constexpr std::string_view kVttHeader = "WEBVTT\n\n";

// Reads a text in the form join_cues writes back into cues; nullopt when the
// text is not in that form.
std::optional<std::vector<Cue>> split_joined(std::string_view text);

// Whether a timing line holds two times that the readers of the written
// subtitle file accept (SRT: the srt library's timestamps; WebVTT: VTT
// timestamps, hours optional).
bool readable_timing(std::string_view timing, bool vtt);

// ------------------------------------------------------------------- cue triples

struct Triple {
  std::string text;
  std::optional<double> start, end;
  bool operator==(const Triple& o) const { return text == o.text && start == o.start && end == o.end; }
};

// Called for a timing line that cannot be read: its pieces and the reading's message.
using TimeErrorSink = std::function<void(const std::vector<std::string>& pieces, const std::string& message)>;

// Reads the lines of a subtitle file (with or without line ends) into cue
// triples: a digits-only line followed by a timing line starts a cue, a line
// holding "-->" is a timing line, every other line is text. A cue without a
// number line starts at its timing line. to_seconds reads a clock text and
// throws core::Error(Value) for one it cannot read.
std::vector<Triple> parse_segments(const std::vector<std::string>& lines,
                                   const std::function<double(std::string_view)>& to_seconds,
                                   const TimeErrorSink& on_error);

// ------------------------------------------------------------------- workbook rows

struct PairRow {
  long id;  // position of the English cue, counted from 1
  size_t english;  // index into the English triples
  size_t japanese; // index into the Japanese triples
};

// Pairs the cues by position up to the shorter list. English cues without a
// start or an end are reported through skipped(text) and give no row.
std::vector<PairRow> pair_rows(const std::vector<Triple>& english, const std::vector<Triple>& japanese,
                               const std::function<void(const std::string&)>& skipped);

}  // namespace regroup::reassembly
