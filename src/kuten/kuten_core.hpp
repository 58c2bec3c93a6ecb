// Native core of the Japanese caption splitting: the split rule with its time
// shares, VTT timestamps, the WebVTT caption reader and the output names.
// Free of Python: times are whole microseconds (the resolution of Python's
// timedelta), text is UTF-8, errors are core::Error.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kuten {

using Micros = long long;

// timedelta(seconds=x) in microseconds, rounded exactly as Python rounds it.
// Spans beyond 100000 days throw core::Error(Value).
Micros micros_from_seconds(double seconds);
// timedelta.total_seconds().
inline double total_seconds(Micros us) { return static_cast<double>(us) / 1e6; }
inline constexpr Micros kMaxSpan = 100000LL * 86400LL * 1000000LL;

// "。」" -> "」。", "？」" -> "」？", "?」" -> "」?": a closing bracket after a
// sentence mark moves in front of it, so it stays with its sentence.
std::string bracket_swap(std::string_view text);
// The inverse: "」。" -> "。」", "」？" -> "？」", "」?" -> "?」".
std::string bracket_restore(std::string_view text);

struct Piece {
  std::string text;  // bracket-swapped, not stripped
  Micros start, end;
};

// The end a caption is split up to: its own end, or, when that is not after
// its start, the start plus core::subs::kMinCueMillis, so that no piece of it
// has times that run backwards or a length no player shows.
Micros shown_end(Micros start, Micros end);

// Cuts a caption's text (stripped) after every "。", "？" and "?" and the
// closing brackets and quotes right after the mark (」』）］｝〉》】〕”’ ) ]), and
// shares the span start..shown_end(start, end) among the non-empty pieces by
// their length in characters. Each piece starts where the one before ended;
// the last ends at that end. Each piece is bracket-swapped on its own, so a
// bracket after a run of marks stays with the last of them ("本当？？」" gives
// "本当？" and "」？"): restored, the pieces join up to the stripped text, but
// that a "」" written right before a mark comes back after it.
std::vector<Piece> split_caption(std::string_view text, Micros start, Micros end);

// VTT timestamp at the start of the text: optional hours of any width, then
// MM:SS.mmm (anything after the milliseconds is ignored); nullopt when the
// text does not start with one. Throws core::Error(Value) for hours too large
// for a time span.
std::optional<Micros> parse_vtt_time(std::string_view text);
// H:MM:SS.mmm, hours unpadded and unlimited, milliseconds truncated.
std::string format_vtt_time(Micros us);

struct Caption {
  std::optional<std::string> id;  // the number (or identifier) line
  std::optional<Micros> start, end;
  std::string text;  // each text line stripped and followed by one blank
};

// The lines to read captions from: the header cut of the file's lines (from
// its first numbered cue), unless the cut took away a timing line, as it does
// with cues before the first numbered one (cues with a text identifier such as
// "intro", or none); then all the lines, whose header and comment blocks the
// reader skips itself, broken into lines as the cut breaks them.
std::vector<std::string> caption_lines(const std::vector<std::string>& all, std::vector<std::string> cut);

// Reads the lines of a WebVTT file (after its header cut) into captions.
// Header, NOTE, STYLE and REGION blocks are skipped up to a blank line or a
// timing line; a cue without a number line and a timing line without blanks
// around "-->" are read as cues.
// Throws core::Error(Value) "Invalid time format: <text>" for a timing line
// whose times cannot be read.
std::vector<Caption> read_vtt_captions(const std::vector<std::string>& lines);

// The WebVTT file of captions, each with its id and times: the header, then
// per caption its id line, timing line, one text line (brackets restored,
// stripped) and an empty line.
std::string vtt_file_text(const std::vector<Caption>& captions);

// The kind of a batch input, by the ending of its path alone, letter case
// counting; nullopt for any other path.
enum class CaptionFile { Vtt, Srt };
std::optional<CaptionFile> caption_file_kind(std::string_view path);

// The output file name for an input path: its base name without extension,
// a trailing "_ja" dropped, then "_sp_ja.srt" or "_sp_ja.vtt". A name already
// in `used` gets "_2", "_3", ... before that suffix; the result is added.
std::string output_name(std::string_view input_path, CaptionFile kind, std::set<std::string>& used);

}  // namespace kuten
