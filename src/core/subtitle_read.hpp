// The one reader of SRT and WebVTT text: the tokens of a subtitle file (the
// arrow, a clock time, a timing line with its WebVTT settings, a cue number)
// and read_cues, which cuts a whole text into cues with times in integer
// milliseconds and gives every line of the text one role (a trace), so that a
// road can say where each line went. Pure text, no Python.
//
// How much damage a reading takes is its tolerance:
//  - Strict: the forms this system writes. SRT "HH:MM:SS,mmm --> HH:MM:SS,mmm"
//    (hours of two digits or more); WebVTT "[H:]MM:SS.mmm --> [H:]MM:SS.mmm"
//    (hours of any width or none) with cue settings after a blank; numbers
//    of ASCII digits; a WebVTT file starts with its "WEBVTT" line.
//  - Upload: what files from elsewhere hold besides: hours of any width or
//    none in both formats, "," or "." before the fraction, a fraction of one
//    to three digits (a decimal fraction: ",5" is 500 ms), no fraction when
//    the hours are there, digits of any script, no blanks (or several) around
//    the arrow, the arrows word processors make of "-->" ("–>", "—>", "—"), a
//    byte-order mark, CR or CRLF line ends, number lines with blanks around
//    them, a WebVTT file without its "WEBVTT" line.
//  - Paste: what machine translation does besides: full-width digits and
//    marks, "。", "．" or "、" before the fraction or the mark lost
//    ("00:00:01000"), blanks inside a time, "." or "," between all four
//    fields of a time ("00.00.01.000"), the arrows it writes ("->", "→",
//    "⇒", "=>", "－＞", ...), zero-width characters, numbers written "3.",
//    "２．", "(3)", "第3", "3番".
//
// What a line is, in the order the reader decides it:
//  - a timing line: a time-shaped word, an arrow of any kind, a time-shaped
//    word (a word holding a digit and a colon), and after a blank what
//    follows (WebVTT cue settings, or text that is no setting, which is the
//    cue's first text). A timing line whose times the tolerance does not read
//    still starts a cue, a cue without times; nothing of it is taken for text;
//  - a cue's number: a line of digits (at most blanks around them) right
//    above a timing line; in WebVTT, any other line that opens a block right
//    above a timing line is the cue's identifier;
//  - WebVTT only: the "WEBVTT" line and the lines after it up to a blank line
//    are the header; a NOTE, STYLE or REGION block (opening a block) runs to
//    the next blank line;
//  - a blank line (white space only);
//  - text: every other line. Text after a timing line belongs to that cue up
//    to where the next cue or block begins, also past a blank line (such a
//    line is marked AfterBlank: the format would end the cue there); text
//    before the first cue belongs to no cue (Stray).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::subs {

enum class Format { Srt, Vtt };
enum class Tolerance { Strict, Upload, Paste };

// ------------------------------------------------------------------ tokens

// The arrow of a timing line. Canonical is "-->"; WordProcessor the forms
// that smart dashes make of it ("–>", "—>", "—"); Translated what machine
// translation writes ("->", "→", "⇒", "=>", "－＞", "－－＞", "―>", "~>", ...).
enum class ArrowKind : unsigned char { Canonical, WordProcessor, Translated };
struct Arrow {
  size_t pos = 0, len = 0;  // byte range in the line
  ArrowKind kind = ArrowKind::Canonical;
};
// The first arrow of any kind in the line.
std::optional<Arrow> find_arrow(std::string_view line);
bool arrow_accepted(ArrowKind kind, Tolerance tolerance);

// The latest time a subtitle file holds, read or written: hours of up to
// nine digits (999999999:59:59,999). The reader refuses a later time
// (TimeProblem::TooLarge), and the writer never writes one.
inline constexpr long long kMaxClockHours = 999'999'999;
inline constexpr long long kMaxClockMs = ((kMaxClockHours * 60 + 59) * 60 + 59) * 1000 + 999;

// Why a time or a timing line could not be read.
enum class TimeProblem : unsigned char {
  None,
  Form,      // not a clock time in a form the tolerance reads
  Range,     // minutes or seconds of 60 or more
  Negative,  // a sign before the time
  TooLarge,  // later than kMaxClockMs: hours of more than nine digits
  Arrow,     // an arrow the tolerance does not read ("->" in an uploaded file)
};

// A clock time of the given text (no blanks around it, but Paste allows
// blanks inside): the milliseconds, or the problem.
struct ClockRead {
  std::optional<long long> ms;
  TimeProblem problem = TimeProblem::None;
};
ClockRead read_clock(std::string_view text, Format format, Tolerance tolerance);

