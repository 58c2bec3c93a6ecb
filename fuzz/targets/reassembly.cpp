// The paste road and the cue triples of subtitle lines.
//
// Every input is used twice. As text: both formats' readings of it give a
// repair whose cues keep their lines apart, and a Japanese file that passes
// the writer's strict check (rule: what is written can be played), with every
// guess the reading made, every text it placed in no cue and every English
// cue without its Japanese cue named in the notes (rule: every guess is
// named); the triples hold only words of the file, in order. As a recipe: the
// bytes build a well-formed SRT and WebVTT paste of a few cues, damaged in
// the ways the repair mends (zero-width characters, blanks inside times and
// around the number, a broken arrow or one as machine translation writes it,
// cue numbers in the forms translators give them or left out, digits ending
// a text, "、" or a lost comma before the milliseconds, CR LF line ends, a
// code fence around it all), and the repair must give back exactly the cues
// put in, a cue without a number numbered one more than the cue before. A
// third recipe builds pastes with the damage the repair cannot undo (see
// damaged_paste), and no text may be missing from both the written file and
// the notes. Tables pasted from a spreadsheet, built from the bytes as well,
// leave no text cell unaccounted.
#include <algorithm>
#include <array>

#include "core/accounting.hpp"
#include "core/errors.hpp"
#include "core/subtitle_lines.hpp"
#include "core/subtitle_write.hpp"
#include "fuzz_common.hpp"
#include "regroup/regroup_core.hpp"
#include "regroup/regroup_paste_core.hpp"
#include "regroup/regroup_reassembly_core.hpp"

namespace {

namespace ra = regroup::reassembly;
namespace pa = regroup::paste;
namespace subs = core::subs;
namespace tx = core::text;

// One cue of the repair's text: number, timing and text lines.
using Triplet = std::array<std::string, 3>;

std::string show_cues(const std::vector<Triplet>& cues) {
  std::string out;
  for (const auto& c : cues) out += "[" + fuzz::show(c[0]) + " " + fuzz::show(c[1]) + " " + fuzz::show(c[2]) + "]\n";
  return out;
}

// The repair's text cut back into its cues; nullopt when it is not made of
// cues of three lines with a blank line between them.
std::optional<std::vector<Triplet>> repaired_cues(const pa::Reading& r) {
  std::string text = pa::repaired_text(r);
  std::string_view body = text;
  if (r.format == pa::Format::Vtt) {
    if (!tx::startswith(body, "WEBVTT\n\n")) return std::nullopt;
    body.remove_prefix(8);
  }
  std::vector<Triplet> cues;
  if (body.empty()) return cues;
  // Each cue its number line, its timing line and its text: one line (empty
  // for a cue without text), and more where a turn of dialogue keeps its
  // line break; a blank line between cues.
  std::vector<std::string> lines = tx::split(body, "\n");
  size_t k = 0;
  while (k + 2 < lines.size()) {
    Triplet cue{lines[k], lines[k + 1], lines[k + 2]};
    size_t j = k + 3;
    for (; j < lines.size() && !lines[j].empty() && !cue[2].empty(); ++j) cue[2] += "\n" + lines[j];
    cues.push_back(std::move(cue));
    if (j < lines.size() && !lines[j].empty()) return std::nullopt;
    k = j + 1;
  }
  if (k < lines.size()) return std::nullopt;
  return cues;
}

bool told(const std::vector<std::string>& notes, std::string_view start) {
  for (const std::string& n : notes)
    if (tx::startswith(n, start)) return true;
  return false;
}

// The rules over one reading and the file written from it: the file passes
// the strict check and holds a cue for each cue it wrote; each kind of guess
// the reading made is named; each English cue is held or named.
void check_file(const pa::Reading& r, const std::vector<pa::EnglishCue>* english, const std::string& ctx) {
  pa::File f;
  if (r.column_unclear) {  // a table whose translation column cannot be told is refused
    bool refused = false;
    try {
      pa::japanese_file(r, english);
    } catch (const core::Error&) {
      refused = true;
    }
    FUZZ_CHECK(refused, ctx + "a table of unclear columns written");
    return;
  }
  try {
    f = pa::japanese_file(r, english);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "a reading gives a file that passes the check", ctx + e.what());
  }
  std::string at = ctx + "file " + fuzz::show(f.text) + "\n";
  for (const std::string& n : f.notes) at += "note " + fuzz::show(n) + "\n";
  if (f.text.empty()) {
    FUZZ_CHECK(r.cues.empty() || r.table, at + "cues of subtitle text lost");
    return;
  }
  const std::vector<subs::Fault> faults = subs::check(f.text, r.format);
  FUZZ_CHECK(faults.empty(), at + "fails the check: " + subs::unchecked_message("", faults));
  const subs::Reading back = subs::read_cues(f.text, r.format, subs::Tolerance::Strict);
  FUZZ_CHECK(!back.cues.empty(), at + "no cue read back");
  for (const subs::CueRead& c : back.cues) FUZZ_CHECK(c.timed() && *c.end_ms > *c.start_ms, at + "a cue not played");

