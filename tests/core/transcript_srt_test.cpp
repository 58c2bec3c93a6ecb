// The transcription's readers of its own SRT file, on damaged files the
// fuzzer found.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "scribe/scribe_core.hpp"

namespace tr = scribe::transcript;

// CRLF line ends are not kept in the paragraphs: the number, the timing line and the text come out
// without "\r".
TEST_CASE("The Word document's paragraphs give a cue's number as digits") {
  // A second byte-order mark stays on the number line, which the reader still reads as "1".
  const std::vector<std::string> expected = {"1", "00:00:01,000 --> 00:00:02,000", "A"};
  CHECK(tr::srt_doc_paragraphs("\ufeff\ufeff1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n") == expected);
}

// Text right after the zero-width character following the end time becomes the cue's first line.
// The next line is then joined to it with a space.
TEST_CASE("A zero-width character after the end time leaves the text after it") {
  const std::vector<core::subs::Cue> records = tr::srt_records("1\n00:00:01,000 --> 00:00:02,000\u200dText\nmore\n");
  REQUIRE(records.size() == 1);
  CHECK(records[0].text == "Text more");
}

// Rows give stderr text and the expected reason: at most the last three lines with text, joined by
// " / ". A repeated line appears once, "\r\n" also ends a line, and a leading bracket is removed
// only when it holds an "@ 0x" address.
TEST_CASE("A program's reason is its last lines with text, without a component's address") {
  struct Case {
    const char* err;
    const char* reason;
  };
  const Case cases[] = {
      {"", ""},
      {"\n  \n", ""},
      {"[mp3 @ 0x55d0c8a2c440] Failed to read frame size: Could not seek to 1039.\n/u/talk.mp3: Invalid argument\n",
       "Failed to read frame size: Could not seek to 1039. / /u/talk.mp3: Invalid argument"},
      {"one\ntwo\nthree\nfour\n", "two / three / four"},
      {"same\nsame\r\nlast", "same / last"},
      {"[in#0 @ 0x1] Error opening input: Invalid data\n", "Error opening input: Invalid data"},
      {"[not an address] kept\n", "[not an address] kept"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.err);
    CHECK(tr::program_reason(c.err) == c.reason);
  }
}