// A timing line read: its two times (both or neither), the texts of the two
// times as they stand in the line, and what follows the end time.
struct TimingRead {
  bool shaped = false;  // the line is a timing line (readable or not)
  std::optional<long long> start_ms, end_ms;
  TimeProblem problem = TimeProblem::None;
  std::string_view start_text, end_text;  // views into the line
  std::string_view settings;              // WebVTT cue settings after the end time
  std::string_view text;                  // what follows the end time and is no setting: cue text
};
TimingRead read_timing(std::string_view line, Format format, Tolerance tolerance);
// Every timing that stands inside a line, left to right, each read forwards
// as read_timing reads a timing at a line's start ("text 00:00:01,000 -->
// 00:00:02,000 text" holds one): a time begins at the line's start, or at a
// digit after a character that is no digit and no time mark, or at a sign
// after a blank; a start time that does not read but does after a blank in
// it ("１． 0:00:01.000") is the time after the blank. `start` and `end` are
// the byte range from the start time to
// the end of the end time; `read` has no settings and no text (what follows
// is the caller's to read).
// Marks a time is made of besides digits (":", ".", ",", their full-width
// forms, and the "。" and "、" machine translation writes in times).
bool clock_mark(char32_t c);

struct TimingAt {
  size_t start = 0, end = 0;
  TimingRead read;
};
std::vector<TimingAt> find_timings(std::string_view line, Format format, Tolerance tolerance);
// read_timing(line, ...).shaped, without reading the times.
bool is_timing_line(std::string_view line, Tolerance tolerance);
// Whether the text after an end time (blanks around it allowed) is cue
// settings: name:value words of the settings WebVTT defines (vertical, line,
// position, size, align, region) with their value forms (Strict; the other
// tolerances take any value, as players leave out a value they do not
// know); in an uploaded SRT file also the coordinates "X1:… X2:… Y1:… Y2:…"
// some SRT files carry.
bool is_cue_settings(std::string_view rest, Format format, Tolerance tolerance);

// The cue number a line holds, as ASCII digits without leading zeros ("0"
// for zero): a line of decimal digits of any script (Strict: ASCII digits,
// no blanks); Paste also "3.", "２．", "(3)", "（３）", "第3", "#3", "No. 3",
// "3番".
std::optional<std::string> cue_number(std::string_view line, Tolerance tolerance);

// A line of white space only (str.isspace, or empty).
bool blank_line(std::string_view line);
// The line opens a WebVTT header ("WEBVTT" alone or followed by a blank or
// tab) or a NOTE, STYLE or REGION block.
bool vtt_header_line(std::string_view line);
bool vtt_block_line(std::string_view line);

// ------------------------------------------------------------------ reading

enum class Role : unsigned char {
  Header,      // the WebVTT header and its metadata lines
  Number,      // a cue's number line
  Identifier,  // a WebVTT cue identifier
  Timing,      // a cue's timing line
  Text,        // a text line of a cue
  Blank,       // white space only
  Block,       // a WebVTT NOTE, STYLE or REGION block
  Stray,       // text before the first cue: no cue's
};
// What is doubtful about a line's role.
enum class Mark : unsigned char {
  None,
  Unreadable,    // Timing: its times could not be read; the cue has none
  TextOnTiming,  // Timing: text after the end time that is no cue setting (the cue's first text)
  AfterBlank,    // Text: after a blank line inside the cue (the format ends a cue at a blank line)
};
inline constexpr uint32_t kNoCue = UINT32_MAX;
struct LineRole {
  Role role = Role::Stray;
  Mark mark = Mark::None;
  uint32_t cue = kNoCue;  // the cue the line belongs to (Number, Identifier, Timing, Text; Blank inside a cue)
};

// A cue as read. Its texts are views into the Reading's text (or, for a cue
// text whose lines do not stand together there, into the Reading's own
// store): they stay valid as long as the Reading does, moved or not.
struct CueRead {
  // Every member has its own initial value: a cue made with emplace_back()
  // is not first cleared byte by byte (as a defaulted constructor would have it).
  CueRead() {}                                // NOLINT(modernize-use-equals-default)
  std::string number;                         // the number line as ASCII digits; empty when the cue has none
  std::string_view identifier;                // a WebVTT identifier that is not a number (stripped); empty when none
  std::optional<long long> start_ms, end_ms;  // both, or neither (Mark::Unreadable)
  TimeProblem problem = TimeProblem::None;
  std::string_view start_text, end_text;  // the times as written on the timing line
  std::string_view settings;              // WebVTT cue settings as written
  std::string_view text;                  // the text lines, each as written (line end off), joined by "\n"
  size_t timing_line = 0;                 // 0-based line of the timing line
  size_t first_line = 0;                  // 0-based line where the cue begins (number, identifier or timing)
  // The lines after the timing line that are the cue's (text, and the blank
  // lines among and after them), up to the next cue, block or the end:
  // [timing_line + 1, text_end).
  size_t text_end = 0;
  bool timed() const { return start_ms.has_value(); }
};

