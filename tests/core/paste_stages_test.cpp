// The stages of the paste road, each a pure function, checked on its own:
// a table of inputs and what the stage makes of them.
#include <doctest/doctest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "regroup/paste_stages_core.hpp"

namespace pa = regroup::paste;
using pa::Format;

namespace {

// Renders an optional millisecond time as its number, or "?" when it is absent; an unreadable end
// such as "00:99:02,000" prints as "1@1000-?".
std::string ms(const std::optional<long long>& t) { return t ? std::to_string(*t) : "?"; }

// The cleaned lines, each after the line of the paste it comes from: "1:a|2:b".
std::string lines_of(const pa::Cleaned& c) {
  std::string out;
  for (size_t k = 0; k < c.lines.size(); ++k)
    out += (k ? "|" : "") + std::to_string(c.origin[k]) + ":" + std::string(c.lines[k]);
  return out;
}

// Runs clean and lines_of together so each table row can compare a paste with one flat string.
std::string cleaned(std::string_view paste, Format format) { return lines_of(pa::clean(paste, format)); }

// The timings of a line: "[start text|end text|settings]" each.
std::string timings(std::string_view line, Format format) {
  std::string out;
  // Each Found holds byte offsets into the line, so the substring from start to end is exactly the
  // text the lexer took as the timing, surrounding blanks excluded; settings follow after a space
  // only when non-empty.
  for (const pa::Found& f : pa::timings_in(line, format))
    out += "[" + std::string(line.substr(f.start, f.end - f.start)) + "=" + ms(f.start_ms) + "-" + ms(f.end_ms) +
           (f.settings.empty() ? "" : " " + f.settings) + "]";
  return out;
}

// The laid-out lines, each after its kind (r raw, t text, n number, T timing).
std::string laid_out(std::string_view paste, Format format) {
  // unfold works on the cleaned lines and returns one text with its lines joined by '\n', plus one
  // kind per line.
  const pa::Unfolded u = pa::unfold(pa::clean(paste, format), format);
  std::string out;
  size_t from = 0;
  for (size_t k = 0; k < u.kind.size(); ++k) {
    // find gives npos on the last line, and min clamps it to the text's end; from then steps past
    // the '\n' to the next line.
    const size_t to = std::min(u.text.find('\n', from), u.text.size());
    // A kind's value indexes "rtnT", so the enum must stay in the order raw, text, number, timing
    // for the letters to match.
    out += (k ? "|" : "") + std::string(1, "rtnT"[static_cast<int>(u.kind[k])]) + ":" + u.text.substr(from, to - from);
    from = to + 1;
  }
  return out;
}

// A reading's cues ("number@start-end:text"), blocks ("+text" after the cue
// they follow), stray pieces ("~text") and separators ("-text").
std::string cues_of(const pa::Reading& r) {
  std::string out;
  // Joins entries with one blank and puts none before the first.
  auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
  // Stray pieces are printed first, wherever they stood in the paste; piece(p) turns a stored
  // index back into its text.
  for (uint32_t p : r.stray) add("~" + std::string(r.piece(p)));
  for (size_t k = 0; k < r.cues.size(); ++k) {
    const pa::Cue& c = r.cues[k];
    add(c.number + "@" + ms(c.start_ms) + "-" + ms(c.end_ms) + ":" + pa::cue_text(r, c.pieces));
    // Every block is checked against each cue, so a block prints right after the cue whose index
    // equals its after field, and a block naming no cue's index never prints.
    for (const pa::Block& b : r.blocks)
      if (b.after == k) add("+" + pa::cue_text(r, b.pieces));
  }
  // Separators come last, each printed with its line's own text behind the "-", so "---" shows as
  // "----".
  for (uint32_t p : r.separators) add("-" + std::string(r.piece(p)));
  return out;
}

// Reads a cleaned paste as subtitle text rather than as a table.
pa::Reading read_text(std::string_view paste, Format format) { return pa::read_text(pa::clean(paste, format), format); }

}  // namespace

