// The one reader and writer of subtitle files: tokens, cues and the trace of
// every line, the writer's repairs and escapes, and write-then-read.
#include <doctest/doctest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/clock_text.hpp"
#include "core/errors.hpp"
#include "core/subtitle_read.hpp"
#include "core/subtitle_write.hpp"
#include "core/text.hpp"

namespace subs = core::subs;
using subs::Format;
using subs::Role;
using subs::TimeProblem;
using subs::Tolerance;

namespace {

// A small generator of the same numbers on every run.
struct Lcg {
  // The state advances on every call, so two generators built with the same seed yield the same
  // sequence; each test builds its own with a fixed seed, so a failing text comes out the same on
  // the next run.
  uint64_t seed;
  // Returns a value in [0, n) taken from the high bits of the new state; n must not be zero, as
  // the modulo would then divide by zero. For instance rnd(2) yields 0 or 1, which the callers use
  // as a coin.
  uint64_t operator()(uint64_t n) {
    // Unsigned arithmetic wraps modulo 2^64, so the multiply-and-add is well defined however large
    // the state grows.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Shifting by 33 keeps the top 31 bits of the state, so the value before the modulo is below
    // 2^31.
    return (seed >> 33) % n;
  }
};

// Renders the trace as one letter per line, in line order, so the roles of a whole file compare as
// one short string; an empty trace gives an empty string.
std::string roles(const subs::Reading& r) {
  std::string out;
  for (const subs::LineRole& l : r.trace) {
    // The role's enum value indexes this string, so its letters must keep the order of Role's
    // enumerators; there are letters for eight roles.
    const char* names = "HNITtbBS";
    out.push_back(names[static_cast<int>(l.role)]);
  }
  return out;
}

}  // namespace

// Each row reads one clock text under one format and tolerance and expects either a millisecond
// count or a problem, never both: every row with a count has TimeProblem::None and every row with
// -1 names a problem.
TEST_CASE("clock times per tolerance") {
  struct Case {
    const char* text;
    Format format;
    Tolerance tolerance;
    long long ms;  // -1: not read
    TimeProblem problem;
  };
  // Short names keep each table row on one line.
  const auto S = Format::Srt;
  const auto V = Format::Vtt;
  const auto St = Tolerance::Strict;
  const auto Up = Tolerance::Upload;
  const auto Pa = Tolerance::Paste;
  // Worked numbers: "123:00:00,000" is 123 × 3,600,000 = 442,800,000 ms, and "01.02.05,000" under
  // Paste is 1 h 2 min 5 s = 3,725,000 ms. Many rows pair a text refused under a stricter
  // tolerance with the same text accepted under a looser one.
  const Case cases[] = {
      {"00:01:02,345", S, St, 62345, TimeProblem::None},
      {"0:01:02,345", S, St, -1, TimeProblem::Form},  // SRT writes two hour digits
      {"0:01:02,345", S, Up, 62345, TimeProblem::None},
      {"00:01:02.345", S, St, -1, TimeProblem::Form},
      {"00:01:02.345", S, Up, 62345, TimeProblem::None},
      {"0:01:02.345", V, St, 62345, TimeProblem::None},
      {"01:02.345", V, St, 62345, TimeProblem::None},
      {"01:02,345", S, Up, 62345, TimeProblem::None},  // minutes and seconds, not hours and minutes
      {"00:01,000", S, Up, 1000, TimeProblem::None},
      {"00:00:01,5", S, Up, 1500, TimeProblem::None},  // a decimal fraction
      {"00:00:01,05", S, Up, 1050, TimeProblem::None},
      {"00:00:01,5", S, St, -1, TimeProblem::Form},
      {"0:00:05", V, Up, 5000, TimeProblem::None},  // no fraction when the hours are there
      {"00:05", V, Up, -1, TimeProblem::Form},      // "00:05" could be hours and minutes
      {"0:0:1.5", V, Up, 1500, TimeProblem::None},
      {"123:00:00,000", S, St, 442800000, TimeProblem::None},
      {"00:60:00,000", S, Up, -1, TimeProblem::Range},
      {"00:00:60,000", S, Up, -1, TimeProblem::Range},
      {"-00:00:01,000", S, Up, -1, TimeProblem::Negative},
      {"99999999999999999999:00:00,000", S, Up, -1, TimeProblem::TooLarge},
      {"000000000000001:00:00,000", S, Up, 3600000, TimeProblem::None},
      {"00:00:01,0000", S, Up, -1, TimeProblem::Form},
      {"00:00:0l,000", S, Up, -1, TimeProblem::Form},
      {"\uff10\uff10:\uff10\uff10:\uff10\uff11,000", S, Up, 1000, TimeProblem::None},  // digits of any script
      {"\uff10\uff10\uff1a\uff10\uff10\uff1a\uff10\uff11\uff0e000", S, Up, -1, TimeProblem::Form},
      {"\uff10\uff10\uff1a\uff10\uff10\uff1a\uff10\uff11\uff0e000", S, Pa, 1000, TimeProblem::None},
      {"00:00:01\u3002500", S, Pa, 1500, TimeProblem::None},
      {"00 : 00 : 01 , 000", S, Pa, 1000, TimeProblem::None},
      {"00:00:01000", S, Pa, 1000, TimeProblem::None},  // the mark before the milliseconds lost
      {"00:00:01000", S, Up, -1, TimeProblem::Form},
      {"00.00.01.500", S, Pa, 1500, TimeProblem::None},  // typed with periods for colons
      {"01.02.05,000", V, Pa, 3725000, TimeProblem::None},
      {"00.00.01.500", S, Up, -1, TimeProblem::Form},
      {"00:00:01:000", S, Pa, -1, TimeProblem::Form},  // frames, not milliseconds
      {"01.02.500", V, Pa, -1, TimeProblem::Form},
  };
  for (const Case& c : cases) {
    // CAPTURE prints the text and the tolerance only when a check below fails; the tolerance is
    // cast to int so it shows as a number.
    CAPTURE(c.text);
    CAPTURE(static_cast<int>(c.tolerance));
    subs::ClockRead r = subs::read_clock(c.text, c.format, c.tolerance);
    // value_or(-1) turns an unread time into the table's -1 marker, so one comparison covers both
    // outcomes.
    CHECK(r.ms.value_or(-1) == c.ms);
    CHECK(r.problem == c.problem);
  }
}

