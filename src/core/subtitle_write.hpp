// The one writer of SRT and WebVTT text, and the strict check every written
// file passes. Cues are written from integer milliseconds by one time
// formatter; before that, normalise repairs what would make a player refuse
// or never show a cue, where the repair is certain, and tells each repair:
//  - a start before zero is moved to zero;
//  - an end not after the start is moved to the start plus kMinCueMillis
//    (a player shows a cue only on the frames inside its span);
//  - a cue number that is no whole number is given its number by place.
// The text is written in the format's form: line ends as "\n", no blank line
// inside a cue (it would end the cue), WebVTT text escaped ("&", "<" and ">"
// that are no character reference or tag the format defines as "&amp;",
// "&lt;", "&gt;", so "-->" never stands in it). A text line that a reader
// would take for a timing line is written after a word joiner (U+2060, shown
// as nothing), and the cue is named.
// Pure text, no Python.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/subtitle_lines.hpp"  // kMinCueMillis
#include "core/subtitle_read.hpp"

namespace core::subs {

struct OutCue {
  std::string number;  // written when the rules keep the numbers
  long long start_ms = 0, end_ms = 0;
  std::string text;      // its lines, joined by "\n"
  std::string settings;  // WebVTT cue settings, written after the end time
};

enum class Numbers : unsigned char { ByPlace, Kept };
// What follows the last cue's text line: its line end alone, or a blank line as well.
enum class Ending : unsigned char { LineEnd, BlankLine };
enum class VttHours : unsigned char { Unpadded, Padded };  // "0:00:01.000" or "00:00:01.000"

struct WriteRules {
  Format format = Format::Srt;
  Numbers numbers = Numbers::ByPlace;
  Ending ending = Ending::BlankLine;
  VttHours vtt_hours = VttHours::Unpadded;
  std::string header = "WEBVTT";  // WebVTT: the first line, a blank line after it
  bool strip_lines = true;        // each text line without blanks at its ends
  // A caller's own clock texts, written as given in place of clock_text: the
  // start (end false) or the end of the cue at that place (a module function
  // that a caller replaced writes the times). Unset: clock_text.
  std::function<std::string(size_t cue, bool end)> clock_texts;
};

// What normalise changed or could not mend, for one cue (its index in the
// list given).
enum class Fix : unsigned char {
  NegativeStart,  // the start was before zero: moved to zero
  NoLength,       // the end was not after the start: moved to start + kMinCueMillis
  Number,         // the number was no whole number: numbered by place
  ReadsAsTiming,  // a text line reads as a timing line: written after a word joiner
};
struct Repair {
  size_t cue = 0;
  Fix fix = Fix::NegativeStart;
  long long start_ms = 0, end_ms = 0;  // the times as given
  std::string number;                  // the number as given
};

struct Written {
  std::string text;
  std::vector<Repair> repairs;
};

// The time of one clock text of the format: SRT "HH:MM:SS,mmm", WebVTT
// "H:MM:SS.mmm" (or with hours of two digits). ms is not negative.
std::string clock_text(long long ms, Format format, VttHours hours = VttHours::Unpadded);

// Repairs the cues in place (the list above) and returns what was repaired.
std::vector<Repair> normalise(std::vector<OutCue>& cues, const WriteRules& rules);

// The whole file: normalise, then each cue as its number line, timing line
// and text lines, cues separated by a blank line; WebVTT starts with the
// header line and a blank line. No cue: "" (SRT) or the header and a blank
// line (WebVTT).
Written write(std::vector<OutCue> cues, const WriteRules& rules);

// The WebVTT form of one text line: the escapes above.
std::string vtt_escape(std::string_view line);

// What the strict reading of a written file finds wrong, one entry per
// fault, each naming its line (1-based): lines that are no part of a cue,
// timings in another form or that cannot be read, an end not after its
// start, numbers that are no whole number, a blank line inside a cue,
// WebVTT text that is not escaped, a WebVTT file without its header.
// Empty for a file that passes.
std::vector<std::string> check(std::string_view text, Format format);

// The message that names the repairs (Japanese first, English after), the
// source naming the file ("" for a paste). Empty when there are none.
std::string repairs_message(std::string_view source, const std::vector<Repair>& repairs);

}  // namespace core::subs