TEST_CASE("clean: zero-width characters, line ends, fences, broken arrows; commas between digits kept") {
  struct Case {
    const char* paste;
    Format format;
    const char* lines;
  };
  // Zero-width characters are dropped, and CRLF and a lone CR both end a line. Fence lines stay as
  // empty lines so line numbers keep counting. A "- ->" arrow split by blanks or a line break is
  // mended only between timings, so "a -> b -- c" and the Japanese line stay as pasted, and a CJK
  // comma between digits is kept.
  const Case cases[] = {
      {"a\u200bb\ufeff\r\nc\rd", Format::Srt, "1:ab|2:c|3:d"},
      {"```srt\n1\n```", Format::Srt, "1:|2:1|3:"},
      {"00:00:01,000 - -> 00:00:02,000", Format::Srt, "1:00:00:01,000 --> 00:00:02,000"},
      {"00:00:01,000 -\n-> 00:00:02,000\nx", Format::Srt, "1:00:00:01,000 --> 00:00:02,000|3:x"},
      {"a -> b -- c", Format::Srt, "1:a -> b -- c"},
      {"00:00:01\u3001000 2\u30013", Format::Srt, "1:00:00:01\u3001000 2\u30013"},
      {"は - -> い", Format::Srt, "1:は - -> い"},
      {"0:00:01\u3001000", Format::Vtt, "1:0:00:01\u3001000"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.paste);
    CHECK(cleaned(c.paste, c.format) == std::string(c.lines));
  }
  struct Line {
    const char* line;
    bool fence, separator;
  };
  // A fence is three or more backticks or tildes, optionally followed by a single word and
  // surrounding blanks. A separator is a run of at least three of one sign ("---", fullwidth
  // "＝＝＝", "***"); two signs, mixed signs or a run of long-vowel marks are neither.
  const Line lines[] = {
      {"```", true, false},  {" ~~~vtt ", true, false}, {"``", false, false},     {"```srt text", false, false},
      {"---", false, true},  {"＝＝＝", false, true},   {"ーーー", false, false}, {"--", false, false},
      {"-=-", false, false}, {"***", false, true},
  };
  for (const Line& l : lines) {
    CAPTURE(l.line);
    CHECK(pa::fence_line(l.line) == l.fence);
    CHECK(pa::separator_line(l.line) == l.separator);
  }
}

TEST_CASE("clean: a cleaned paste of any length keeps its lines when it is moved") {
  // Cleaned can only be moved. Growing the paste one byte at a time covers lengths on both sides
  // of any small-string buffer std::string may use.
  static_assert(!std::is_copy_constructible_v<pa::Cleaned> && !std::is_copy_assignable_v<pa::Cleaned>);
  const std::string all = "1\n0:0:1-->0:0:2\nabcdefghijklmn";
  for (size_t n = 1; n <= all.size(); ++n) {
    const std::string paste = all.substr(0, n);
    CAPTURE(paste);
    std::string before;
    pa::Cleaned assigned;
    {
      pa::Cleaned c = pa::clean(paste, Format::Srt);
      before = lines_of(c);
      assigned = std::move(c);
    }
    const pa::Cleaned constructed(std::move(assigned));
    CHECK(lines_of(constructed) == before);
  }
}

TEST_CASE("lex: the timings of a line") {
  struct Case {
    const char* line;
    Format format;
    const char* found;
  };
  // In these rows, blanks around a timing are left out of its span, a line may hold several
  // timings, and blanks between the fields are allowed. Times convert to milliseconds:
  // 00:00:02,500 gives 2500. WebVTT settings are kept after the end time, but a setting such as
  // "位置:10%" is not kept.
  const Case cases[] = {
      {"00:00:01,000 --> 00:00:02,500", Format::Srt, "[00:00:01,000 --> 00:00:02,500=1000-2500]"},
      {"  00:00:01,000 --> 00:00:02,500  ", Format::Srt, "[00:00:01,000 --> 00:00:02,500=1000-2500]"},
      {"こんにちは", Format::Srt, ""},
      {"1 00:00:01,000 --> 00:00:02,000 はい 2 00:00:03,000 --> 00:00:04,000 いいえ", Format::Srt,
       "[00:00:01,000 --> 00:00:02,000=1000-2000][00:00:03,000 --> 00:00:04,000=3000-4000]"},
      {"00 : 00 : 01 , 000 --> 00:00:02,000", Format::Srt, "[00 : 00 : 01 , 000 --> 00:00:02,000=1000-2000]"},
      {"0:00:01.000 --> 0:00:02.000 align:start line:0", Format::Vtt,
       "[0:00:01.000 --> 0:00:02.000=1000-2000 align:start line:0]"},
      {"0:00:01.000 --> 0:00:02.000 位置:10%", Format::Vtt, "[0:00:01.000 --> 0:00:02.000=1000-2000]"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.line);
    CHECK(timings(c.line, c.format) == std::string(c.found));
  }
  // Counts the digits before the first of two colons and gives 0 when only minutes and seconds are
  // written; fullwidth digits count, so "１２３" gives 3.
  CHECK(pa::hour_digits("00:00:01,000") == 2);
  CHECK(pa::hour_digits("0:00:01.000") == 1);
  CHECK(pa::hour_digits("00:01.000") == 0);
  CHECK(pa::hour_digits("１２３:00:01,000") == 3);
}