// Each row gives a whole line and expects whether it has the shape of a timing line, the start
// time if one is read, and whether what follows the end time is taken as settings or left as cue
// text.
TEST_CASE("timing lines: arrows, settings and text after the end time") {
  struct Case {
    const char* line;
    Format format;
    Tolerance tolerance;
    bool shaped;
    long long start;  // -1: not read
    const char* settings;
    const char* text;
  };
  const auto S = Format::Srt;
  const auto V = Format::Vtt;
  // "123456789:00:05,600" gives 123,456,789 × 3,600,000 + 5,600 = 444,444,440,405,600 ms, while
  // the ten-digit hours of "1234567890:..." are past the clock range and read as -1; "9:59:59.000"
  // is 35,999,000 ms. A line can be shaped and still unread, as with a letter in place of a digit:
  // it is then a timing line whose time is not known.
  const Case cases[] = {
      {"00:00:05,600 --> 00:00:07,250", S, Tolerance::Strict, true, 5600, "", ""},
      {"00:00:05,600 \u2013> 00:00:07,250", S, Tolerance::Upload, true, 5600, "", ""},
      {"00:00:05,600 \u2014> 00:00:07,250", S, Tolerance::Upload, true, 5600, "", ""},
      {"00:00:05,600 \u2014 00:00:07,250", S, Tolerance::Upload, true, 5600, "", ""},
      {"00:00:05,600 \u2013> 00:00:07,250", S, Tolerance::Strict, true, -1, "", ""},
      {"00:00:05,600 -> 00:00:07,250", S, Tolerance::Upload, true, -1, "", ""},
      {"00:00:05,600 -> 00:00:07,250", S, Tolerance::Paste, true, 5600, "", ""},
      {"00:00:05,600 \u2192 00:00:07,250", S, Tolerance::Paste, true, 5600, "", ""},
      {"00:00:05,600 - -> 00:00:07,250", S, Tolerance::Paste, true, 5600, "", ""},
      {"00:00:05,600-->00:00:07,250", S, Tolerance::Upload, true, 5600, "", ""},
      {"00:00:05,600-->00:00:07,250", S, Tolerance::Strict, true, -1, "", ""},
      {"  00:00:05,600   -->\t00:00:07,250  ", S, Tolerance::Upload, true, 5600, "", ""},
      {"0:00:05.600 --> 0:00:07.250 align:start position:10%", V, Tolerance::Strict, true, 5600,
       "align:start position:10%", ""},
      {"0:00:05.600 --> 0:00:07.250 Q:\u306f\u3044", V, Tolerance::Paste, true, 5600, "", "Q:\u306f\u3044"},
      {"00:00:05,600 --> 00:00:07,250 align:start", S, Tolerance::Paste, true, 5600, "", "align:start"},
      {"0:00:05.600 --> 0:00:07.250 vertical:rt line:-1 align:end", V, Tolerance::Upload, true, 5600,
       "vertical:rt line:-1 align:end", ""},  // a value the format does not define is still a setting
      {"0:00:05.600 --> 0:00:07.250 vertical:rt", V, Tolerance::Strict, true, 5600, "", "vertical:rt"},
      {"00:00:05,600 --> 00:00:07,250 X1:10 X2:20 Y1:1 Y2:2", S, Tolerance::Upload, true, 5600, "X1:10 X2:20 Y1:1 Y2:2",
       ""},
      {"00:00:05,600 --> 00:00:07,250 Tom:\u305d\u3046\u3060\u306d\u3002", S, Tolerance::Upload, true, 5600, "",
       "Tom:\u305d\u3046\u3060\u306d\u3002"},
      {"A --> B \u306e\u9806\u3002", S, Tolerance::Upload, false, -1, "", ""},
      {"\u4f1a\u8b70\u306f10:00\u219211:00", V, Tolerance::Upload, false, -1, "", ""},
      {"10:00 --> 11:00", V, Tolerance::Upload, false, -1, "", ""},
      {"00:00:0l,000 --> 00:00:04,000", S, Tolerance::Upload, true, -1, "", ""},
      // A pasted time with blanks inside it, and garbled times, are timings in a paste too.
      {"00 : 00 : 01 , 000 --> 00:00:02,000", S, Tolerance::Paste, true, 1000, "", ""},
      {"00:00:0l,000 --> 00:00:04,000", S, Tolerance::Paste, true, -1, "", ""},
      {"00:00:01,000 --> 00:0O:03,000 B", S, Tolerance::Paste, true, -1, "", "B"},
      // The mark before the milliseconds lost, a blank in its place.
      {"00:00:01 500 --> 00:00:02 500 B", S, Tolerance::Paste, true, 1500, "", "B"},
      {"00:00:01,500 --> 00:00:02,500 2 00:00:03,000", S, Tolerance::Paste, true, 1500, "", "2 00:00:03,000"},
      // A time ends with its fraction: "。" after it is text.
      {"0:00:01.000 --> 0:00:02.010 \u3002 87", V, Tolerance::Paste, true, 1000, "", "\u3002 87"},
      {"-00:00:01,000 --> 00:00:02,000", S, Tolerance::Upload, true, -1, "", ""},
      {"9:59:59.000 --> 10:00:01.000", V, Tolerance::Strict, true, 35999000, "", ""},
      // the plain form, read at once, and its neighbours that the general reading takes
      {"00:00:05.600 --> 00:00:07.250", S, Tolerance::Strict, true, -1, "", ""},
      {"0:00:05,600 --> 0:00:07,250", S, Tolerance::Strict, true, -1, "", ""},
      {"0:00:05,600 --> 0:00:07,250", S, Tolerance::Upload, true, 5600, "", ""},
      {"00:00:75,600 --> 00:01:17,250", S, Tolerance::Upload, true, -1, "", ""},
      {"1234567890:00:05,600 --> 1234567890:00:07,250", S, Tolerance::Upload, true, -1, "", ""},
      {"123456789:00:05,600 --> 123456789:00:07,250", S, Tolerance::Upload, true, 444444440405600, "", ""},
      {"00:00:05,6000 --> 00:00:07,250", S, Tolerance::Upload, true, -1, "", ""},
      {"  00:00:05,600 --> 00:00:07,250", S, Tolerance::Strict, true, -1, "", ""},
      {"12345", S, Tolerance::Upload, false, -1, "", ""},
      {"It is 10:00:00,000 --> now", S, Tolerance::Upload, false, -1, "", ""},
  };
  // Each row is checked through both read_timing and is_timing_line, so the two must agree on
  // shape for every tolerance; is_timing_line is given no format.
  for (const Case& c : cases) {
    CAPTURE(c.line);
    subs::TimingRead t = subs::read_timing(c.line, c.format, c.tolerance);
    CHECK(t.shaped == c.shaped);
    CHECK(subs::is_timing_line(c.line, c.tolerance) == c.shaped);
    CHECK(t.start_ms.value_or(-1) == c.start);
    // Settings and text are compared by contents; an empty expected value means nothing of that
    // kind follows the end time.
    CHECK(std::string(t.settings) == c.settings);
    CHECK(std::string(t.text) == c.text);
  }
}

