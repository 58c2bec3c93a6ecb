// The bilingual workbook's cue readers: records and the lines they leave out.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "pairsheet/pairsheet_cues_core.hpp"

namespace pc = pairsheet::cues;
using core::subs::Format;

namespace {

// Makes one id|start|end|text string per cue, each field fetched from the reading through its
// subscript.
std::vector<std::string> records(const pc::SheetReading& r) {
  std::vector<std::string> out;
  for (const pc::SheetCue& c : r.cues)
    out.push_back(std::string(r[c.id]) + "|" + std::string(r[c.start]) + "|" + std::string(r[c.end]) + "|" +
                  std::string(r[c.text]));
  return out;
}

}  // namespace

TEST_CASE("records keep the times as written and the trailing blanks of the lines after them") {
  const std::string srt =
      "1\n00:00:01,000 --> 00:00:02,000\nTwo\nlines\n\n\n2 \n00:00:03,000 \u2013> 00:00:04,000\nA\n"
      "00:00:05,000 --> 00:00:06,000 Said\nB\n\n";
  // A cue's lines are joined with spaces, and each line left empty after its text becomes a
  // trailing space: "Two", "lines" and two empty lines give "Two lines  ".
  const pc::SheetReading r = pc::read_sheet(srt, Format::Srt);
  // The second id "2 " is read despite its trailing space, and an en dash arrow is accepted; the
  // third timing line has no id before it, yet its record has id 3, and "Said", written on the
  // timing line, starts its text.
  CHECK(records(r) == std::vector<std::string>{"1|00:00:01,000|00:00:02,000|Two lines  ",
                                               "2|00:00:03,000|00:00:04,000|A",
                                               "3|00:00:05,000|00:00:06,000|Said B  "});
  CHECK(r.unplaced.empty());
}

TEST_CASE("the lines no record holds are named by their line, however often their words recur") {
  const std::string srt =
      "はい\n\n1\n00:00:01,000 --> 00:00:02,000\nはい、そうです。\n\n2\n-00:00:03,000 --> 00:00:04,000\n迷子\n\n"
      "3\n00:00:05,000 --> 00:00:06,000\n三\n";
  const pc::SheetReading r = pc::read_sheet(srt, Format::Srt);
  CHECK(records(r) ==
        std::vector<std::string>{"1|00:00:01,000|00:00:02,000|はい、そうです。 ", "3|00:00:05,000|00:00:06,000|三 "});
  // Unplaced lines are named by their line number, so a word that also appears in a cue is still
  // reported on its own line.
  CHECK(r.unplaced == std::vector<core::accounting::Unplaced>{{1, "はい"}, {9, "迷子"}});
  // the timing line is named apart, with what is wrong with it
  CHECK(r.unreadable == std::vector<core::subs::UnreadableTiming>{
                            {8, "-00:00:03,000 --> 00:00:04,000", core::subs::TimeProblem::Negative}});
}

TEST_CASE("for the Japanese-only workbook a cue's line breaks stay, and the line ends after its text are blanks") {
  const std::string srt =
      "1\n00:00:01,000 --> 00:00:02,000\n一行目\r\n\r\n二行目\n\n\n"
      "2\n00:00:03,000 --> 00:00:04,000 上の行\n下の行\n\n"
      "3\n00:00:05,000 --> 00:00:06,000 一行\n\n";
  // With Breaks::Kept the line breaks inside a cue stay as "\n", and "\r\n" reads as a plain
  // break.
  CHECK(records(pc::read_sheet(srt, Format::Srt, pc::kPartSize, pc::Breaks::Kept)) ==
        std::vector<std::string>{"1|00:00:01,000|00:00:02,000|一行目\n\n二行目  ",
                                 "2|00:00:03,000|00:00:04,000|上の行\n下の行 ", "3|00:00:05,000|00:00:06,000|一行  "});
  // By default the empty line in the middle of cue 1 becomes a second space.
  CHECK(records(pc::read_sheet(srt, Format::Srt)) ==
        std::vector<std::string>{"1|00:00:01,000|00:00:02,000|一行目  二行目  ",
                                 "2|00:00:03,000|00:00:04,000|上の行 下の行 ", "3|00:00:05,000|00:00:06,000|一行  "});
}

TEST_CASE("a text read in parts reads as it reads whole") {
  // Builds 40 cues after a NOTE block: every third without an id, every fourth with a setting,
  // every fifth with a blank line and more text, every seventh with a bare "12" that looks like an
  // id, and a stray "tail" at the end.
  std::string vtt = "WEBVTT\n\nNOTE a\n\n";
  for (int k = 1; k <= 40; ++k) {
    const std::string s = std::to_string(10 + k);
    if (k % 3) vtt += std::to_string(k) + "\n";
    vtt += "00:00:" + s + ".000 --> 00:00:" + s + ".500" + (k % 4 ? "" : " align:start") + "\n";
    vtt += "line " + s + "\n" + (k % 5 ? "" : "\nafter a blank\n") + (k % 7 ? "" : "12\n") + "\n";
  }
  vtt += "tail\n\n\n";
  // A part size past the text's length reads it in a single part.
  const pc::SheetReading whole = pc::read_sheet(vtt, Format::Vtt, vtt.size() + 1);
  REQUIRE(whole.cues.size() == 40);
  // Parts of 1, 7, 64 and 500 bytes split lines, timings and blocks at many places.
  for (size_t part : {size_t{1}, size_t{7}, size_t{64}, size_t{500}}) {
    CAPTURE(part);
    const pc::SheetReading parts = pc::read_sheet(vtt, Format::Vtt, part);
    CHECK(records(parts) == records(whole));
    CHECK(parts.unplaced == whole.unplaced);
  }
}

TEST_CASE("a byte order mark inside the text stays where it stands when the text is read in parts") {
  // The byte order mark stands before the second, third and fourth blocks; the second block's
  // timing line is unreadable, so it makes no record.
  const std::string text =
      "1\n00:00:00,000 --> 00:00:01,000\none\n\n\xEF\xBB\xBF"
      "01:00:0201:0 --> 00:00:03,000\nlost\n\n\xEF\xBB\xBF"
      "3\n00:00:04,000 --> 00:00:05,000\nthree\n\n\xEF\xBB\xBF"
      "00:00:06,000 --> 00:00:07,000\nfour\n";
  // Checked in both formats, whole against one-byte parts, so the mark is split across parts.
  for (Format f : {Format::Srt, Format::Vtt}) {
    const pc::SheetReading whole = pc::read_sheet(text, f, text.size() + 1);
    const pc::SheetReading parts = pc::read_sheet(text, f, 1);
    CHECK(records(parts) == records(whole));
    CHECK(parts.unplaced == whole.unplaced);
  }
}