  // Every guess named.
  bool unread = false, taken = false, split = false;
  for (const pa::Cue& c : r.cues) {
    unread = unread || (!r.table && (c.guess == pa::Guess::TimesUnread || c.guess == pa::Guess::TimingLost));
    taken = taken || c.guess == pa::Guess::NumberTaken;
    split = split || c.guess == pa::Guess::NumberSplit;
  }
  if (unread && !english)
    FUZZ_CHECK(told(f.notes, "\u6642\u523B\u306E\u8AAD\u3081\u306A\u3044"), at + "a guessed time not named");
  if (taken)
    FUZZ_CHECK(told(f.notes, "\u6587\u306E\u7D42\u308F\u308A\u306E\u6570\u5B57"), at + "a taken number not named");
  if (split) FUZZ_CHECK(told(f.notes, "\u6642\u523B\u306E\u524D\u306B"), at + "a split number not named");
  bool inner_block = false;
  for (const pa::Block& b : r.blocks) inner_block = inner_block || b.after + 1 < r.cues.size();
  if (inner_block && !english)
    FUZZ_CHECK(told(f.notes, "\u756A\u53F7\u3068\u6642\u523B\u306E\u884C\u306E\u306A\u3044\u6587"),
               at + "a joined block not named");
  bool unplaced = !r.stray.empty() || !r.separators.empty();
  for (const pa::Block& b : r.blocks) unplaced = unplaced || (b.after + 1 == r.cues.size() && !english);
  if (unplaced) FUZZ_CHECK(told(f.notes, "\u8CBC\u308A\u4ED8\u3051\u305F"), at + "text in no cue not named");
  // The English cues are the account.
  if (english) {
    bool all_held = true;
    for (const pa::EnglishCue& e : *english) {
      bool held = false;
      // (A cue whose end is not after its start is written a second long.)
      for (const subs::CueRead& c : back.cues)
        held = held || (e.start_ms && c.start_ms == e.start_ms && (c.end_ms == e.end_ms || *e.end_ms <= *e.start_ms));
      all_held = all_held && held;
    }
    if (!all_held)
      FUZZ_CHECK(told(f.notes, "\u8A33\u306E\u306A\u3044\u82F1\u8A9E"), at + "an English cue neither held nor named");
  }
}