namespace {

// A pasted timing as machine translation leaves it: hours of one or two
// digits, the fraction's mark changed or lost (a blank in its place), blanks
// inside the times, full-width digits, and the arrows it writes.
std::string damaged_time(Lcg& rnd, long long ms) {
  const char* marks[] = {",", ".", "\u3002", "\u3001", " "};
  // Splits ms into clock fields; for example 3,725,042 gives h = 1, m = 2, s = 5 and f = 42.
  const long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
  // Holds only for values 0 to 99; hours stay in that range because the callers' times are at most
  // ten hours.
  auto two = [](long long v) {
    return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
  };
  // Adding 1000 before to_string and dropping the first character pads the fraction to three
  // digits: f = 42 gives "1042", then "042".
  std::string frac = std::to_string(1000 + f).substr(1);
  // One draw in four puts blanks around both colons of this time.
  const std::string colon = rnd(4) == 0 ? " : " : ":";
  // Hours come either padded to two digits or as to_string gives them, so a one-digit hour appears
  // about half the time for starts under ten hours.
  std::string out = (rnd(2) ? two(h) : std::to_string(h)) + colon + two(m) + colon + two(s) + marks[rnd(5)] + frac;
  // About one time in six is widened.
  if (rnd(6) == 0) {  // full-width digits
    std::string wide;
    for (char c : out)
      wide += c >= '0' && c <= '9' ? "\xEF\xBC" + std::string(1, static_cast<char>(0x90 + c - '0')) : std::string(1, c);
    out = wide;
  }
  return out;
}

// Builds start, arrow and end with the end 1 to 5000 ms after the start, so every generated timing
// has a positive length; each of its two times is damaged with its own draws.
std::string damaged_timing(Lcg& rnd, long long start) {
  // Seven arrows, spaced and unspaced, picked uniformly by rnd(7).
  const char* arrows[] = {" --> ", " -> ", " \u2192 ", " - -> ", "-->", " => ", " \uFF0D\uFF1E "};
  return damaged_time(rnd, start) + arrows[rnd(7)] + damaged_time(rnd, start + 1 + static_cast<long long>(rnd(5000)));
}

}  // namespace

// For 3000 seeded rounds a timing is read alone, then embedded with text before it and a second
// timing after it; find_timings must locate both and read the first exactly as the lone reading
// did.
TEST_CASE("timings inside a line are read forwards as a timing at a line's start is read") {
  Lcg rnd{7};
  for (int k = 0; k < 3000; ++k) {
    const Format format = rnd(2) ? Format::Srt : Format::Vtt;
    // Starts fall below 36,000,000 ms, under ten hours, and the second timing starts 6000 ms
    // later.
    const long long start = static_cast<long long>(rnd(36000000));
    const std::string timing = damaged_timing(rnd, start), next = damaged_timing(rnd, start + 6000);
    const subs::TimingRead alone = subs::read_timing(timing, format, Tolerance::Paste);
    CAPTURE(timing);
    // The comparisons below mean something only if each damaged timing is itself read as a timing
    // under Paste; a kind of damage the reader does not accept stops the test here.
    REQUIRE(alone.shaped);
    // The leading text is either plain ASCII or ends in a lone number, so digits just before the
    // timing must not be taken into it.
    const std::string before = rnd(2) ? "text " : "\u3053\u3093\u306b\u3061\u306f\u3002 2 ";
    const std::string line = before + timing + " \u5143\u6c17\u3002 3 " + next + " \u306f\u3044\u3002";
    CAPTURE(line);
    const std::vector<subs::TimingAt> found = subs::find_timings(line, format, Tolerance::Paste);
    REQUIRE(found.size() == 2);
    const subs::TimingRead& inside = found[0].read;
    // start and end are byte offsets into the line: the first timing begins right after the
    // leading text and ends where the timing string ends, so none of the text after it is taken
    // in.
    CHECK(found[0].start == before.size());
    CHECK(found[0].end == before.size() + timing.size());
    CHECK(inside.start_text == alone.start_text);
    CHECK(inside.end_text == alone.end_text);
    CHECK(inside.start_ms == alone.start_ms);
    CHECK(inside.end_ms == alone.end_ms);
    CHECK(inside.problem == alone.problem);
    // Only the start of the second timing is compared.
    CHECK(found[1].read.start_ms == subs::read_timing(next, format, Tolerance::Paste).start_ms);
  }
  // Digits and clock times of the text before a timing are no part of it.
  const std::vector<subs::TimingAt> found =
      subs::find_timings("in 2019 at 10:30 1 00:00:01,000 --> 00:00:02,000 x", Format::Srt, Tolerance::Paste);
  REQUIRE(found.size() == 1);
  CHECK(found[0].read.start_text == "00:00:01,000");
  // Hours and minutes joined by an arrow are no timing, even in a paste.
  CHECK(subs::find_timings("no timing: 10:00 \u2192 11:00", Format::Srt, Tolerance::Paste).empty());
}

TEST_CASE("cue numbers") {
  CHECK(subs::cue_number("12", Tolerance::Strict) == "12");
  CHECK(subs::cue_number("2  ", Tolerance::Strict) == std::nullopt);
  CHECK(subs::cue_number("2  ", Tolerance::Upload) == "2");
  CHECK(subs::cue_number("007", Tolerance::Upload) == "7");
  CHECK(subs::cue_number("12345678901234567890", Tolerance::Upload) == "12345678901234567890");
  CHECK(subs::cue_number("\uff12", Tolerance::Upload) == "2");
  CHECK(subs::cue_number("3.", Tolerance::Upload) == std::nullopt);
  CHECK(subs::cue_number("3.", Tolerance::Paste) == "3");
  CHECK(subs::cue_number("\uff12\uff0e", Tolerance::Paste) == "2");
  CHECK(subs::cue_number("(3)", Tolerance::Paste) == "3");
  CHECK(subs::cue_number("\u7b2c3", Tolerance::Paste) == "3");
  CHECK(subs::cue_number("(3", Tolerance::Paste) == std::nullopt);
  CHECK(subs::cue_number("1984\u5e74", Tolerance::Paste) == std::nullopt);
  CHECK(subs::cue_number("3\u756a", Tolerance::Paste) == "3");
  CHECK(subs::cue_number("\u7b2c\uff13\u756a", Tolerance::Paste) == "3");
  CHECK(subs::cue_number("3\u756a", Tolerance::Upload) == std::nullopt);
}