TEST_CASE("layout: the paste cut at its timings, numbers onto lines of their own") {
  struct Case {
    const char* paste;
    Format format;
    const char* lines;
  };
  // Where the paste already came in lines, its lines stay raw (r). A one-line paste is cut into
  // number, timing and text lines, and a WebVTT header gets a blank line after it. Digits glued to
  // a timing or ending a text become a number only when they give the next expected number: 2
  // after 1 does, 7 does not.
  const Case cases[] = {
      {"1\n00:00:01,000 --> 00:00:02,000\nはい", Format::Srt, "r:1|T:00:00:01,000 --> 00:00:02,000|r:はい"},
      {"1 00:00:01,000 --> 00:00:02,000 はい 2 00:00:03,000 --> 00:00:04,000 いいえ", Format::Srt,
       "n:1|T:00:00:01,000 --> 00:00:02,000|t:はい|n:2|T:00:00:03,000 --> 00:00:04,000|t:いいえ"},
      // A number glued to its start time is split off where it continues the numbering.
      {"1 00:00:01,000 --> 00:00:02,000 はい 200:00:03,000 --> 00:00:04,000 いいえ", Format::Srt,
       "n:1|T:00:00:01,000 --> 00:00:02,000|t:はい|n:2|T:00:00:03,000 --> 00:00:04,000|t:いいえ"},
      // Digits ending a text are a number only where they continue the numbering.
      {"1 00:00:01,000 --> 00:00:02,000 はい2 00:00:03,000 --> 00:00:04,000 いいえ", Format::Srt,
       "n:1|T:00:00:01,000 --> 00:00:02,000|t:はい|n:2|T:00:00:03,000 --> 00:00:04,000|t:いいえ"},
      {"1 00:00:01,000 --> 00:00:02,000 はい7 00:00:03,000 --> 00:00:04,000 いいえ", Format::Srt,
       "n:1|T:00:00:01,000 --> 00:00:02,000|t:はい7|T:00:00:03,000 --> 00:00:04,000|t:いいえ"},
      {"WEBVTT 1 0:00:01.000 --> 0:00:02.000 line:0 はい", Format::Vtt,
       "r:WEBVTT|r:|n:1|T:0:00:01.000 --> 0:00:02.000 line:0|t:はい"},
      // Digits ending the line right above a timing line, continuing the numbering: a number line of their own.
      {"1\n00:00:01,000 --> 00:00:02,000\nはい2\n00:00:03,000 --> 00:00:04,000\nいいえ", Format::Srt,
       "r:1|T:00:00:01,000 --> 00:00:02,000|t:はい|n:2|T:00:00:03,000 --> 00:00:04,000|r:いいえ"},
      // A word before a timing on its line is its number across a gap in the numbering.
      {"1 00:00:01,000 --> 00:00:02,000 はい 3 00:00:03,000 --> 00:00:04,000 いいえ", Format::Srt,
       "n:1|T:00:00:01,000 --> 00:00:02,000|t:はい|n:3|T:00:00:03,000 --> 00:00:04,000|t:いいえ"},
      // In a paste laid out in lines, a timing inside a text line is text.
      {"1\n00:00:01,000 --> 00:00:02,000\n会議は 10:00:00,000 --> 11:00:00,000 です", Format::Srt,
       "r:1|T:00:00:01,000 --> 00:00:02,000|t:会議は 10:00:00,000 --> 11:00:00,000 です"},
      // WebVTT identifiers right above the timing lines of a paste that lost its blank lines open blocks.
      {"WEBVTT\n\na\n0:00:01.000 --> 0:00:02.000\nはい\nb\n0:00:03.000 --> 0:00:04.000\nいいえ", Format::Vtt,
       "r:WEBVTT|r:|r:a|T:0:00:01.000 --> 0:00:02.000|r:はい|r:|r:b|T:0:00:03.000 --> 0:00:04.000|r:いいえ"},
  };
  // Each row runs clean and then unfold on the whole paste.
  for (const Case& c : cases) {
    CAPTURE(c.paste);
    CHECK(laid_out(c.paste, c.format) == std::string(c.lines));
  }
}

