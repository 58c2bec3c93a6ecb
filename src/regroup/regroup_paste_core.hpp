// The paste road of the translation reassembly: a translation pasted back into
// the page (subtitle text as a machine translation gives it back, or a table
// copied from a spreadsheet) read into cues, and the Japanese subtitle file
// written from them. Free of Python; text is UTF-8.
//
// Reading a paste. The text is cleaned (zero-width characters, CR and CRLF
// line ends, code fences, arrows broken as "- ->" between two times). The
// damage a time takes ("、" or blanks inside it, a lost mark before the
// milliseconds) is read by the shared reader where it reads a time; cue
// text is never mended as a time. A paste without a timing is a table
// (tab-separated cells: number, start, end, text). Otherwise each line is cut
// at its timings (a paste that lost its line breaks has many on one line):
// the number right before a timing and its WebVTT cue settings after it go
// onto lines of their own, and the shared subtitle reader (paste tolerance)
// reads the result; every line of that reading keeps the line of the paste
// it came from, so each text piece is accounted for by its role, never by a
// search for its text. On the reading:
//  - a cue's text is its text as pasted, with no blanks at either end, but
//    for one join: its lines run on without a break, with a blank where two
//    words of a script written with blanks meet and a line break kept before
//    a line that begins a turn of dialogue ("- うん。"); blanks, ideographic
//    spaces, carets, digits, commas, colons and arrows stay as written;
//  - a number line, text lines and then a timing line: the text is that cue's;
//  - a number line after a blank line, followed by text and no timing: a cue
//    whose timing line was lost;
//  - digits ending a text right before a timing (the last word, or glued to
//    it) are its cue number only where they continue the numbering, in a
//    paste that numbers its other cues; digits glued to a start time
//    ("200:00:02,000") are split off where they continue the numbering;
//  - a block after a blank line with neither number nor timing is no cue's by
//    the format (a closing remark, or a cue whose number and timing lines were
//    both lost); lines of dashes outside a cue's own lines are separators, no
//    text; text before the first cue belongs to no cue;
//  - a timing that cannot be read still makes a cue; its times are guessed.
// Every guess is named in what the page is told.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/subtitle_read.hpp"

namespace regroup::paste {

using core::subs::Format;

// How a cue came by what the paste did not plainly give it.
enum class Guess : unsigned char {
  None,
  TimesUnread,  // its timing line is there but its times cannot be read
  TimingLost,   // its number line is followed by text without a timing line
  NumberTaken,  // digits ending the text before its timing were taken as its number
  NumberSplit,  // its number stood glued to its start time
};

// A stretch of Reading::text.
struct Slice {
  uint32_t offset = 0, size = 0;
};

// A text piece of the paste: a line (a part of a line that also holds a
// timing, or a cell of a table) and where it stands.
struct Piece {
  uint32_t position = 0;  // 1-based line of the paste, or row of a table
  Slice text;             // stripped
};

// Consecutive pieces.
struct Span {
  uint32_t first = 0, count = 0;
};

struct Cue {
  std::string number;  // ASCII digits without leading zeros (a table: the cell as written); empty: none given
  std::optional<long long> start_ms, end_ms;  // nullopt where no time of its reads
  Slice timing;                               // a table row's "start --> end" as written (for times not read)
  Span pieces;                                // the pieces of its text
  uint32_t position = 0;                      // the line (row) of its timing, or of its number when that was lost
  Guess guess = Guess::None;
  Slice seen;  // what the guess read: the digits taken, the time the number was glued to
};

// A block of text after a blank line with neither a number nor a timing.
struct Block {
  uint32_t after = 0;  // the cue it follows
  Span pieces;
};

struct Reading {
  Format format = Format::Srt;
  bool table = false;
  bool pipe_table = false;       // a table in Markdown's form ("| 1 | 00:00:01,000 | … |")
  bool two_digit_hours = false;  // WebVTT: the paste writes hours with two digits
  std::string text;              // the pieces' texts and the slices'
  std::vector<Piece> pieces;
  std::vector<Cue> cues;
  std::vector<Block> blocks;           // in paste order
  std::vector<uint32_t> stray;         // pieces that stand in no cue by the paste's layout
  std::vector<uint32_t> separators;    // pieces that are separator lines ("---")
  std::vector<uint32_t> dropped_rows;  // table rows with a number and times but no text cell
  // A table's header rows (row, titles joined by " / "), and a Markdown
  // table's separator rows ("|---|---|").
  std::vector<std::pair<uint32_t, std::string>> header_rows;
  std::vector<uint32_t> separator_rows;
  // A table with several text columns and no header row naming the Japanese
  // one: the column taken as the translation (its place among the row's
  // cells, from 1; 0 when there is one text column), the one holding the
  // most Japanese text; `column_tie` when several hold as much, leftmost
  // taken; `column_unclear` when none holds Japanese (the fourth taken: the
  // road refuses it).
  size_t text_column = 0;
  bool column_tie = false, column_unclear = false;

