// The one writer of SRT and WebVTT text, and the strict check every written
// file passes. Cues are written from integer milliseconds by one time
// formatter; before that, normalise repairs what would make a player refuse
// or never show a cue, where the repair is certain, and tells each repair:
//  - a start before zero is moved to zero;
//  - an end not after the start is moved to the start plus kMinCueMillis
//    (a player shows a cue only on the frames inside its span), or to the
//    next cue's start when that comes sooner (after the cue's start), so that
//    the repaired cue does not overlap the next;
//  - a cue number that is no whole number is given its number by place.
// A cue whose times lie past kMaxClockMs, the latest time a subtitle file
// holds, is not written: write refuses the whole file (core::Error, Value)
// with a message that names the cue (Japanese first). Its arithmetic
// saturates: no time given overflows it.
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
  std::string source;  // names the file in a refusal ("" for a paste)
};

// What normalise changed or could not mend, for one cue (its index in the
// list given).
enum class Fix : unsigned char {
  NegativeStart,  // the start was before zero: moved to zero
  NoLength,       // the end was not after the start: moved to start + kMinCueMillis, or the next cue's start
  Number,         // the number was no whole number: numbered by place
  ReadsAsTiming,  // a text line reads as a timing line: written after a word joiner
};
struct Repair {
  size_t cue = 0;
  Fix fix = Fix::NegativeStart;
  long long start_ms = 0, end_ms = 0;  // the times as given
  std::string number;                  // the number as given
  long long written_end_ms = 0;        // NoLength: the end written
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
// line (WebVTT). Refuses a cue past kMaxClockMs (above). Builds with
// CORE_CHECK_WRITES (debug and fuzz builds) stop the program when what it
// wrote does not pass check (its own clock texts aside).
Written write(std::vector<OutCue> cues, const WriteRules& rules);

// The WebVTT form of one text line: the escapes above.
std::string vtt_escape(std::string_view line);

// What the strict reading of a written file finds wrong.
enum class FaultKind : unsigned char {
  NoHeader,       // a WebVTT file without its "WEBVTT" line
  Stray,          // text outside any cue
  Identifier,     // a cue identifier (the writer writes numbers)
  Block,          // a NOTE, STYLE or REGION block
  TimingForm,     // a timing line in another form, or whose times cannot be read
  TextOnTiming,   // text on the timing line
  BlankInCue,     // a blank line inside a cue
  NotEscaped,     // WebVTT text that is not escaped
  NoLength,       // an end not after its start
  NoWholeNumber,  // a cue number that is no whole number
};
struct Fault {
  size_t line = 0;  // 1-based
  FaultKind kind = FaultKind::Stray;
  bool operator==(const Fault& o) const { return line == o.line && kind == o.kind; }
};
// Every fault of a written file, in the order of its lines (a large file is
// read a part at a time). Empty for a file that passes.
std::vector<Fault> check(std::string_view text, Format format);
// A fault in words: "3行目: 字幕の外のテキスト", "line 3: text outside any cue".
Reason fault_words(const Fault& fault);
// The message of a road that will not offer a file that fails the check (its
// first faults named, Japanese first); `source` names the file ("" for a paste).
std::string unchecked_message(std::string_view source, const std::vector<Fault>& faults);
// check, and the refusal (core::Error, Value, unchecked_message) of a file
// that fails it: what every road that writes a subtitle file runs before it
// offers the file.
void require_checked(std::string_view text, Format format, std::string_view source);

// The message that names the repairs (Japanese first, English after), the
// source naming the file ("" for a paste). Empty when there are none.
std::string repairs_message(std::string_view source, const std::vector<Repair>& repairs);

}  // namespace core::subs