TEST_CASE("interpret: cues, blocks, stray text and separators of subtitle text") {
  struct Case {
    const char* paste;
    Format format;
    const char* read;
  };
  // Text before the first cue is stray, and text after a blank line past the last cue is a block.
  // A number line with text but no timing becomes a cue timed "?-?". A bad end time alone gives
  // "1000-?". A number that breaks the numbering is glued back into the text, leaving the next cue
  // with an empty number.
  const Case cases[] = {
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n2\n00:00:03,000 --> 00:00:04,000\nいい\nえ\n", Format::Srt,
       "1@1000-2000:はい 2@3000-4000:いいえ"},
      {"翻訳です:\n\n1\n00:00:01,000 --> 00:00:02,000\nはい\n\n以上です。", Format::Srt,
       "~翻訳です: 1@1000-2000:はい +以上です。"},
      // A number line and text after a blank line: a cue whose timing line was lost.
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n2\nいいえ\n\n3\n00:00:05,000 --> 00:00:06,000\nまた", Format::Srt,
       "1@1000-2000:はい 2@?-?:いいえ 3@5000-6000:また"},
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n---\n\n2\n00:00:03,000 --> 00:00:04,000\nいいえ", Format::Srt,
       "1@1000-2000:はい 2@3000-4000:いいえ ----"},
      {"1\n00:00:01,000 --> 00:99:02,000\nはい", Format::Srt, "1@1000-?:はい"},
      {"WEBVTT\n\n1\n0:00:01.000 --> 0:00:02.000\nはい", Format::Vtt, "1@1000-2000:はい"},
      // A number line and text right above a timing: that timing's cue's.
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n2\nいいえ\n00:00:03,000 --> 00:00:04,000", Format::Srt,
       "1@1000-2000:はい 2@3000-4000:いいえ"},
      // A number that does not continue the numbering stays in the text it was cut from.
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n7\nいいえ\n00:00:03,000 --> 00:00:04,000\nまた", Format::Srt,
       "1@1000-2000:はい7いいえ @3000-4000:また"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.paste);
    CHECK(cues_of(read_text(c.paste, c.format)) == std::string(c.read));
  }
  // A cue's text: as pasted, its lines joined (a blank between two words of
  // a script written with blanks, a line break before a turn of dialogue).
  struct Text {
    std::vector<std::string_view> lines;
    const char* text;
  };
  // Per these rows, lines join with a blank only between text written with blanks, such as Latin
  // words or a digit before a word, and with nothing between Japanese lines. A line starting with
  // a dash (ASCII, fullwidth or hyphen) gets a line break before it, but "-->" does not. Each line
  // is trimmed at both ends, inner runs of blanks stay, U+2028 becomes a blank, and other
  // characters pass unchanged.
  const Text texts[] = {
      {{"Hello", "world"}, "Hello world"},
      {{"3", "apples"}, "3 apples"},
      {{"私は", "昨日"}, "私は昨日"},
      {{"はい。", "OK"}, "はい。OK"},
      {{"- 大丈夫？", "- うん。"}, "- 大丈夫？\n- うん。"},
      {{"－はい", "‐いいえ", "-->"}, "－はい\n‐いいえ-->"},
      {{" a  b   c ", "d\u2028e"}, "a  b   c d e"},
      {{"a\u3000b\u00a0c^d"}, "a\u3000b\u00a0c^d"},
      {{"2\u30013時間 03 1234 5678 10:30に 1,000円 10:30500"}, "2\u30013時間 03 1234 5678 10:30に 1,000円 10:30500"},
  };
  for (const Text& t : texts) {
    CAPTURE(t.text);
    CHECK(pa::joined_lines(t.lines) == std::string(t.text));
  }
}

