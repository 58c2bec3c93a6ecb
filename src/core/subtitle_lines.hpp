// Line classification and small readers shared by the subtitle parsers:
// what a line of an SRT or WebVTT file is (timing, number, blank, block
// keyword) and position-advancing readers for its time fields. Pure text,
// no Python. "Digits" are decimal digits of any script (str.isdecimal).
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

bool is_blank_or_tab(char c);

// Readers: on success they move pos past what they read and return true; on
// failure the result is false and pos may have moved.
bool take_digits(std::string_view s, size_t& pos, int n);  // exactly n digits
bool take_char(std::string_view s, size_t& pos, char c);
// h:mm:ss<sep>mmm with exactly hour_width hour digits.
bool take_time(std::string_view s, size_t& pos, int hour_width, char sep);

bool starts_with_digit(std::string_view s);
// One digit or more and nothing else.
bool digits_only(std::string_view line);
// str.strip() leaves nothing.
bool is_blank(std::string_view line);
// Any line that starts a cue, whatever its time format: a time-like run of
// digits, ":", "." and ",", an arrow, and a digit after it.
bool looks_like_timing(std::string_view line);
// The line is `word`, or starts with it followed by a blank or tab.
bool starts_with_word(std::string_view line, std::string_view word);
// First line of a WebVTT comment, style or region block (NOTE, STYLE, REGION).
bool is_block_keyword(std::string_view line);

// Decimal digits of any script as ASCII, without leading zeros ("0" for none).
std::string ascii_number(std::string_view digits);
// An ASCII decimal number plus one.
std::string increment(std::string n);
// The text without zero-width spaces, joiners and byte-order marks
// (U+200B..U+200D, U+FEFF), or without U+200B ZERO WIDTH SPACE only.
enum class ZeroWidth { All, SpacesOnly };
std::string remove_zero_width(std::string_view text);
void remove_zero_width_in_place(std::string& text, ZeroWidth which = ZeroWidth::All);
// A time as a person or a translation service may have typed it, in ASCII:
// decimal digits of any script as "0"-"9", "：" as ":", "、" and "，" as ",",
// "。" and "．" as ".", and every white space left out.
std::string ascii_time(std::string_view text);
// The text cut at every "\n" (a final empty line included), as views into it.
std::vector<std::string_view> split_lf(std::string_view s);

}  // namespace core::subs