TEST_CASE("lines are cut at LF, CRLF and CR, in any mix") {
  using Spans = std::vector<std::pair<size_t, size_t>>;
  // Spans are [begin, end) byte offsets of each line without its terminator: "a" at 0–1, "bb" at
  // 3–5 after the two-byte CRLF, "c" at 6–7, an empty line at 8–8 and "d" at 9–10.
  CHECK(subs::line_spans("a\r\nbb\rc\n\nd") == Spans{{0, 1}, {3, 5}, {6, 7}, {8, 8}, {9, 10}});
  // A terminator at the end of the text opens no empty last line.
  CHECK(subs::line_spans("one\ntwo\nthree\r") == Spans{{0, 3}, {4, 7}, {8, 13}});
  CHECK(subs::line_spans("x\ry\rz\nw") == Spans{{0, 1}, {2, 3}, {4, 5}, {6, 7}});
  // An empty text has no lines at all, not one empty line.
  CHECK(subs::line_spans("").empty());
  // Against a plain reading, byte by byte, on texts that cross the widths the
  // cutting looks at at once.
  Lcg next{4242};
  // One piece in four is drawn from all six, the three-byte character among them, so CR, LF, CRLF
  // and multibyte text fall at varied offsets; the other pieces are "a".
  const char* bytes[] = {"a", "\n", "\r", "\r\n", " ", "\xE3\x80\x82"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (size_t l = next(70); l > 0; --l) text += bytes[next(4) == 0 ? next(6) : 0];
    Spans want;
    size_t start = 0, i = 0;
    // The model: CR followed by LF is one terminator, any other CR or LF is one, and a last line
    // is kept only when bytes follow the last terminator.
    while (i < text.size()) {
      if (text[i] == '\n' || text[i] == '\r') {
        want.emplace_back(start, i);
        i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        start = i;
      } else {
        ++i;
      }
    }
    if (start < text.size()) want.emplace_back(start, text.size());
    CAPTURE(text);
    CHECK(subs::line_spans(text) == want);
  }
}

TEST_CASE("an SRT file: cues and a role for every line") {
  // The text opens with three bytes the reader reports through r.bom and uses CRLF throughout. Its
  // second cue has a number with trailing blanks, one-digit hours and an end fraction of one
  // digit, which Upload reads as 4,500 ms.
  const std::string text =
      "\xEF\xBB\xBF"
      "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nworld\r\n\r\n"
      "2  \r\n0:00:03,000 --> 0:00:04,5\r\n1984\r\n\r\n"
      "3\r\n00:00:05,600 \u2013> 00:00:07,250\r\nIt started to rain.";
  subs::Reading r = subs::read_cues(text, Format::Srt, Tolerance::Upload);
  REQUIRE(r.cues.size() == 3);
  // Twelve lines: number, timing, two text lines and a blank for the first cue, then the same with
  // one text line for the second. The last cue has no blank after it, as the text ends without a
  // terminator. "1984" after a timing is text, not a number.
  CHECK(roles(r) == "NTttbNTtbNTt");
  CHECK(r.cues[0].number == "1");
  CHECK(r.cues[0].text == "Hello\nworld");
  CHECK(*r.cues[1].start_ms == 3000);
  CHECK(*r.cues[1].end_ms == 4500);
  CHECK(r.cues[1].number == "2");
  CHECK(r.cues[1].text == "1984");
  CHECK(*r.cues[2].start_ms == 5600);
  CHECK(r.cues[2].text == "It started to rain.");
  CHECK(r.bom);
  CHECK(r.cues[0].text_end == 5);  // its lines run to the next cue's number
}

TEST_CASE("WebVTT: header, blocks, identifiers, settings, cues without numbers") {
  // The header runs over two lines, STYLE and NOTE blocks come before the cues, a NOTE between
  // cues is a block too, and "12" before a timing is read as a cue number, not an identifier.
  const std::string text =
      "WEBVTT - Kind: captions\nLanguage: en\n\nSTYLE\n::cue { color: red }\n\nNOTE a comment\nstill the note\n\n"
      "intro\n00:01.000 --> 00:02.000 align:start\n<i>Hi</i> &amp; bye\n\n"
      "9:59:59.000 --> 10:00:01.000\nLate\n\n"
      "NOTE after\n\n12\n10:00:02.000 --> 10:00:03.000\nLast";
  subs::Reading r = subs::read_cues(text, Format::Vtt, Tolerance::Upload);
  CHECK(r.header);
  CHECK(roles(r) == "HHbBBbBBbITtbTtbBbNTt");
  REQUIRE(r.cues.size() == 3);
  CHECK(r.cues[0].identifier == "intro");
  CHECK(r.cues[0].settings == "align:start");
  CHECK(*r.cues[0].start_ms == 1000);
  // The middle cue has neither identifier nor number, so its number is empty.
  CHECK(r.cues[1].number.empty());
  // 10:00:01.000 is 10 × 3,600,000 + 1,000 = 36,001,000 ms.
  CHECK(*r.cues[1].end_ms == 36001000);
  CHECK(r.cues[2].number == "12");
  CHECK(r.cues[2].text == "Last");
}

TEST_CASE("text after a blank line stays with its cue, marked; text before the first cue is stray") {
  // "Title" before the first number line is stray, "B" after the blank stays in cue 1 and is
  // marked, and the last cue has a timing but no text lines; the final LF adds no line, hence ten
  // letters.
  const std::string text = "Title\n\n1\n00:00:01,000 --> 00:00:02,000\nA\n\nB\n\n2\n00:00:03,000 --> 00:00:04,000\n";
  subs::Reading r = subs::read_cues(text, Format::Srt, Tolerance::Upload);
  CHECK(roles(r) == "SbNTtbtbNT");
  // Trace index 6 is the line "B".
  CHECK(r.trace[6].mark == subs::Mark::AfterBlank);
  CHECK(r.cues[0].text == "A\nB");
  CHECK(r.cues[1].text.empty());
}