TEST_CASE("table: rows of a pasted table") {
  struct Case {
    const char* paste;
    const char* read;
    size_t headers, dropped;
    size_t text_column;
  };
  // In these rows an empty cell is skipped, and a quoted cell spanning lines is joined. A header
  // row counts in header_rows and still reads as a cue with no times. With two text columns,
  // text_column gives the 1-based column taken as Japanese (5 or 4), the other column turns stray,
  // and it is 0 in the rows with one text column. A row without text is dropped, and a line before
  // the table is stray.
  const Case cases[] = {
      {"1\t00:00:01,000\t00:00:02,000\tはい\n2\t00:00:03,000\t00:00:04,000\tいいえ",
       "1@1000-2000:はい 2@3000-4000:いいえ", 0, 0, 0},
      {"1\t\t00:00:01,000\t00:00:02,000\tはい", "1@1000-2000:はい", 0, 0, 0},
      {"1\t00:00:01,000\t00:00:02,000\t\"は\nい\"", "1@1000-2000:はい", 0, 0, 0},
      {"ID\tStart\tEnd\tEnglish Subtitle\tJapanese Subtitle\n1\t00:00:01,000\t00:00:02,000\tYes\tはい",
       "ID@?-?:Japanese Subtitle 1@1000-2000:はい", 1, 0, 0},
      {"1\t00:00:01,000\t00:00:02,000\tYes\tはい", "~Yes 1@1000-2000:はい", 0, 0, 5},
      {"1\t00:00:01,000\t00:00:02,000\tはい\tYes", "~Yes 1@1000-2000:はい", 0, 0, 4},
      {"1\t00:00:01,000\t00:00:02,000\tはい\n2\t00:00:03,000\t00:00:04,000", "1@1000-2000:はい", 0, 1, 0},
      {"メモ\n1\t00:00:01,000\t00:00:02,000\tはい", "~メモ 1@1000-2000:はい", 0, 0, 0},
      // A Markdown table: its header names the Japanese column, its separator row is no cue.
      {"| ID | Start | End | English | 日本語 |\n|---|---|---|---|---|\n| 1 | 00:00:01,000 | 00:00:02,000 | Yes | はい "
       "|",
       "ID@?-?:日本語 1@1000-2000:はい", 1, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.paste);
    // Every case must come out flagged as a table, even the one with a plain line above the rows.
    const pa::Reading r = pa::read_table(c.paste, Format::Srt);
    CHECK(r.table);
    CHECK(cues_of(r) == std::string(c.read));
    CHECK(r.header_rows.size() == c.headers);
    CHECK(r.dropped_rows.size() == c.dropped);
    CHECK(r.text_column == c.text_column);
  }
}

namespace {

// Three English cues whose numbers and times match the Japanese pastes used below, so a Japanese
// cue with lost times can take its English counterpart's.
const std::vector<pa::EnglishCue> kEnglish = {
    {"1", 1000, 2000, "Yes."},
    {"2", 3000, 4000, "No."},
    {"3", 5000, 6000, "Again."},
};

// The cues of the Japanese file: "number@start-end:text", then "<eN" for the
// English cue it stands for, "E" when its times are that cue's, "B" for a
// block; "~text" for text after the last cue, "!N" for a row dropped.
std::string aligned(const pa::Reading& r, const std::vector<pa::EnglishCue>* english) {
  // english may be null, meaning no English file. o.english is a 0-based index printed 1-based
  // after "<e", and kNone prints nothing.
  const pa::Aligned a = pa::align(r, english);
  std::string out;
  auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
  for (const pa::Out& o : a.cues)
    add(o.number + "@" + ms(o.start_ms) + "-" + ms(o.end_ms) + ":" + o.text +
        (o.english == pa::kNone ? "" : "<e" + std::to_string(o.english + 1)) + (o.times_from_english ? "E" : "") +
        (o.from_block ? "B" : ""));
  // Text left after the last cue, which align does not place into any cue.
  for (const core::accounting::Unplaced& u : a.after_last) add("~" + u.text);
  // Dropped rows print only their number, such as "!x" for the row whose end time cannot be read.
  for (const pa::Out& o : a.dropped) add("!" + o.number);
  return out;
}

}  // namespace

