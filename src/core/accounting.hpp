// The account a road gives of what it was handed: every text piece of a
// user's input (a line of a paste, a row of a workbook, a paragraph of a
// document) either stands in what the road wrote or is named, with its
// position, in the message shown on the page and printed on the console.
// Each road cuts its input into pieces and leaves out what is structure
// (cue numbers, timing lines, headers); this file checks the pieces against
// the written text and words the message. Pure text, no Python.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core::accounting {

// A text piece of the input: its position (the 1-based line, row or
// paragraph number in the input) and its text.
struct Unplaced {
  size_t position;
  std::string text;
  bool operator==(const Unplaced& o) const { return position == o.position && text == o.text; }
};

// What a position counts.
enum class Unit { Line, Row, Paragraph };

// The text as the check compares it: zero-width characters and the control
// characters a workbook or document cannot hold left out, every run of white
// space (line breaks too) as one space, no space at either end.
std::string normalised(std::string_view text);

// A text as a message quotes it: normalised, and cut after max_chars
// characters with "…".
std::string excerpt(std::string_view text, size_t max_chars);

// The safety net: the pieces whose normalised text stands neither as a whole
// line of the written text nor inside it (normalised the same way), in their
// order. Pieces that normalise to nothing are not counted.
std::vector<Unplaced> missing_from(const std::vector<Unplaced>& pieces, std::string_view written_text);

// The pieces named one after the other, each with its position, in Japanese
// ("3行目「…」、5行目「…」") and in English ("line 3: \"…\", line 5: \"…\"").
// Texts are shown normalised and cut after 40 characters with "…"; after the
// first `shown` pieces (kListed unless told) the list ends with " ほかN件" /
// " … and N more".
struct Listing {
  std::string ja;
  std::string en;
};
constexpr size_t kListed = 10;                          // pieces named before "and N more"
constexpr size_t kAllPieces = static_cast<size_t>(-1);  // every piece named
Listing listing(Unit unit, const std::vector<Unplaced>& pieces, size_t shown = kListed);

// The message for pieces that were not placed: Japanese first, English after,
// naming the source (a file name; empty for the pasted text) and each piece
// with its position ("3行目「…」" / "line 3: \"…\""). Long texts are cut; a
// long list is cut after its first `shown` entries with "ほか N 件" /
// "… and N more". Empty when there are no pieces.
std::string unplaced_message(std::string_view source, Unit unit, const std::vector<Unplaced>& pieces,
                             size_t shown = kListed);

}  // namespace core::accounting