void as_text(std::string_view text) {
  for (pa::Format format : {pa::Format::Srt, pa::Format::Vtt}) {
    const std::string ctx =
        std::string(format == pa::Format::Vtt ? "WebVTT" : "SRT") + " paste " + fuzz::show(text) + "\n";
    pa::Reading r;
    try {
      r = pa::read_paste(text, format);
    } catch (const core::Error& e) {
      fuzz::fail(__FILE__, __LINE__, "the repair takes any text", ctx + e.what());
    }
    std::optional<std::vector<Triplet>> cues = repaired_cues(r);
    FUZZ_CHECK(cues && cues->size() == r.cues.size(), ctx + "the repair's text does not read back");
    size_t lines = std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r') + 1;
    for (const pa::Piece& p : r.pieces) FUZZ_CHECK(p.position >= 1 && p.position <= lines, ctx);
    check_file(r, nullptr, ctx);
    // With English cues: those of the repair's own cues, one left out.
    if (!r.table && !r.cues.empty()) {
      std::vector<pa::EnglishCue> english = pa::english_cues(pa::repaired_text(r), format);
      if (english.size() > 1) english.erase(english.begin() + static_cast<long>(english.size() / 2));
      check_file(r, &english, ctx + "with English\n");
    }
  }

  std::vector<std::string> lines = fuzz::lines_as_read(text);
  auto sink = [](const std::vector<std::string>& pieces, const std::string&) { FUZZ_CHECK(!pieces.empty(), ""); };
  std::vector<ra::Triple> triples;
  try {
    triples = ra::parse_segments(lines, regroup::native::time_to_seconds, sink);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "unreadable times go to the sink", fuzz::show(text) + ": " + e.what());
  }
  // The triples hold words of the file, in order (a timing line's text, a
  // zero-width character aside, is part of a word of its line).
  const std::string file = subs::remove_zero_width(text);
  size_t at = 0;
  for (const ra::Triple& t : triples) {
    FUZZ_CHECK(t.text == tx::strip(t.text), fuzz::show(t.text));
    for (const std::string& w : fuzz::words(subs::remove_zero_width(t.text))) {
      const size_t p = file.find(w, at);
      FUZZ_CHECK(p != std::string::npos, "triples of " + fuzz::show(text) + " hold " + fuzz::show(w) + " out of order");
      at = p + w.size();
    }
  }
}

// ------------------------------------------------------------ pastes from a recipe

// Words of letters, kana and sentence marks: no digits, blanks or signs that
// the repair reads as parts of a cue header.
std::string words_text(fuzz::Choices& c) {
  static const char* const pieces[] = {"a", "b", "Z", "q", "e", ".", "?", "!", "\u3042", "\u3002", "\u30FC", "\u6F22"};
  std::string out;
  unsigned n_words = 1 + c.below(4);
  for (unsigned w = 0; w < n_words; ++w) {
    if (w) out += ' ';
    unsigned len = 1 + c.below(5);
    for (unsigned k = 0; k < len; ++k) out += pieces[c.below(sizeof pieces / sizeof *pieces)];
  }
  return out;
}

const char* const kZeroWidth[] = {"\u200B", "\u200C", "\u200D", "\uFEFF"};

// A clock text as pasted: maybe with blanks after its colons, "、" or nothing
// for the SRT comma, zero-width characters.
std::string damaged_clock(const std::string& t, fuzz::Choices& c, bool vtt, bool intact, bool keep_comma) {
  std::string out;
  for (char ch : t) {
    unsigned d = c.below(16);
    if ((intact && d != 4) || (keep_comma && d == 2)) d = 0;
    if (ch == ',' && !vtt && d == 1) {
      out += "\u3001";
      continue;
    }
    if (ch == ',' && !vtt && d == 2) continue;  // the comma lost
    out += ch;
    if (ch == ':' && d == 3) out += ' ';
    if (d == 4) out += kZeroWidth[c.below(4)];
  }
  return out;
}

// Arrows as machine translation writes "-->"; they are told from text only
// between two times whose comma is there.
const char* const kTranslatedArrows[] = {
    "->",      " -> ",    "\u2192",  " \u21D2 ", "\uFF0D\uFF0D\uFF1E", "\uFF0D\uFF1E",
    "\u2014>", "\u2015>", "\u2013>", " => ",     "\u3000\u2192\u3000"};

// A cue number line in one of the forms translators give it.
std::string number_line(const std::string& n, fuzz::Choices& c) {
  std::string wide;
  for (char d : n) tx::append_utf8(wide, U'\uFF10' + (d - '0'));
  switch (c.below(12)) {
    case 0: return wide;
    case 1: return wide + "\uFF0E";
    case 2: return n + ".";
    case 3: return "(" + n + ")";
    case 4: return "\uFF08" + wide + "\uFF09";
    case 5: return "\u7B2C" + n;
    case 6: return "#" + n;
    case 7: return "No. " + n;
    case 8: return "\uFF03" + wide;
    default: return n;
  }
}

