// The repair of pasted translations and the cue triples of subtitle lines.
//
// Every input is used twice. As text: both repairs give cues whose lines the
// saved file keeps apart (join_cues and split_joined give them back), and the
// triples hold only words of the file, in order. As a recipe: the bytes build
// a well-formed SRT and WebVTT paste of a few cues, damaged in the ways the
// repair mends (zero-width characters, blanks inside times and around the
// number, a broken arrow or one as machine translation writes it, cue numbers
// in the forms translators give them or left out, digits ending a text, "、"
// or a lost comma before the milliseconds, CR LF line ends, a code fence
// around it all), and the repair must give back exactly the cues put in, a cue
// without a number numbered one more than the cue before. (The WebVTT repair
// cuts everything before the first cue whose number and timing lines are
// intact, as it cuts a header, so the first WebVTT cue's times stay intact.)
// The Japanese file written from a repaired paste reads back, through the
// workbook's triple reader, as its cues: every cue with both times, its text
// in place, none lost; the cues left out are told. A third recipe builds
// pastes with the damage the repair cannot undo (see damaged_paste), and no
// text may be missing from both the written file and the warning. Tables
// pasted from a spreadsheet, built from the bytes as well, leave no text cell
// unaccounted.
#include <algorithm>

#include "core/accounting.hpp"
#include "core/errors.hpp"
#include "fuzz_common.hpp"
#include "regroup/regroup_core.hpp"
#include "regroup/regroup_reassembly_core.hpp"

