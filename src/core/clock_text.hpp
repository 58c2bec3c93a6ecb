// Clock texts: reading "H:MM:SS,mmm", "MM:SS.mmm" and looser forms into
// seconds, and writing seconds as SRT or WebVTT clock texts. Shared by the
// modules that read and write subtitle times. Pure text, no Python.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace core::clock {

// Reads a clock text into seconds: "H:MM:SS,mmm", "H:MM:SS.mmm", "MM:SS.mmm"
// and looser forms. Two or three ":"-separated fields (minutes:seconds or
// hours:minutes:seconds), each read like Python's float() (white space around
// it, sign, fraction, exponent, any Unicode decimal digits); the seconds field
// may have "," instead of ".". Result hours*3600 + minutes*60 + seconds.
// Throws core::Error(Value) "Error converting time: <time_str>, <reason>", the
// reason being "Unexpected time format: <time_str>" for a wrong field count or
// "could not convert string to float: '<field>'" for a field that is no number.
double time_to_seconds(std::string_view time_str);
// Same reading, nullopt instead of the error.
std::optional<double> try_time_to_seconds(std::string_view time_str);

enum class Clock { Vtt, Srt };

// Writes seconds as a clock text: Vtt "H:MM:SS.mmm" (hours unpadded), Srt
// "HH:MM:SS,mmm" (hours padded to two digits). The value is rounded to whole
// milliseconds first (nearest, exact ties to even) and only then split, so the
// seconds never read 60 and the milliseconds never 1000. Negative values split
// with floored division (-0.5 gives "-1:59:59.500"). Throws core::Error(Value)
// "cannot convert float NaN to integer" for an infinite value or NaN, as
// Python's int(seconds // 3600) does (inf // 3600 is NaN).
std::string seconds_to_clock(double seconds, Clock form);
// The same from a whole number of milliseconds.
std::string ms_to_clock(long long ms, Clock form);
// ms_to_clock(ms, form) appended to out.
void append_ms_clock(std::string& out, long long ms, Clock form);
// The clock text of `hours` (a decimal integer text of any size, a "-" in
// front allowed) and the milliseconds rest_ms (0 to 3599999) after them.
std::string clock_of(std::string_view hours, int rest_ms, Clock form);
// Milliseconds of a finite value, rounded as seconds_to_clock rounds
// (nullopt when it does not fit in 64 bits).
std::optional<long long> round_to_ms(double seconds);

}  // namespace core::clock