void from_recipe(const uint8_t* data, size_t size, bool vtt) {
  fuzz::Choices c(data, size);
  const bool one_digit_hour = vtt && c.flip();
  const bool crlf = c.flip();
  const char* nl = crlf ? "\r\n" : "\n";
  const bool fenced = c.below(4) == 0;
  std::vector<Triplet> want;
  std::string paste = fenced ? std::string("```") + (vtt ? "vtt" : "srt") + nl : "";
  if (vtt) paste += std::string("WEBVTT") + nl + nl;
  unsigned n = 1 + c.below(5);
  long long last = 0;
  for (unsigned k = 0; k < n; ++k) {
    const bool numbered = c.below(6) != 0;
    long long value = numbered ? 1 + c.below(200) : last + 1;
    last = value;
    std::string number = std::to_string(value);
    const int width = one_digit_hour ? 1 : 2;
    const char sep = vtt ? '.' : ',';
    std::string start = fuzz::clock_text(c, width, sep), end = fuzz::clock_text(c, width, sep);
    std::string text = words_text(c);
    if (c.below(4) == 0) text += std::to_string(1000 + c.below(1000));  // digits ending the text, no cue number
    want.push_back({number, start + " --> " + end, text});

    const bool intact = vtt && k == 0;
    const unsigned arrow = c.below(8);
    const bool translated = arrow == 7;
    if (numbered) {
      paste += number_line(number, c);
      if (c.below(8) == 0 && !intact) paste += ' ';
      paste += nl;
    }
    paste += damaged_clock(start, c, vtt, intact, translated);
    switch (intact && !translated ? 6 : arrow) {
      case 0: paste += "- ->"; break;
      case 1: paste += " -  -> "; break;
      case 2: paste += "-->"; break;
      case 7: paste += kTranslatedArrows[c.below(sizeof kTranslatedArrows / sizeof *kTranslatedArrows)]; break;
      default: paste += " --> "; break;
    }
    paste += damaged_clock(end, c, vtt, intact, translated);
    paste += nl;
    if (c.below(8) == 0) paste += kZeroWidth[c.below(4)];
    paste += text;
    paste += nl;
    if (k + 1 < n) paste += nl;
  }
  if (fenced) paste += "```";
  std::optional<std::vector<Triplet>> got;
  try {
    got = repaired_cues(pa::read_paste(paste, vtt ? pa::Format::Vtt : pa::Format::Srt));
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the repair takes any text", fuzz::show(paste) + ": " + e.what());
  }
  FUZZ_CHECK(got && *got == want, std::string(vtt ? "WebVTT" : "SRT") + " paste " + fuzz::show(paste) + "\nrepaired\n" +
                                      (got ? show_cues(*got) : "?") + "put in\n" + show_cues(want));
}

// ------------------------------------------------- pastes with the damage the repair cannot undo

// A time in one of the forms translations give it: one-digit or two-digit
// hours, one, two or three millisecond digits, the other format's mark, "。"
// or "．" before the milliseconds; or a garbled one no reader takes.
std::string pasted_time(long long ms, unsigned form, bool vtt) {
  long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
  auto two = [](long long v) { return std::string(1, char('0' + v / 10)) + char('0' + v % 10); };
  std::string mark = vtt ? "." : ",";
  std::string hours = vtt ? std::to_string(h) : two(h);
  std::string frac = std::string(1, char('0' + f / 100)) + two(f % 100);
  switch (form) {
    case 1: hours = std::to_string(h); break;
    case 2: hours = two(h); break;
    case 3: frac = frac.substr(0, 1); break;
    case 4: frac = frac.substr(0, 2); break;
    case 5: mark = vtt ? "," : "."; break;
    case 6: mark = "\u3002"; break;
    case 7: mark = "\uFF0E"; break;
    case 8: return hours + ":" + two(m) + ":0O" + mark + frac;  // garbled
    default: break;
  }
  return hours + ":" + two(m) + ":" + two(s) + mark + frac;
}

