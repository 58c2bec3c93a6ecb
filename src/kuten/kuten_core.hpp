// Native core of the Japanese caption splitting: the split rule with its time
// shares, VTT timestamps, caption files read and written through the shared
// subtitle reader and writer, and the output names.
// Free of Python: times are whole microseconds (the resolution of Python's
// timedelta), text is UTF-8, errors are core::Error.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/subtitle_read.hpp"
#include "core/subtitle_write.hpp"

namespace kuten {

using Micros = long long;

// timedelta(seconds=x) in microseconds, rounded exactly as Python rounds it.
// Spans beyond kMaxSpan throw core::Error(Value).
Micros micros_from_seconds(double seconds);
// timedelta.total_seconds().
inline double total_seconds(Micros us) { return static_cast<double>(us) / 1e6; }
// The longest span handled: every time a subtitle file holds
// (core::subs::kMaxClockMs, hours of nine digits), as the other roads take it.
inline constexpr Micros kMaxSpan = (core::subs::kMaxClockMs + 1) * 1000;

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
// has times that run backwards or a length no player shows; the start of the
// caption after it (`next`, when known) when that comes sooner, so that the
// pieces overlap no later caption.
Micros shown_end(Micros start, Micros end, std::optional<Micros> next = std::nullopt);

// Cuts a caption's text (stripped) after every "。", "？" and "?" and the
// closing brackets and quotes right after the mark (」』）］｝〉》】〕”’ ) ]), and
// shares the span start..shown_end(start, end, next) among the non-empty pieces by
// their length in characters. Each piece starts where the one before ended;
// the last ends at that end. Each piece is bracket-swapped on its own, so a
// bracket after a run of marks stays with the last of them ("本当？？」" gives
// "本当？" and "」？"): restored, the pieces join up to the stripped text, but
// that a "」" written right before a mark comes back after it.
// Markup (core/markup.hpp) is no text: a mark inside it cuts nothing, it
// never counts in the shares (the times are those of the same caption
// without it), and it is never cut nor left alone in a piece; a piece inside
// an open tag has it closed at its end and opened again at the start of the
// next piece ("<i>こんにちは。</i>", "<i>元気ですか？</i>"), and override blocks
// before the text ({\an8}) start every piece. A caption of markup alone
// gives no piece.
std::vector<Piece> split_caption(std::string_view text, Micros start, Micros end,
                                 std::optional<Micros> next = std::nullopt);

// VTT timestamp at the start of the text: optional hours of any width, then
// MM:SS.mmm (anything after the milliseconds is ignored); nullopt when the
// text does not start with one. Throws core::Error(Value) for hours too large
// for a time span.
std::optional<Micros> parse_vtt_time(std::string_view text);
// H:MM:SS.mmm, hours unpadded and unlimited, milliseconds truncated.
std::string format_vtt_time(Micros us);

// The kind of a caption file, by the ending of its path alone, letter case
// counting; nullopt for any other path.
enum class CaptionFile { Vtt, Srt };
std::optional<CaptionFile> caption_file_kind(std::string_view path);

struct Caption {
  std::optional<std::string> id;  // the number or identifier line, stripped; none when the cue has none
  Micros start = 0, end = 0;
  // SRT: the text lines as written, joined by "\n" (as srt items hold them);
  // WebVTT: each text line stripped and followed by one blank.
  std::string text;
};

// A caption file as the shared subtitle reader reads an upload.
struct CaptionRead {
  std::vector<Caption> captions;
  // The first timing line whose times cannot be read:
  // such a file is not split at all.
  struct Unreadable {
    size_t line = 0;     // 1-based
    std::string timing;  // the line as written
    std::string time;    // the time that cannot be read (the whole timing for an arrow)
    core::subs::TimeProblem problem = core::subs::TimeProblem::Form;
  };
  std::optional<Unreadable> unreadable;
  std::vector<size_t> stray;  // 1-based lines of text before the first cue, which belong to no cue
  size_t lines = 0;           // of the text
};
CaptionRead read_caption_file(std::string text, CaptionFile kind);

// Why a file read so cannot be split, naming it by `name` (Japanese first):
// an unreadable timing line, or no cue with text. Empty when it can be.
std::string refusal(const CaptionRead& read, CaptionFile kind, std::string_view name);

// The WebVTT file of captions, each with its id, times and one text line
// (brackets restored, stripped), through the shared writer: the header, then
// per caption its id line, timing line, text and an empty line.
core::subs::Written vtt_file(const std::vector<Caption>& captions);

// A whole file split: the text of its "_sp_ja" file, or why it was not split.
struct SplitFile {
  std::string refusal;             // Japanese first, naming the file; empty when it was split
  std::string output;              // the split file
  std::vector<std::string> notes;  // what the page is told besides: lines left out, the writer's repairs
};
// Reads the text of a caption file (named `name` in the messages), splits
// every caption and writes the pieces: WebVTT as vtt_file writes them,
// numbered from 1; SRT as srt's compose writes them (in order of start and
// end, numbered from 1, milliseconds cut). The text is taken in parts of
// about part_bytes (core::subs::part_starts); the result does not depend on
// their size.
inline constexpr size_t kPartBytes = 1 << 20;
SplitFile split_file(std::string text, CaptionFile kind, std::string_view name, size_t part_bytes = kPartBytes);

// The output file name for an input path: its base name without extension,
// a trailing "_ja" dropped, then "_sp_ja.srt" or "_sp_ja.vtt". A name already
// in `used` gets "_2", "_3", ... before that suffix; the result is added.
std::string output_name(std::string_view input_path, CaptionFile kind, std::set<std::string>& used);

}  // namespace kuten
