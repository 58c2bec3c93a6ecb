// Small line and number helpers shared by the subtitle roads (the reading of
// subtitle files is subtitle_read.hpp's). Pure text, no Python. "Digits" are
// decimal digits of any script (str.isdecimal).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace core::subs {

// The two subtitle formats the application reads and writes.
enum class Kind { Srt, Vtt };

// A cue as the readers give it: its number, its two times as written and its
// text (what a reader puts into the text, and how the lines are joined, is
// the reader's own).
struct Cue {
  std::string id;  // ASCII decimal digits without leading zeros ("0" for zero)
  std::string start;
  std::string end;
  std::string text;
};

// The length given to a cue whose own times leave it none (its end at or
// before its start) when it is written: a player shows a cue only on the
// frames that fall inside its span, so a zero-length cue never appears and
// one of a few milliseconds flashes for one frame at most; a second is about
// the shortest time in which a short line can be read.
inline constexpr long long kMinCueMillis = 1000;

// A cue that lasts longer than this is too long to read along: the
// transcription names its segments that do, and the regrouping its cues.
inline constexpr long long kLongCueMillis = 60000;

// The first character is a digit.
bool starts_with_digit(std::string_view s);
// One digit or more and nothing else.
bool digits_only(std::string_view line);
// str.strip() leaves nothing.
bool is_blank(std::string_view line);

// Decimal digits of any script as ASCII, without leading zeros ("0" for none).
std::string ascii_number(std::string_view digits);
// An ASCII decimal number plus one.
std::string increment(std::string n);
// Whether ASCII decimal number a (without leading zeros) is greater than b.
bool number_after(std::string_view a, std::string_view b);
// The text without zero-width spaces, joiners and byte-order marks
// (U+200B..U+200D, U+FEFF), or without U+200B ZERO WIDTH SPACE only.
enum class ZeroWidth { All, SpacesOnly };
std::string remove_zero_width(std::string_view text);
// Whether the text holds one of those four characters.
bool holds_zero_width(std::string_view text);
void remove_zero_width_in_place(std::string& text, ZeroWidth which = ZeroWidth::All);
// The text cut at every "\n" (a final empty line included), as views into it.
std::vector<std::string_view> split_lf(std::string_view s);

}  // namespace core::subs