struct Reading {
  Reading() = default;
  // A copy's cues would view the original's text: a Reading is moved, never copied.
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  Reading(Reading&&) = default;
  Reading& operator=(Reading&&) = default;

  Format format = Format::Srt;
  // The text read (as given): the Reading's own copy (owned), or the caller's
  // text (read_cues_in). The copy and the store are held through pointers,
  // so their characters stay where they are when the Reading is moved.
  std::string_view source;
  std::unique_ptr<std::string> owned;
  // The texts of cues whose lines do not stand together in source: a buffer
  // made once, as large as the text read (no cue text is longer than the
  // lines it is made of), and filled from its start; never moved.
  std::unique_ptr<char[]> store;
  size_t store_size = 0, store_capacity = 0;
  // Each line's byte range in source, cut at "\n", "\r\n" and "\r"; a text
  // that ends with a line end has no empty last line.
  std::vector<std::pair<size_t, size_t>> spans;
  std::vector<LineRole> trace;  // one per line
  std::vector<CueRead> cues;
  bool header = false;  // WebVTT: the text starts with a "WEBVTT" line
  bool bom = false;     // the text started with a byte-order mark (not part of line 0)

  size_t line_count() const { return spans.size(); }
  std::string_view line(size_t i) const { return source.substr(spans[i].first, spans[i].second - spans[i].first); }
};

Reading read_cues(std::string_view text, Format format, Tolerance tolerance);
// The same, taking the text over instead of copying it.
Reading read_cues(std::string&& text, Format format, Tolerance tolerance);
// The same on the caller's text, not copied: the text must outlive the Reading.
Reading read_cues_in(std::string_view text, Format format, Tolerance tolerance);
// The same into r, whose memory is kept for the new reading (a caller that
// reads a large text part by part): r's earlier cues and views are gone.
void read_cues_in(Reading& r, std::string_view text, Format format, Tolerance tolerance);
inline Reading read_cues(const char* text, Format format, Tolerance tolerance) {
  return read_cues(std::string_view(text), format, tolerance);
}

// Where a text can be cut into parts of about part_bytes each that read_cues
// reads as it reads the whole text (the same cues, and the same role for
// each line): before a cue that follows a blank line. The byte offsets where
// the parts start, the first 0; a large file read part by part takes little
// memory.
std::vector<size_t> part_starts(std::string_view text, Format format, Tolerance tolerance, size_t part_bytes);

// The text lines of a cue as they stand in the reading, blank lines
// included, from the line after its timing line to text_end (the text on the
// timing line, when there is one, first).
std::vector<std::string_view> cue_lines(const Reading& reading, size_t cue);

// The lines of a text cut as read_cues cuts them: at "\n", "\r\n" and "\r".
std::vector<std::pair<size_t, size_t>> line_spans(std::string_view text);

// ------------------------------------------------------------------ messages

// What is wrong with a timing line whose times cannot be read, in Japanese and
// in English (for a time in another form: how the format writes it).
struct Reason {
  std::string ja, en;
};
Reason time_problem_reason(TimeProblem problem, Format format);

// The message that names an unreadable timing line and what is wrong with it
// (Japanese first, English after): `source` names the file ("" for a paste),
// `line` is 1-based, `timing` the line as written (cut when long).
std::string unreadable_timing_message(std::string_view source, size_t line, std::string_view timing,
                                      TimeProblem problem, Format format);
// A timing line whose times cannot be read: its 1-based line, the line as
// written, and what is wrong with it.
struct UnreadableTiming {
  size_t line = 0;
  std::string timing;
  TimeProblem problem = TimeProblem::None;
  bool operator==(const UnreadableTiming& o) const {
    return line == o.line && timing == o.timing && problem == o.problem;
  }
};
// The messages of the first three such lines, one after the other, and how
// many more there are; empty for none.
std::string unreadable_timings_message(std::string_view source, const std::vector<UnreadableTiming>& timings,
                                       Format format);
// The message for a text that holds no cue with text: nothing to work on.
std::string no_cues_message(std::string_view source, Format format);

}  // namespace core::subs