  std::string_view at(Slice s) const { return std::string_view(text).substr(s.offset, s.size); }
  std::string_view piece(size_t p) const { return at(pieces[p].text); }
  Slice keep(std::string_view s) {
    Slice out{static_cast<uint32_t>(text.size()), static_cast<uint32_t>(s.size())};
    text.append(s);
    return out;
  }
  uint32_t add_piece(uint32_t position, std::string_view s) {
    pieces.push_back({position, keep(s)});
    return static_cast<uint32_t>(pieces.size() - 1);
  }
};

Reading read_paste(std::string_view text, Format format);

// The text of a cue's pieces as the repair writes it (the join above); a
// table cell stays as it stands.
std::string cue_text(const Reading& reading, Span pieces);

// What the repair gives back (correct_srt_format_from_text and its WebVTT
// twin): each cue's number, timing and text line, a blank line between
// cues, no line end after the last; WebVTT after "WEBVTT" and a blank line.
// Times are written in the format's own form (a cue whose times could not be
// read takes them from its neighbours); a table row whose times cannot be
// read keeps them as written; a cue without a number is numbered one more
// than the cue before. A block after the last cue is left out; one between
// two cues runs into the cue before it.
std::string repaired_text(const Reading& reading);

// The text a WebVTT header removal that replaces the module's own is handed:
// the paste cleaned and laid out as the repair reads it (each cue's number,
// timing and text on lines of their own); the cleaned paste when it holds an
// arrow but no timing; nullopt for a table.
std::optional<std::string> header_removal_input(std::string_view text);

// The English cues a translation is of, where they are known: the file the
// translation was made from.
struct EnglishCue {
  std::string number;  // the cue's number (its place when it has none)
  std::optional<long long> start_ms, end_ms;
  std::string text;
};
std::vector<EnglishCue> english_cues(std::string_view text, Format format);

// The Japanese subtitle file of a paste: its cues written through the shared
// writer (numbers kept, times in the format's form, WebVTT escaped, a line
// end after the last text line) and passing its strict check, and every note
// the page is told, Japanese first. Where the English cues are known they are
// the account: a cue whose times were lost or cannot be read takes the times
// of the English cue of its number (else of its place), a block without
// number and timing takes a missing English cue's number and times, and each
// English cue without a Japanese cue, and each Japanese cue whose times are
// no English cue's, is named. With no cue left to write the text is empty
// (the roads refuse it with no_cue_message). Throws core::Error(Value) for a
// file that fails the strict check (which the writer's repairs prevent).
struct File {
  std::string text;
  std::vector<std::string> notes;
  bool pipe_table = false;  // the paste was a Markdown table (its refusal says so)
};
File japanese_file(Reading reading, const std::vector<EnglishCue>* english);

// The no-cue refusal of both paste roads; for a Markdown table, one that
// says the table could not be read.
std::string no_cue_message(bool pipe_table = false);

// A pasted plain text (the first translation-help tab's NR and R boxes) as
// it is saved: code fence lines left out, and lines outside a fenced block
// and a chat preamble (a first line ending in a colon, then a blank line)
// left out and named; an R text whose line count differs from the English R
// text's (english_lines, when known) is named. A line end after the last line.
File pasted_plain_text(std::string_view text, std::string_view kind, std::optional<size_t> english_lines);

}  // namespace regroup::paste