namespace {

namespace ra = regroup::reassembly;
namespace tx = core::text;

std::string remover(std::string s) { return regroup::native::webvtt_remover(s); }

std::string show_cues(const std::vector<ra::Cue>& cues) {
  std::string out;
  for (const auto& c : cues) out += "[" + fuzz::show(c[0]) + " " + fuzz::show(c[1]) + " " + fuzz::show(c[2]) + "]\n";
  return out;
}

void check_repaired(const std::vector<ra::Cue>& cues, const std::string& ctx) {
  for (const ra::Cue& c : cues)
    for (const std::string& field : c) FUZZ_CHECK(field.find('\n') == std::string::npos, ctx + show_cues(cues));
  std::optional<std::vector<ra::Cue>> back = ra::split_joined(ra::join_cues(cues));
  FUZZ_CHECK(back && *back == cues, ctx + "the joined cues do not read back\n" + show_cues(cues));
}

// The Japanese file of a repaired paste, read back as the workbook reads it.
void check_file(const std::vector<ra::Cue>& repaired, bool vtt, const std::string& ctx) {
  std::string pasted = (vtt ? std::string(ra::kVttHeader) : "") + ra::join_cues(repaired);
  size_t told = 0;
  std::string content;
  try {
    content = ra::japanese_file_text(pasted, vtt, [&](const std::string&) { ++told; });
  } catch (const core::Error& e) {
    FUZZ_CHECK(e.kind() == core::ErrKind::Value, ctx + e.what());
    return;
  }
  std::string at = ctx + "file " + fuzz::show(content) + "\n";
  FUZZ_CHECK(tx::endswith(content, "\n"), at);
  std::string_view body(content);
  body.remove_suffix(1);
  if (vtt && tx::startswith(body, ra::kVttHeader)) body.remove_prefix(ra::kVttHeader.size());
  std::optional<std::vector<ra::Cue>> written = ra::split_joined(body);
  if (!written) return;  // not made of cues: written as pasted
  FUZZ_CHECK(written->size() + told == repaired.size(), at + "cues lost without a word");

  if (vtt && !written->empty()) {
    // The reader starts at the first cue whose hours have one or two digits
    // (a time past the hundredth hour is no time of a real recording).
    const std::string& t = (*written)[0][1];
    size_t arrow = t.find(" --> ");
    if (arrow == std::string::npos || t.find(':') > 2 || t.find(':', arrow) > arrow + 7) return;
  }
  // A carriage return left in a cue's number cell ends a line when the file
  // is read (the page's text box gives line feeds only).
  for (const ra::Cue& c : *written)
    if (tx::contains(c[0], "\r")) return;
  std::vector<std::string> lines = fuzz::lines_as_read(content);
  if (vtt) lines = regroup::native::webvtt_rm(lines);
  auto sink = [&](const std::vector<std::string>&, const std::string& m) {
    fuzz::fail(__FILE__, __LINE__, "times read", at + m);
  };
  std::vector<ra::Triple> triples = ra::parse_segments(lines, regroup::native::time_to_seconds, sink);
  std::string got;
  for (const ra::Triple& t : triples) got += "[" + fuzz::show(t.text) + (t.start && t.end ? "" : " no time") + "]";
  FUZZ_CHECK(triples.size() == written->size(), at + "read back " + got);
  for (size_t k = 0; k < triples.size(); ++k)
    // (A carriage return inside a text ends a line when the file is read:
    // the text's words come back, joined by blanks.)
    FUZZ_CHECK(triples[k].start && triples[k].end && fuzz::words(triples[k].text) == fuzz::words((*written)[k][2]),
               at + "read back " + got);
}

void as_text(std::string_view text) {
  try {
    std::vector<ra::Cue> srt = ra::repair_srt(text), vtt = ra::repair_vtt(text, remover);
    check_repaired(srt, "SRT repair of " + fuzz::show(text) + "\n");
    check_repaired(vtt, "WebVTT repair of " + fuzz::show(text) + "\n");
    check_file(srt, false, "SRT paste " + fuzz::show(text) + "\n");
    check_file(vtt, true, "WebVTT paste " + fuzz::show(text) + "\n");
    // The account of any paste: the lines it names are lines of the paste.
    for (bool v : {false, true}) {
      std::string written = (v ? std::string(ra::kVttHeader) : "") + ra::join_cues(v ? vtt : srt);
      std::string message = ra::paste_account(text, written, v) + ra::guessed_times_note(text, v);
      size_t lines = std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r') + 1;
      for (const auto& piece : ra::pasted_text_lines(text, v))
        FUZZ_CHECK(piece.position >= 1 && piece.position <= lines, fuzz::show(text));
      FUZZ_CHECK(message.empty() || tx::startswith(message, "\u8CBC") || tx::startswith(message, "\u6642"),
                 fuzz::show(message));
    }
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the repair takes any text", fuzz::show(text) + ": " + e.what());
  }

  std::vector<std::string> lines = fuzz::lines_as_read(text);
  std::vector<std::string> all;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = i == 0 ? tx::drop_bom(lines[i]) : std::string_view(lines[i]);
    if (l.find("-->") == std::string_view::npos) fuzz::append_words(all, l);
  }
  auto sink = [](const std::vector<std::string>& pieces, const std::string&) { FUZZ_CHECK(pieces.size() >= 2, ""); };
  std::vector<ra::Triple> triples;
  try {
    triples = ra::parse_segments(lines, regroup::native::time_to_seconds, sink);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "unreadable times go to the sink", fuzz::show(text) + ": " + e.what());
  }
  std::vector<std::string> got;
  for (const ra::Triple& t : triples) {
    FUZZ_CHECK(t.text == tx::strip(t.text), fuzz::show(t.text));
    fuzz::append_words(got, t.text);
  }
  FUZZ_CHECK(fuzz::is_subsequence(got, all), "triples of " + fuzz::show(text) + " hold words not in the file");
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
  std::vector<ra::Cue> want;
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
    if (c.below(4) == 0) text += std::to_string(c.below(1000));  // digits ending the text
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
  std::vector<ra::Cue> got;
  try {
    got = vtt ? ra::repair_vtt(paste, remover) : ra::repair_srt(paste);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the repair takes any text", fuzz::show(paste) + ": " + e.what());
  }
  FUZZ_CHECK(got == want, std::string(vtt ? "WebVTT" : "SRT") + " paste " + fuzz::show(paste) + "\nrepaired\n" +
                              show_cues(got) + "put in\n" + show_cues(want));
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
    if (form == 9) timing += vtt ? " align:start line:0" : " X1:10 X2:20";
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
  std::string content, message;
  try {
    std::vector<ra::Cue> cues = vtt ? ra::repair_vtt(paste, remover) : ra::repair_srt(paste);
    std::string repaired = (vtt ? std::string(ra::kVttHeader) : "") + ra::join_cues(cues);
    content = ra::japanese_file_text(repaired, vtt, [](const std::string&) {});
    message = ra::paste_account(paste, content, vtt);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "a paste with a readable timing gives a file", at + e.what());
  }
  at += "file " + fuzz::show(content) + "\nmessage " + fuzz::show(message) + "\n";
  std::string_view body(content);
  if (vtt) body.remove_prefix(ra::kVttHeader.size());
  body.remove_suffix(1);
  std::optional<std::vector<ra::Cue>> written = ra::split_joined(body);
  FUZZ_CHECK(written, at);
  std::vector<std::string> cue_texts;
  for (const ra::Cue& cue : *written) {
    FUZZ_CHECK(!tx::contains(cue[2], "->") && !tx::contains(cue[2], "align:") && !tx::contains(cue[2], "X1:") &&
                   !tx::contains(cue[2], "NOTE") && !tx::contains(cue[2], "WEBVTT") && !tx::contains(cue[2], "cue-") &&
                   !tx::contains(cue[2], "memo"),
               at + "structure as text: " + fuzz::show(cue[2]));
    cue_texts.push_back(core::accounting::normalised(cue[2]));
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
  std::optional<ra::PastedTable> table = ra::pasted_table(paste, vtt);
  FUZZ_CHECK(table.has_value(), ctx + "not read as a table");
  std::vector<ra::Cue> cues = vtt ? ra::repair_vtt(paste, remover) : ra::repair_srt(paste);
  std::string told;
  std::string content;
  try {
    std::string repaired = (vtt ? std::string(ra::kVttHeader) : "") + ra::join_cues(cues);
    content = ra::japanese_file_text(repaired, vtt, [&](const std::string& m) { told += m + "\n"; });
  } catch (const core::Error& e) {
    FUZZ_CHECK(e.kind() == core::ErrKind::Value, ctx + e.what());
  }
  for (const std::string& note : ra::table_notes(*table, content)) told += note + "\n";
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
