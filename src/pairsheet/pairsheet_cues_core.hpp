// The bilingual workbook's cue readers, without Python: the text of an SRT or
// WebVTT file (as the timestamp unifier hands it back) is read by the shared
// subtitle reader (core/subtitle_read.hpp) with the tolerance of an upload,
// and its cues and the role of each of its lines become the readers' records
// and their account of the lines that no record holds.
//
// A record's text is the cue's lines from the line after its timing line up
// to the line feed in front of the next cue (its number or identifier line,
// else its timing line) or of a WebVTT NOTE, STYLE or REGION block, each line
// end turned into one blank: a cue followed by a blank line ends in one
// blank, and the last cue of a text keeps one blank for each line end that
// ends the text. Text after the end time on the timing line that is no cue
// setting is the record's first line. Read for the Japanese-only workbook
// (Breaks::Kept), the line ends between a cue's text lines stay "\n"; only
// those after its last text line become blanks.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounting.hpp"
#include "core/subtitle_read.hpp"

namespace pairsheet::cues {

using core::subs::Format;

// One record of parse_srt / parse_vtt, as pieces of SheetReading::held.
struct SheetCue {
  struct Piece {
    size_t begin = 0, size = 0;
  };
  // The number line as ASCII digits without leading zeros; a cue without a
  // number takes the number after the previous record's (1 for the first).
  Piece id;
  Piece start, end;  // the times as written on the timing line
  Piece text;
};

struct SheetReading {
  std::string held;  // the records' texts, one after the other
  std::vector<SheetCue> cues;
  // The lines that no record holds, with their 1-based numbers in the text:
  // text before the first cue, and the text under a timing line whose times
  // cannot be read (such a cue gives no record). Structure (numbers,
  // identifiers, the WebVTT header and blocks) and blank lines are no text.
  std::vector<core::accounting::Unplaced> unplaced;
  // The timing lines whose times cannot be read: 1-based line, the line as
  // written and what is wrong with it.
  std::vector<core::subs::UnreadableTiming> unreadable;

  std::string_view operator[](SheetCue::Piece p) const { return std::string_view(held).substr(p.begin, p.size); }
};

// Reads a text part by part, each part's records and unplaced lines added
// to a SheetReading: a part's reading takes several times its size, so a
// large text is read in parts of about `part_size` bytes, cut where a cue
// begins with its number line, which makes each part read as it reads inside
// the whole. The text must outlive the reader.
inline constexpr size_t kPartSize = size_t{1} << 16;
enum class Breaks : bool { Blanks, Kept };
class SheetReader {
 public:
  SheetReader(std::string_view text, Format format, size_t part_size = kPartSize, Breaks breaks = Breaks::Blanks);
  // Reads the next part into `out` (its records after those `out` holds, its
  // lines no record holds numbered in the whole text); false when the whole
  // text has been read.
  bool next(SheetReading& out);

 private:
  std::string_view text_;
  Format format_;
  Breaks breaks_;
  std::vector<size_t> starts_;  // where the parts begin (core::subs::part_starts)
  size_t part_ = 0;             // the next part
  size_t lines_ = 0;            // the lines of the parts read
  std::string id_ = "0";        // the last record's number
};

// The whole text read at once.
SheetReading read_sheet(std::string_view text, Format format, size_t part_size = kPartSize,
                        Breaks breaks = Breaks::Blanks);

// The WebVTT text cleaned as the header removal cleans it, without cutting:
// U+200B, U+200C, U+200D and U+FEFF removed, "\r\n" and "\r" turned into "\n".
// In place: the text only shrinks, so no second copy is made.
void clean_vtt_in_place(std::string& text);

// The message that names a file's timing lines whose times cannot be read,
// each with what is wrong with it, and the lines that no record holds
// (Japanese first); empty when there are none.
std::string unplaced_message(std::string_view file_name, const SheetReading& reading, Format format);

}  // namespace pairsheet::cues