// Builds a paste of a few cues with the damage of machine translation and
// browser copies: all on one line (with or without cue numbers), digits ending
// a text, each timing in one of the forms above, cue settings after it, a
// timing line left out, and for WebVTT a header, text cue identifiers and NOTE
// blocks. The rule: each text stands as a cue's whole text in the written file
// or is named in the warning, and no cue holds structure as text.
void damaged_paste(const uint8_t* data, size_t size, bool vtt) {
  fuzz::Choices c(data, size);
  const bool one_line = c.flip(), numbered = c.flip();
  const char* sep = one_line ? " " : "\n";
  std::string paste;
  if (vtt && c.flip()) paste += one_line ? "WEBVTT " : "WEBVTT - Kind: captions\n\n";
  std::vector<std::string> texts;
  unsigned n = 1 + c.below(6);
  long long base = c.below(3) ? 1 : 1 + c.below(300), t = c.below(4000);
  for (unsigned k = 0; k < n; ++k) {
    std::string text = words_text(c);
    switch (c.below(5)) {  // digits ending the text, never a cue number of this paste
      case 0: text += " " + std::to_string(1000 + c.below(200) * 7); break;
      case 1: text += std::to_string(1000 + c.below(200) * 7); break;
      default: break;
    }
    texts.push_back(text);
    unsigned form = c.below(12);
    const bool dropped = !one_line && numbered && k > 0 && form == 11;
    long long start = t, end = t + 200 + c.below(40) * 100;
    t = end;
    std::string timing = pasted_time(start, form, vtt) + " --> " + pasted_time(end, form == 8 ? 0 : form, vtt);
    if (form == 9 && vtt) timing += " align:start line:0";  // (SRT has no cue settings)
    std::string number = numbered || dropped ? std::to_string(base + k) : "";
    if (vtt && !one_line && !numbered && !dropped && c.below(3) == 0) number = "cue-" + std::to_string(k);
    if (!number.empty()) paste += number + sep;
    if (!dropped) paste += timing + sep;
    paste += text + sep;
    if (!one_line) {
      paste += "\n";
      if (vtt && c.below(5) == 0) paste += "NOTE \u30E1\u30E2\nmemo line\n\n";
    }
  }
  std::string at = std::string(vtt ? "WebVTT" : "SRT") + " paste " + fuzz::show(paste) + "\n";
  pa::File file;
  pa::Reading r;
  try {
    r = pa::read_paste(paste, vtt ? pa::Format::Vtt : pa::Format::Srt);
    file = pa::japanese_file(r, nullptr);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "a paste with a readable timing gives a file", at + e.what());
  }
  std::string message;
  for (const std::string& n : file.notes) message += n + "\n";
  at += "file " + fuzz::show(file.text) + "\nmessage " + fuzz::show(message) + "\n";
  FUZZ_CHECK(!file.text.empty() && subs::check(file.text, r.format).empty(), at + "no file, or one players refuse");
  check_file(r, nullptr, at);
  const subs::Reading back = subs::read_cues(file.text, r.format, subs::Tolerance::Strict);
  std::vector<std::string> cue_texts;
  for (const subs::CueRead& cue : back.cues) {
    FUZZ_CHECK(!tx::contains(cue.text, "->") && !tx::contains(cue.text, "align:") && !tx::contains(cue.text, "NOTE") &&
                   !tx::contains(cue.text, "WEBVTT") && !tx::contains(cue.text, "cue-") &&
                   !tx::contains(cue.text, "memo"),
               at + "structure as text: " + fuzz::show(cue.text));
    cue_texts.push_back(core::accounting::normalised(cue.text));
  }
  size_t named = 0, missing = 0;
  for (const std::string& text : texts) {
    std::string norm = core::accounting::normalised(text);
    if (std::find(cue_texts.begin(), cue_texts.end(), norm) != cue_texts.end()) continue;
    ++missing;
    named += tx::contains(message, "\u300C" + norm.substr(0, 40));
  }
  FUZZ_CHECK(named == missing || (missing > 10 && named >= 10), at + "a text is missing from both");
}

// ------------------------------------------------------------ tables from a recipe

