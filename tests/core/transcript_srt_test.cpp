// The transcription's readers of its own SRT file, on damaged files the
// fuzzer found.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "scribe/scribe_core.hpp"

namespace tr = scribe::transcript;

TEST_CASE("The Word document's paragraphs give a cue's number as digits") {
  // A second byte-order mark stays on the number line, which the reader still reads as "1".
  const std::vector<std::string> expected = {"1", "00:00:01,000 --> 00:00:02,000", "A"};
  CHECK(tr::srt_doc_paragraphs("\ufeff\ufeff1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n") == expected);
}

TEST_CASE("A zero-width character after the end time leaves the text after it") {
  const std::vector<core::subs::Cue> records = tr::srt_records("1\n00:00:01,000 --> 00:00:02,000\u200dText\nmore\n");
  REQUIRE(records.size() == 1);
  CHECK(records[0].text == "Text more");
}