TEST_CASE("align: the cues of the Japanese file, matched, timed and numbered") {
  struct Case {
    const char* paste;
    bool english;
    const char* cues;
  };
  // In lost, cue 2 has a number but no timing. Without English it spans from cue 1's end to cue
  // 3's start (2000-5000); with English it takes English cue 2's 3000-4000, marked E.
  const char* lost = "1\n00:00:01,000 --> 00:00:02,000\nはい\n\n2\nいいえ\n\n3\n00:00:05,000 --> 00:00:06,000\nまた";
  // In block, the unnumbered text after a blank line is glued onto cue 1 without English, and
  // becomes cue 2 from a block (B) when English cue 2 has no translation.
  const char* block = "1\n00:00:01,000 --> 00:00:02,000\nはい\n\nいいえ\n\n3\n00:00:05,000 --> 00:00:06,000\nまた";
  const Case cases[] = {
      {lost, false, "1@1000-2000:はい 2@2000-5000:いいえ 3@5000-6000:また"},
      {lost, true, "1@1000-2000:はい<e1 2@3000-4000:いいえ<e2E 3@5000-6000:また<e3"},
      {block, false, "1@1000-2000:はいいいえ 3@5000-6000:また"},
      {block, true, "1@1000-2000:はい<e1 2@3000-4000:いいえ<e2B 3@5000-6000:また<e3"},
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n以上です。", false, "1@1000-2000:はい ~以上です。"},
      {"1\n00:00:01,000 --> 00:00:02,000\na --> b", false, "1@1000-2000:a --> b"},
      {"1\t00:00:01,000\t00:00:02,000\tはい\nx\t00:00:03,000\t00:99:04,000\tいいえ", false, "1@1000-2000:はい !x"},
      {"\t00:00:01,000\t00:00:02,000\tはい\n\t00:00:03,000\t00:00:04,000\tいいえ", false,
       "1@1000-2000:はい 2@3000-4000:いいえ"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.paste);
    CAPTURE(c.english);
    // read_paste reads both the line pastes and the tab-separated ones here. Rows without a number
    // are numbered 1 and 2 in order, and a row whose times fail is listed as dropped.
    CHECK(aligned(pa::read_paste(c.paste, Format::Srt), c.english ? &kEnglish : nullptr) == std::string(c.cues));
  }
}