// A table as a spreadsheet copies it (tab-separated cells, a cell with a line
// break in quotes): four or five columns, a header row or none (one naming
// the Japanese column, or other titles), number cells filled, empty or mixed,
// rows without times. Every text cell that is a translation (all of them but
// the English column under a header naming the Japanese one) stands in the
// Japanese file or is named, by its row, in what the page is told.
void table_from_recipe(const uint8_t* data, size_t size, bool vtt) {
  fuzz::Choices c(data, size);
  const bool five = c.flip();
  const unsigned header = c.below(3);  // none, titles, titles naming the Japanese column
  const unsigned numbers = c.below(3);
  const char* nl = c.flip() ? "\r\n" : "\n";
  std::string paste;
  size_t row = 0;
  if (header == 2 && five) {
    paste += std::string("ID\tStart\tEnd\tEnglish Subtitle\tJapanese Subtitle") + nl;
    ++row;
  } else if (header >= 1) {
    paste += std::string("ID\tStart\tEnd\tEnglish Subtitle") + (five ? "\tNotes" : "") + nl;
    ++row;
  }
  const bool japanese_column = header == 2 && five;
  std::vector<std::pair<size_t, std::string>> must;
  unsigned n = 1 + c.below(5);
  for (unsigned k = 0; k < n; ++k) {
    ++row;
    if (c.below(8) == 0) {  // a line of text alone
      std::string text = words_text(c);
      paste += text + nl;
      must.push_back({row, text});
      continue;
    }
    bool numbered = numbers == 0 || (numbers == 2 && c.flip());
    paste += numbered ? std::to_string(k + 1) : "";
    const int width = vtt && c.flip() ? 1 : 2;
    paste += "\t" + fuzz::clock_text(c, width, vtt ? '.' : ',') + "\t" + fuzz::clock_text(c, width, vtt ? '.' : ',');
    for (unsigned col = 0; col < (five ? 2u : 1u); ++col) {
      std::string text = words_text(c);
      if (c.below(4) == 0) {
        size_t cut = c.below(static_cast<unsigned>(text.size()) + 1);
        while (cut < text.size() && (text[cut] & 0xC0) == 0x80) ++cut;  // not inside a character
        paste += "\t\"" + text.substr(0, cut) + nl + text.substr(cut) + "\"";
      } else {
        paste += "\t" + text;
      }
      if (!(japanese_column && col == 0)) must.push_back({row, text});
    }
    paste += nl;
  }
  std::string ctx = std::string(vtt ? "WebVTT" : "SRT") + " table " + fuzz::show(paste) + "\n";
  const pa::Reading table = pa::read_paste(paste, vtt ? pa::Format::Vtt : pa::Format::Srt);
  FUZZ_CHECK(table.table, ctx + "not read as a table");
  // Several text columns, none holding Japanese: the paste is refused whole.
  if (table.column_unclear) return;
  pa::File file = pa::japanese_file(table, nullptr);
  const std::string& content = file.text;
  std::string told;
  for (const std::string& note : file.notes) told += note + "\n";
  if (content.empty()) return;  // the paste is refused whole (no_cue_message): nothing is written
  FUZZ_CHECK(subs::check(content, table.format).empty(), ctx + "a file players refuse");
  auto squeezed = [](std::string_view s) {
    std::string out;
    for (const std::string& w : fuzz::words(s)) out += w;
    return out;
  };
  const std::string in_file = squeezed(content), in_notes = squeezed(told);
  for (const auto& [r, text] : must) {
    std::string t = squeezed(text);
    bool named = tx::contains(told, "row " + std::to_string(r) + ": ") && tx::contains(in_notes, t);
    FUZZ_CHECK(tx::contains(in_file, t) || named, ctx + "row " + std::to_string(r) + " " + fuzz::show(text) +
                                                      " neither written nor told\nfile " + fuzz::show(content) +
                                                      "\ntold " + fuzz::show(told));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  if (fuzz::valid_utf8(text)) as_text(text);  // pasted text comes as a Python str
  from_recipe(data, size, false);
  from_recipe(data, size, true);
  damaged_paste(data, size, false);
  damaged_paste(data, size, true);
  table_from_recipe(data, size, false);
  table_from_recipe(data, size, true);
  return 0;
}