TEST_CASE("unreadable timings start a cue without times") {
  // The second cue's timing is shaped but negative, so the cue still exists, with its number, text
  // and problem but no times.
  const std::string text = "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n-00:00:01,000 --> 00:00:02,000\nB\n";
  subs::Reading r = subs::read_cues(text, Format::Srt, Tolerance::Upload);
  REQUIRE(r.cues.size() == 2);
  CHECK(!r.cues[1].timed());
  CHECK(r.cues[1].problem == TimeProblem::Negative);
  // Trace index 5 is that negative timing line.
  CHECK(r.trace[5].mark == subs::Mark::Unreadable);
  CHECK(r.cues[1].text == "B");
}

TEST_CASE("messages name the file, the line, the timing and what is wrong, Japanese first") {
  // The timing is quoted with the blanks around it trimmed, and the reason given for
  // TimeProblem::Arrow names the arrow to write.
  const std::string m =
      subs::unreadable_timing_message("b.srt", 6, "  00:00:05,600 -> 00:00:07,250 ", TimeProblem::Arrow, Format::Srt);
  CHECK(
      m ==
      "「b.srt」の6行目のタイムスタンプ「00:00:05,600 -> 00:00:07,250」を読めません（矢印は「-->」で書いてください）。"
      "(b.srt, line 6: cannot read the timing \"00:00:05,600 -> 00:00:07,250\": write the arrow as \"-->\".)");
  // With an empty file name the message starts at the line number, and both the Japanese and the
  // English part quote the timing.
  for (TimeProblem p : {TimeProblem::Form, TimeProblem::Range, TimeProblem::Negative, TimeProblem::TooLarge}) {
    const std::string t = subs::unreadable_timing_message("", 2, "0:0:x --> 1", p, Format::Vtt);
    CHECK(t.rfind("2行目のタイムスタンプ「0:0:x --> 1」を読めません（", 0) == 0);
    CHECK(t.find("(line 2: cannot read the timing \"0:0:x --> 1\": ") != std::string::npos);
  }
  // For a Form problem in WebVTT the message includes an example time written in that format.
  CHECK(subs::unreadable_timing_message("", 1, "0:0:x --> 1", TimeProblem::Form, Format::Vtt).find("00:00:01.000") !=
        std::string::npos);
  // A 300-character timing is quoted as its first 80 characters and an ellipsis, and no longer run
  // of it appears.
  const std::string long_line =
      subs::unreadable_timing_message("a.srt", 1, std::string(300, '1'), TimeProblem::Form, Format::Srt);
  CHECK(long_line.find(std::string(80, '1') + "\u2026") != std::string::npos);
  CHECK(long_line.find(std::string(81, '1')) == std::string::npos);
  const std::string none = subs::no_cues_message("e.srt", Format::Srt);
  CHECK(none.rfind("「e.srt」にテキストのある字幕が見つかりません。", 0) == 0);
  CHECK(none.find("(e.srt: no subtitle cue with text found.") != std::string::npos);
}

TEST_CASE("a text read in parts reads as the whole") {
  // Random texts are cut by part_starts for part sizes of 1, 9 and 40 bytes. The parts are read in
  // turn into one Reading, and each line's role, mark and cue, and each cue's fields, must match
  // the reading of the whole text once the earlier lines and cues are counted in.
  Lcg next{777};
  // Line shapes whose role depends on context: numbers, identifiers, header and block starts,
  // malformed and damaged timings, and the same three leading bytes a file may open with, here in
  // mid-text.
  const char* shapes[] = {"",
                          "  ",
                          "12",
                          " 3 ",
                          "intro",
                          "NOTE a note",
                          "STYLE",
                          "WEBVTT",
                          "WEBVTT x",
                          "\u3053\u3093\u306b\u3061\u306f\u3002",
                          "a --> b",
                          "00:00:01,000 --> 00:00:02,000",
                          "00:00:01.000 --> 00:00:02.000 align:start",
                          "0:0:1.5 \u2013> 0:0:2",
                          "00:00:01,000 -> 00:00:02,000",
                          "-00:00:01,000 --> 00:00:02,000",
                          "00:01.000 --> 00:02.000 text",
                          "\xEF\xBB\xBF"
                          "00:00:01,000 --> 00:00:02,000",
                          "\xEF\xBB\xBF"
                          "7",
                          "\xEF\xBB\xBF"
                          "01:00:0201:0 --> 00:00:03.000"};
  const char* ends[] = {"\n", "\r\n", "\r"};
  for (int round = 0; round < 300; ++round) {
    // One text in four starts with those three bytes.
    std::string text = next(4) == 0 ? "\xEF\xBB\xBF" : "";
    for (size_t l = next(60); l > 0; --l)
      text += std::string(shapes[next(std::size(shapes))]) + ends[next(8) == 0 ? next(3) : 0];
    for (Format f : {Format::Srt, Format::Vtt}) {
      const subs::Reading whole = subs::read_cues(text, f, Tolerance::Upload);
      for (size_t part_bytes : {1, 9, 40}) {
        CAPTURE(text);
        CAPTURE(part_bytes);
        // The first part must start at offset 0; the text's size is appended so each part runs to
        // the next start, except for an empty text, which leaves no part to read.
        std::vector<size_t> starts = subs::part_starts(text, f, Tolerance::Upload, part_bytes);
        REQUIRE(starts.front() == 0);
        if (!text.empty()) starts.push_back(text.size());
        size_t lines = 0, cues = 0;
        subs::Reading part;  // each part read into the memory of the one before, as a large file is
        for (size_t p = 0; p + 1 < starts.size(); ++p) {
          // Parts may not be empty or go backwards.
          REQUIRE(starts[p] < starts[p + 1]);
          // part keeps what earlier calls left, yet its trace and cues hold only this part's lines
          // and cues, counted from zero, so their indexes are shifted by the lines and cues before
          // them.
          subs::read_cues_in(part, std::string_view(text).substr(starts[p], starts[p + 1] - starts[p]), f,
                             Tolerance::Upload);
          // Only the first part may report a header.
          CHECK((p == 0 || !part.header));
          for (size_t i = 0; i < part.line_count(); ++i) {
            REQUIRE(lines + i < whole.line_count());
            const subs::LineRole &a = part.trace[i], &b = whole.trace[lines + i];
            CHECK(part.line(i) == whole.line(lines + i));
            CHECK((a.role == b.role && a.mark == b.mark));
            // A line in no cue must stay in no cue; otherwise its cue index plus the cues of
            // earlier parts gives the whole reading's index.
            CHECK((a.cue == subs::kNoCue ? b.cue == subs::kNoCue : a.cue + cues == b.cue));
          }
          for (size_t k = 0; k < part.cues.size(); ++k) {
            REQUIRE(cues + k < whole.cues.size());
            const subs::CueRead &a = part.cues[k], &b = whole.cues[cues + k];
            CHECK((a.number == b.number && a.identifier == b.identifier && a.text == b.text));
            CHECK((a.start_ms == b.start_ms && a.end_ms == b.end_ms && a.problem == b.problem));
            CHECK(a.timing_line + lines == b.timing_line);
          }
          lines += part.line_count();
          cues += part.cues.size();
        }
        // Together the parts must cover every line and cue of the whole, and no more.
        CHECK(lines == whole.line_count());
        CHECK(cues == whole.cues.size());
      }
    }
  }
}

