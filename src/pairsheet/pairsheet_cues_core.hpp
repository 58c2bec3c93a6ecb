// Cutting the text of an SRT or WebVTT file into cues, without Python.
//
// A cue is a timing line ("start --> end", optionally followed by cue settings
// after a blank or tab) with the text lines after it, optionally preceded by
// an identifier line:
//  - a digits-only line directly before a timing line is the cue number (a
//    digits-only line anywhere else is text);
//  - in WebVTT, the first line of a block directly before a timing line is the
//    cue's identifier even when it is not a number.
// A cue's text runs from the line after its timing line up to the line feed in
// front of the next cue (its identifier or, when it has none, its timing
// line), so a blank line between cues leaves one line feed at the end of the
// text. A timing line that cannot be read (starts_cue) ends the text before
// it too, with its identifier: the lines after it belong to no cue, and the
// tab names them rather than let them stand beside the cue above. In WebVTT, NOTE, STYLE and REGION blocks end the text
// as well and are never text themselves. Lines before the first cue (headers) belong to no cue.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/subtitle_lines.hpp"

namespace pairsheet::cues {

using core::subs::Cue;  // the text as captured: line feeds are kept in it
using core::subs::Kind;

// A cue as parts of the text it was read from (valid while that text is).
struct CueRef {
  std::string id;
  std::string_view start;
  std::string_view end;
  std::string_view text;
};

// Whether a line stands where a cue's timing line stands: it looks like one
// (core::subs::looks_like_timing), or it is a timing line damaged beyond
// what the readers take: two clock times of three fields or more each
// ("00:00:01,000", "0:01:02"), written with full-width marks, "、" or "。",
// and blanks anywhere, with "->", "→", "⇒", "=>" or "－＞" between them.
bool starts_cue(std::string_view line);

// The cues of `text` (line ends "\n") in text order. Times must have hours of
// exactly two or one digit(s), the same in both times; two-digit hours are
// read for SRT, one-digit hours for WebVTT, and the other width only when the
// first finds no cue at all. SRT times use "," before the three digits of
// milliseconds, WebVTT times ".". A cue without a numeric identifier takes
// the number after the previous cue's (1 for the first). The cues are views
// into `text`: nothing of it is copied.
std::vector<CueRef> parse_refs(std::string_view text, Kind kind);

// The WebVTT text cleaned as the header removal cleans it, without cutting:
// U+200B, U+200C, U+200D and U+FEFF removed, "\r\n" and "\r" turned into "\n".
// In place: the text only shrinks, so no second copy is made.
void clean_vtt_in_place(std::string& text);

// The text with every line feed replaced by one blank.
std::string flatten(std::string_view text);

}  // namespace pairsheet::cues