TEST_CASE("notes: what the page is told, one note a kind") {
  struct Case {
    const char* paste;
    bool english;
    std::vector<const char*> notes;  // what each note holds, in order
  };
  // Each expected entry only has to be contained in the note at the same position, and the count
  // must match exactly. The first row, a full paste matching English, expects no note at all. The
  // last row's Japanese times are all ten seconds after the English ones.
  const Case cases[] = {
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n2\n00:00:03,000 --> 00:00:04,000\nいいえ\n\n3\n00:00:05,000 --> "
       "00:00:06,000\nまた",
       true,
       {}},
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n2\nいいえ\n\n3\n00:00:05,000 --> 00:00:06,000\nまた",
       false,
       {"時刻の読めない字幕があり、前後の字幕の時刻で補いました: 5行目「いいえ」"}},
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n2\nいいえ\n\n3\n00:00:05,000 --> 00:00:06,000\nまた",
       true,
       {"同じ番号（番号がなければ同じ位置）の英語の字幕の時刻を当てました: 2番 "
        "0:00:03.000「いいえ」（5行目、英語「No.」）"}},
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n2\n00:00:03,000 --> 00:00:04,000\n\n3\n00:00:05,000 --> "
       "00:00:06,000\nまた",
       true,
       {"訳文のない字幕があります（空のまま書き出しました）: 2番 0:00:03.000（英語「No.」）"}},
      {"はい\n\n1\n00:00:01,000 --> 00:00:02,000\nはい", false, {"1行目「はい」"}},
      {"1\n00:00:01,000 --> 00:00:02,000\nはい",
       true,
       {"訳のない英語の字幕があります: 英語 2番 0:00:03.000「No.」、英語 3番 0:00:05.000「Again.」"}},
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n2\n00:00:03,500 --> 00:00:04,000\nいいえ\n\n3\n00:00:05,000 --> "
       "00:00:06,000\nまた",
       true,
       {"英語 2番 0:00:03.000「No.」",
        "時刻が英語の字幕のどれとも合わない日本語の字幕があります: 日本語 2番 0:00:03.500「いいえ」"}},
      {"ID\tStart\tEnd\tText\n1\t00:00:01,000\t00:00:02,000\tはい", false, {"貼り付けた表の1行目は見出し行"}},
      {"1\t00:00:01,000\t00:00:02,000\tはい\nx\t00:00:03,000\t00:99:04,000\tいいえ",
       false,
       {"貼り付けた字幕 x は時刻「00:00:03,000 --> 00:99:04,000」が読めないため"}},
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\n3\n00:00:05,000 --> 00:00:06,000\nまた",
       false,
       {"貼り付けた翻訳には番号2の字幕がありません"}},
      {"1 00:00:01,000 --> 00:00:02,000 はい2 00:00:03,000 --> 00:00:04,000 いいえ",
       false,
       {"文の終わりの数字を、次の字幕の番号としました: 2番 0:00:03.000「はい2」"}},
      {"1 00:00:01,000 --> 00:00:02,000 はい 200:00:03,000 --> 00:00:04,000 いいえ",
       false,
       {"時刻の前にくっついていた数字を字幕の番号として切り離しました: 2番"}},
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\nいいえ\n\n3\n00:00:05,000 --> 00:00:06,000\nまた",
       false,
       {"貼り付けた翻訳には番号2の字幕がありません",
        "前の字幕につなげました。字幕の区切りを確かめてください: 5行目「いいえ」"}},
      {"1\n00:00:01,000 --> 00:00:02,000\nはい\n\nいいえ\n\n3\n00:00:05,000 --> 00:00:06,000\nまた",
       true,
       {"訳の抜けている英語の字幕に当てました: 2番 0:00:03.000「いいえ」（5行目、英語「No.」）"}},
      {"1\n00:00:01,000 --> 00:00:02,000 整列:開始\nはい", false, {"その字幕の1行目にしました: 2行目「整列:開始」"}},
      {"1\t00:00:01,000\t00:00:02,000\tYes\tはい", false, {"貼り付けた表の5列目を", "1行目「Yes」"}},
      {"| 1 | 00:00:01,000 | 00:00:02,000 | はい |\n|---|---|---|---|\n| 2 | 00:00:03,000 | 00:00:04,000 | いいえ |",
       false,
       {"貼り付けた表の2行目は見出しの下の区切り行"}},
      {"1\n00:00:11,000 --> 00:00:12,000\nはい\n\n2\n00:00:13,000 --> 00:00:14,000\nいいえ\n\n3\n00:00:15,000 --> "
       "00:00:16,000\nまた",
       true,
       {"日本語の字幕の時計は英語の字幕より"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.paste);
    CAPTURE(c.english);
    // notes is given the same English list that align used, so what it reports about English cues
    // agrees with the alignment.
    const std::vector<pa::EnglishCue>* english = c.english ? &kEnglish : nullptr;
    const pa::Reading r = pa::read_paste(c.paste, Format::Srt);
    const pa::Notes told = pa::notes(r, pa::align(r, english), english);
    // REQUIRE ends the case on a count mismatch, before the loop would index told.notes past its
    // end.
    REQUIRE(told.notes.size() == c.notes.size());
    for (size_t k = 0; k < c.notes.size(); ++k) {
      CAPTURE(told.notes[k]);
      CHECK(told.notes[k].find(c.notes[k]) != std::string::npos);
    }
  }
}