TEST_CASE("empty texts and lone headers give no cue") {
  // The empty text, blank lines alone, a lone header and a header with a note are read in both
  // formats, and none yields a cue.
  for (const char* t : {"", "\n\n", "WEBVTT\n", "WEBVTT\n\nNOTE x\n"}) {
    CAPTURE(t);
    CHECK(subs::read_cues(t, Format::Vtt, Tolerance::Upload).cues.empty());
    CHECK(subs::read_cues(t, Format::Srt, Tolerance::Upload).cues.empty());
  }
}

TEST_CASE("the writer: times, repairs and escapes") {
  // Fields by position: number, start, end, text, settings. The second cue starts before zero and
  // the third has no length.
  std::vector<subs::OutCue> cues = {
      {"1", 1000, 2500, "Hello\n\nworld ", ""},
      {"x", -500, 3000, "2 < 3 \u306a\u306e\u3067\u30015 > 4 \u3067\u3059\u3002", ""},
      {"3", 5000, 5000, "A --> B &amp; C & <i>D</i> <b", "align:start"},
  };
  subs::WriteRules srt;
  // Default rules write SRT, number the cues from 1 so "x" becomes 2, drop the blank line inside a
  // text and its trailing blank, leave <, > and & as given, and end with a blank line after the
  // last cue.
  subs::Written w = subs::write(cues, srt);
  CHECK(w.text ==
        "1\n00:00:01,000 --> 00:00:02,500\nHello\nworld\n\n2\n00:00:00,000 --> 00:00:03,000\n"
        "2 < 3 \u306a\u306e\u3067\u30015 > 4 \u3067\u3059\u3002\n\n3\n00:00:05,000 --> 00:00:06,000\n"
        "A --> B &amp; C & <i>D</i> <b\n\n");
  // The negative start is written as 0 and the cue from 5000 to 5000 gets an end of 6000; each is
  // one repair, in cue order.
  REQUIRE(w.repairs.size() == 2);
  CHECK(w.repairs[0].fix == subs::Fix::NegativeStart);
  CHECK(w.repairs[1].fix == subs::Fix::NoLength);
  // The writer's output passes the check.
  CHECK(subs::check(w.text, Format::Srt).empty());

  // In WebVTT a header opens the text, hours are not padded, < and > and a bare & are escaped
  // while &amp; and the <i> tags stay, settings follow the timing, and LineEnd ends the text with
  // one LF.
  subs::WriteRules vtt;
  vtt.format = Format::Vtt;
  vtt.numbers = subs::Numbers::Kept;
  vtt.ending = subs::Ending::LineEnd;
  w = subs::write(cues, vtt);
  CHECK(w.text ==
        "WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.500\nHello\nworld\n\n2\n0:00:00.000 --> 0:00:03.000\n"
        "2 &lt; 3 \u306a\u306e\u3067\u30015 &gt; 4 \u3067\u3059\u3002\n\n3\n0:00:05.000 --> 0:00:06.000 align:start\n"
        "A --&gt; B &amp; C &amp; <i>D</i> &lt;b\n");
  // Three repairs here against two for SRT with the same cues.
  CHECK(w.repairs.size() == 3);
  CHECK(subs::check(w.text, Format::Vtt).empty());
  CHECK(!subs::repairs_message("a.vtt", w.repairs).empty());
}

TEST_CASE("the writer's clock texts are the shared clock texts") {
  // Values at a second, a minute, an hour, ten and a hundred hours, their neighbours, the largest
  // long long and negatives must all give the shared formatter's text.
  for (long long ms : {0LL, 1LL, 999LL, 59999LL, 60000LL, 3599999LL, 3600000LL, 36000000LL, 359999999LL, 360000000LL,
                       123456789012LL, 9223372036854775807LL, -1LL, -500LL, -3600001LL}) {
    CAPTURE(ms);
    const std::string srt = core::clock::ms_to_clock(ms, core::clock::Clock::Srt);
    const std::string vtt = core::clock::ms_to_clock(ms, core::clock::Clock::Vtt);
    CHECK(subs::clock_text(ms, Format::Srt) == srt);
    CHECK(subs::clock_text(ms, Format::Vtt) == vtt);
    // Padded adds a zero only to an eleven-character text: "0:00:01.000" becomes "00:00:01.000",
    // while two or more hour digits stay as they are.
    CHECK(subs::clock_text(ms, Format::Vtt, subs::VttHours::Padded) == (vtt.size() == 11 ? "0" + vtt : vtt));
  }
}

TEST_CASE("the writer writes a caller's own clock texts as given") {
  std::vector<subs::OutCue> cues(2);
  cues[0].start_ms = 1000;
  cues[0].end_ms = 2000;
  cues[0].text = "A";
  cues[1].start_ms = 3000;
  cues[1].end_ms = 4000;
  cues[1].text = "B";
  subs::WriteRules rules;
  rules.ending = subs::Ending::LineEnd;
  // The callback gets the zero-based cue index and whether the end is wanted; its texts replace
  // both times, while cue numbers still count from 1.
  rules.clock_texts = [](size_t cue, bool end) { return "<" + std::to_string(cue) + (end ? "e>" : "s>"); };
  CHECK(subs::write(cues, rules).text == "1\n<0s> --> <0e>\nA\n\n2\n<1s> --> <1e>\nB\n");
}

TEST_CASE("a text line that reads as a timing line is written after a word joiner, and named") {
  for (Format f : {Format::Srt, Format::Vtt}) {
    // Both text lines would read as timings on their own: the first despite its unreadable end,
    // the second with a short arrow.
    std::vector<subs::OutCue> cues = {{"1", 1000, 2000, "00:00:05,000 --> 00:00:0x,000 A\n12:00:01.5 -> 0:00:02", ""}};
    subs::Written w = subs::write(cues, subs::WriteRules{f});
    CAPTURE(w.text);
    CHECK(subs::check(w.text, f).empty());
    // (WebVTT escapes the ">" of an arrow, which is then no arrow.)
    CHECK(core::text::count(w.text, "\u2060") == (f == Format::Srt ? 2 : 0));
    // In SRT the two joiners of one cue give a single repair.
    REQUIRE(w.repairs.size() == (f == Format::Srt ? 1 : 0));
    if (f == Format::Srt) CHECK(w.repairs[0].fix == subs::Fix::ReadsAsTiming);
    // Reading back keeps one cue, so neither text line is taken for another cue's timing.
    subs::Reading back = subs::read_cues(w.text, f, Tolerance::Upload);
    REQUIRE(back.cues.size() == 1);
  }
}

TEST_CASE("the check names each fault by its line and kind") {
  using K = subs::FaultKind;
  // Each row expects its faults as pairs of a one-based line number and a kind; an empty list
  // means the text passes.
  struct Case {
    const char* text;
    Format format;
    std::vector<subs::Fault> want;
  };
  const Case cases[] = {
      {"1\n00:00:02,000 --> 00:00:01,000\nA\n", Format::Srt, {{2, K::NoLength}}},
      {"1\n0:00:01,000 --> 0:00:02,000\nA\n", Format::Srt, {{2, K::TimingForm}}},
      {"1\n00:00:01,000 --> 00:00:02,000\nA\n\nB\n", Format::Srt, {{5, K::BlankInCue}}},
      {"x\n1\n00:00:01,000 --> 00:00:02,000\nA\n", Format::Srt, {{1, K::Stray}}},
      {"WEBVTT\n\n0:00:01.000 --> 0:00:02.000\nA\n", Format::Vtt, {{3, K::NoWholeNumber}}},
      {"1\n0:00:01.000 --> 0:00:02.000\nA\n", Format::Vtt, {{1, K::NoHeader}}},
      {"WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nx < 10\n", Format::Vtt, {{5, K::NotEscaped}}},
      {"WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nx &lt; 10\n", Format::Vtt, {}},
  };
  for (const Case& c : cases) {
    // The message is built only so CAPTURE can show it when a row fails.
    const std::string text = c.text, found = subs::unchecked_message("", subs::check(c.text, c.format));
    CAPTURE(text);
    CAPTURE(found);
    CHECK(subs::check(c.text, c.format) == c.want);
  }
  // A caller's own WebVTT header is the caller's: written as given (debug
  // builds, which check every write, too), and a road's check refuses it.
  subs::WriteRules own;
  own.format = Format::Vtt;
  own.header = "WEBVTT\n\nNOTE x";
  const subs::Written w = subs::write({{"1", 0, 1000, "A", ""}}, own);
  CHECK(subs::check(w.text, Format::Vtt) == std::vector<subs::Fault>{{3, K::Block}});
  // A large file is checked a part at a time; its faults keep the file's lines.
  std::string big;
  for (int k = 1; k <= 60000; ++k)
    big += std::to_string(k) + "\n00:00:01,000 --> 00:00:0" + (k == 59999 ? "0" : "2") + ",000\nA line of text\n\n";
  CHECK(subs::check(big, Format::Srt) == std::vector<subs::Fault>{{59999 * 4 - 2, K::NoLength}});
  const std::string message = subs::unchecked_message("a.srt", subs::check(big, Format::Srt));
  // The message opens with the file name and names the fault's line in both languages.
  CHECK(message.rfind("「a.srt」から", 0) == 0);
  CHECK(message.find("239994行目: 終わりが始まりより後ではありません") != std::string::npos);
  CHECK(message.find("line 239994: the end is not after the start") != std::string::npos);
}

TEST_CASE("one clock range: the reader's latest time is the writer's, and a later time is refused, never written") {
  // The largest readable time is 999,999,999 hours and 59:59.999, that is 3,599,999,999,999,999
  // ms, and it equals kMaxClockMs.
  CHECK(subs::read_clock("999999999:59:59,999", Format::Srt, Tolerance::Strict).ms == subs::kMaxClockMs);
  CHECK(subs::read_clock("1000000000:00:00,000", Format::Srt, Tolerance::Upload).problem == TimeProblem::TooLarge);
  // Writes one cue with the given times under the source name "a.srt", which the error message
  // quotes.
  auto write_one = [](long long start, long long end) {
    std::vector<subs::OutCue> cues(1);
    cues[0].start_ms = start;
    cues[0].end_ms = end;
    cues[0].text = "A";
    subs::WriteRules rules;
    rules.source = "a.srt";
    return subs::write(std::move(cues), rules).text;
  };
  // A cue ending on the last millisecond of the range is written with nine-digit hours.
  CHECK(write_one(subs::kMaxClockMs - 1000, subs::kMaxClockMs) ==
        "1\n999999999:59:58,999 --> 999999999:59:59,999\nA\n\n");
  // A start far below zero is written as 0.
  CHECK(write_one(INT64_MIN, 5) == "1\n00:00:00,000 --> 00:00:00,005\nA\n\n");
  // Past the range: a start of 2^63 - 1 (whose repaired end overflowed), ten-digit
  // hours, and the range's last millisecond, which leaves no room for a cue.
  const long long past[][2] = {{INT64_MAX, INT64_MAX},
                               {INT64_MAX, 0},
                               {10'000'000'000'000'000LL, 0},
                               {subs::kMaxClockMs, subs::kMaxClockMs},
                               {0, subs::kMaxClockMs + 1}};
  // Each pair must throw core::Error; the call is made again to read the message, which starts
  // with the file name and the cue number and carries the TooLarge reason in both languages.
  for (const auto& t : past) {
    CAPTURE(t[0]);
    CHECK_THROWS_AS(write_one(t[0], t[1]), core::Error);
    try {
      write_one(t[0], t[1]);
    } catch (const core::Error& e) {
      const std::string m = e.what();
      CHECK(m.rfind("「a.srt」の字幕 #1", 0) == 0);
      CHECK(m.find(subs::time_problem_reason(TimeProblem::TooLarge, Format::Srt).ja) != std::string::npos);
      CHECK(m.find(subs::time_problem_reason(TimeProblem::TooLarge, Format::Srt).en) != std::string::npos);
    }
  }
}

TEST_CASE("write then read gives the cues back, in both formats") {
  Lcg next{12345};
  const char* words[] = {"Hello",
                         "1984",
                         "\u3053\u3093\u306b\u3061\u306f\u3002",
                         "x < 10",
                         "A & B",
                         "--",
                         "Q:\u306f\u3044",
                         "NOTE",
                         "WEBVTT",
                         "<i>it</i>",
                         "12:30",
                         "  ",
                         "2"};
  // 400 rounds of up to five cues, each round written in both formats, checked, and read back with
  // Strict tolerance.
  for (int round = 0; round < 400; ++round) {
    std::vector<subs::OutCue> cues;
    long long t = static_cast<long long>(next(5000));
    const size_t n = next(6);
    for (size_t k = 0; k < n; ++k) {
      subs::OutCue c;
      c.number = std::to_string(k + 1);
      c.start_ms = t;
      // Each end is 1 to 400,000,000 ms after its start and the next start at most 10,000 ms
      // later, so cues overlap often and ends reach past 111 hours, beyond two hour digits.
      c.end_ms = t + 1 + static_cast<long long>(next(400000000));
      t = c.start_ms + static_cast<long long>(next(10000));
      for (size_t l = next(3) + 1; l > 0; --l) {
        if (!c.text.empty()) c.text += '\n';
        // The words include lone numbers, clock-like text, NOTE, WEBVTT, markup and characters
        // WebVTT escapes, each followed by a space, so the reader must not take a written text
        // line for a number, block or header.
        for (size_t w = next(3) + 1; w > 0; --w) c.text += std::string(words[next(13)]) + " ";
      }
      cues.push_back(c);
    }
    for (Format f : {Format::Srt, Format::Vtt}) {
      subs::WriteRules rules;
      rules.format = f;
      subs::Written w = subs::write(cues, rules);
      CAPTURE(w.text);
      CHECK(subs::check(w.text, f).empty());
      subs::Reading r = subs::read_cues(w.text, f, Tolerance::Strict);
      REQUIRE(r.cues.size() == cues.size());
      for (size_t k = 0; k < n; ++k) {
        CHECK(*r.cues[k].start_ms == cues[k].start_ms);
        CHECK(*r.cues[k].end_ms == cues[k].end_ms);
        CHECK(r.cues[k].number == std::to_string(k + 1));
        // The text as written: lines stripped, blank ones left out, WebVTT escaped.
        std::string want, scratch;
        size_t start = 0;
        // Looping while start is at most the size treats a text ending in LF as ending in an empty
        // line, which the check for a non-space then drops.
        while (start <= cues[k].text.size()) {
          size_t nl = cues[k].text.find('\n', start);
          std::string line = cues[k].text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
          // Only spaces are stripped, as only spaces occur in the words; a line of spaces alone
          // has no non-space and is left out.
          size_t b = line.find_first_not_of(' '), e = line.find_last_not_of(' ');
          if (b != std::string::npos) {
            line = line.substr(b, e - b + 1);
            if (!want.empty()) want += '\n';
            want += f == Format::Vtt ? subs::vtt_escape(line) : line;
          }
          if (nl == std::string::npos) break;
          start = nl + 1;
        }
        CHECK(r.cues[k].text == want);
      }
    }
  }
}

TEST_CASE("cue texts are views that outlive moves, whether their lines stand together or not") {
  // Short texts too: a library may keep a short string inside the string
  // object itself, which a move leaves behind.
  struct Case {
    const char* text;
    const char* want;
    char end_last;
  };
  // end_last is the last character of the end time as written: '2' for "0:0:2" and '0' for
  // "00:00:02,000". Some texts join their lines with plain LF and others with CR, CRLF or a blank
  // line, so the cue text is either a stretch of the source or newly joined.
  const Case cases[] = {
      {"1\n0:0:1 --> 0:0:2\nA\nB\n", "A\nB", '2'},                    // lines together: a view into the text
      {"1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\nB", "A\nB", '0'},  // CR LF between them: joined apart
      {"1\n00:00:01,000 --> 00:00:02,000\nA\rB\n", "A\nB", '0'},      // a lone CR
      {"00:00:01,000 --> 00:00:02,000 Q:\u306f\u3044\nB\n\nC\n", "Q:\u306f\u3044\nB\nC", '0'},
      {"0:0:1 --> 0:0:2\nA\nB", "A\nB", '2'},  // 20 bytes
      {"0:0:1 --> 0:0:2\nA\r\nB", "A\nB", '2'},
      {"0:0:1 --> 0:0:2 A\nB", "A\nB", '2'},
  };
  std::vector<subs::Reading> readings;
  for (const Case& c : cases) {
    std::string owned(c.text);
    // Each text is read twice, once from a string handed over by move and once from a view of the
    // literal, so its readings sit at an even and the next odd index.
    readings.push_back(subs::read_cues(std::move(owned), Format::Srt, Tolerance::Paste));
    readings.push_back(subs::read_cues(std::string_view(c.text), Format::Srt, Tolerance::Paste));
  }
  std::vector<subs::Reading> moved;
  for (subs::Reading& r : readings) moved.push_back(std::move(r));  // each moved, some more than once
  // Releasing the first vector's storage leaves nothing for a view into a moved-from Reading to
  // point at.
  readings.clear();
  readings.shrink_to_fit();
  for (size_t k = 0; k < moved.size(); ++k) {
    CAPTURE(k);
    // k / 2 maps both readings of a text back to its row.
    const Case& c = cases[k / 2];
    REQUIRE(moved[k].cues.size() == 1);
    CHECK(moved[k].cues[0].text == c.want);
    CHECK(moved[k].cues[0].end_ms == 2000);
    CHECK(moved[k].cues[0].end_text.back() == c.end_last);
    // The first line is compared with the start of the source text, so line views must survive the
    // moves as well.
    CHECK(moved[k].line(0) == std::string_view(c.text).substr(0, moved[k].line(0).size()));
  }
}
