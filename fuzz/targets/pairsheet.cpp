// The pair sheet's cue reader, on the text as the module prepares it (line
// ends made LF, zero-width spaces removed, WebVTT heads cut). Every input is
// read as both kinds.
//
// As text: numbers are ASCII without leading zeros, record texts hold no line
// end and keep the file's words in file order, the lines named as placed
// nowhere are lines of the file in order, and reading the text in the
// smallest parts gives exactly what reading it whole gives.
// The two kinds' cues, paired by their times, place every cue of each side
// once, in order. As a recipe: a well-formed file of a few cues is read back
// cue for cue.
#include "core/errors.hpp"
#include "core/subtitle_lines.hpp"
#include "fuzz_common.hpp"
#include "pairsheet/pairsheet_core.hpp"
#include "pairsheet/pairsheet_cues_core.hpp"
#include "regroup/regroup_core.hpp"

namespace {

namespace pc = pairsheet::cues;
namespace tx = core::text;
using core::subs::Format;

// A record as owned strings.
struct Cue {
  std::string id, start, end, text;
  bool operator==(const Cue& o) const { return id == o.id && start == o.start && end == o.end && text == o.text; }
};

std::string prepared(std::string_view raw, Format format) {
  std::string text = tx::join(fuzz::lines_as_read(tx::drop_bom(raw)), "");
  std::string in_place = text;
  core::subs::remove_zero_width_in_place(in_place, core::subs::ZeroWidth::SpacesOnly);
  text = tx::replace(text, "\u200B", "");
  FUZZ_CHECK(in_place == text,
             "zero-width spaces removed in place: " + fuzz::show(in_place) + " not " + fuzz::show(text));
  if (format == Format::Vtt) {
    std::string cut = regroup::native::webvtt_remover(text);
    std::string cleaned = text;
    pc::clean_vtt_in_place(cleaned);
    text = tx::endswith(cleaned, cut) ? cleaned : cut;
  }
  return text;
}

std::string show_cue(const Cue& c) {
  return "[" + c.id + " " + fuzz::show(c.start) + " " + fuzz::show(c.end) + " " + fuzz::show(c.text) + "]";
}

std::vector<Cue> owned(const pc::SheetReading& r) {
  std::vector<Cue> cues;
  for (const pc::SheetCue& c : r.cues)
    cues.push_back(Cue{std::string(r[c.id]), std::string(r[c.start]), std::string(r[c.end]), std::string(r[c.text])});
  return cues;
}

std::vector<Cue> as_text(std::string_view raw, Format format) {
  std::string text = prepared(raw, format);
  std::string ctx = std::string(format == Format::Srt ? "SRT " : "WebVTT ") + fuzz::show(text) + ": ";
  const pc::SheetReading whole = pc::read_sheet(text, format, text.size() + 1);
  const std::vector<Cue> cues = owned(whole);
  // Read in the smallest parts (cut wherever a cue may begin), the text gives the same.
  const pc::SheetReading parts = pc::read_sheet(text, format, 1);
  FUZZ_CHECK(owned(parts) == cues && parts.unplaced == whole.unplaced && parts.unreadable == whole.unreadable,
             ctx + "read in parts, another reading");
  // Record texts hold no line end, and their words are the file's, in order
  // (zero-width characters, which the reader takes for blanks around a time,
  // count as blanks).
  auto gaps_as_blanks = [](std::string t) {
    for (const char* zw : {"\u200C", "\u200D", "\uFEFF"}) t = tx::replace(t, zw, " ");
    return t;
  };
  std::vector<std::string> words;
  for (const Cue& c : cues) {
    FUZZ_CHECK(fuzz::canonical_number(c.id), ctx + show_cue(c));
    FUZZ_CHECK(c.text.find_first_of("\r\n") == std::string::npos, ctx + "a line end in " + show_cue(c));
    fuzz::append_words(words, gaps_as_blanks(c.text));
  }
  FUZZ_CHECK(fuzz::is_subsequence(words, fuzz::words(gaps_as_blanks(text))), ctx + "cue texts out of order");
  // The lines named are lines of the text, in order, none blank.
  const std::vector<std::pair<size_t, size_t>> spans = core::subs::line_spans(text);
  size_t last = 0;
  for (const core::accounting::Unplaced& u : whole.unplaced) {
    FUZZ_CHECK(u.position > last && u.position <= spans.size(), ctx + "line " + std::to_string(u.position));
    last = u.position;
    std::string_view line = std::string_view(text).substr(spans[u.position - 1].first,
                                                          spans[u.position - 1].second - spans[u.position - 1].first);
    FUZZ_CHECK(tx::endswith(line, u.text) && !core::subs::blank_line(u.text), ctx + fuzz::show(u.text));
  }
  return cues;
}

// English and Japanese cues side by side: rows follow both files, every cue
// of each side lands in exactly one row, and a row holding cues of both
// sides has one cue on at least one side.
void check_pairing(const std::vector<Cue>& english, const std::vector<Cue>& japanese) {
  std::vector<std::pair<std::string, std::string>> en_times, ja_times;
  for (const Cue& c : english) en_times.emplace_back(c.start, c.end);
  for (const Cue& c : japanese) ja_times.emplace_back(c.start, c.end);
  core::align::Alignment pairing = pairsheet::pair_rows(pairsheet::cue_times(en_times), pairsheet::cue_times(ja_times));
  std::string ctx =
      std::to_string(english.size()) + " English and " + std::to_string(japanese.size()) + " Japanese cues, row ";
  size_t en = 0, ja = 0;
  for (size_t k = 0; k < pairing.rows.size(); ++k) {
    const core::align::Row& r = pairing.rows[k];
    FUZZ_CHECK(r.english_count || r.japanese_count, ctx + std::to_string(k));
    FUZZ_CHECK(!r.english_count || r.english_first == en, ctx + std::to_string(k));
    FUZZ_CHECK(!r.japanese_count || r.japanese_first == ja, ctx + std::to_string(k));
    FUZZ_CHECK(r.english_count <= 1 || r.japanese_count <= 1, ctx + std::to_string(k));
    en += r.english_count;
    ja += r.japanese_count;
  }
  FUZZ_CHECK(en == english.size() && ja == japanese.size(), ctx + "count");
  // The NR text keeps every word of the English texts, in order.
  std::vector<std::string> texts, want;
  for (const Cue& c : english) {
    texts.push_back(c.text);
    fuzz::append_words(want, c.text);
  }
  std::string nr = pairsheet::nr_text(texts);
  FUZZ_CHECK(fuzz::words(nr) == want, ctx + "NR text " + fuzz::show(nr));
}

// A file of a few cues with letters-only lines, each cue numbered or not
// (a WebVTT cue may have a word as its identifier), between blank lines.
void from_recipe(const uint8_t* data, size_t size, Format format) {
  fuzz::Choices c(data, size);
  const bool vtt = format == Format::Vtt;
  std::string file = vtt ? "WEBVTT\n\n" : "";
  std::vector<Cue> want;
  std::string last_id = "0";
  unsigned n = 1 + c.below(5);
  for (unsigned k = 0; k < n; ++k) {
    Cue cue;
    unsigned id_kind = c.below(4);  // 0: none, 1: a word (WebVTT only), else a number
    if (id_kind >= 2) {
      cue.id = std::to_string(c.below(1000));
      file += (c.flip() ? "0" : "") + cue.id + "\n";
    } else {
      cue.id = core::subs::increment(last_id);
      if (id_kind == 1 && vtt) file += "cue" + std::to_string(k) + "\n";
    }
    last_id = cue.id;
    const int width = 1 + c.below(2);  // hours of either width
    cue.start = fuzz::clock_text(c, width, vtt ? '.' : ',');
    cue.end = fuzz::clock_text(c, width, vtt ? '.' : ',');
    file += cue.start + " --> " + cue.end;
    if (c.below(4) == 0) file += vtt ? " align:start" : " X1:40";
    file += "\n";
    unsigned lines = c.below(3);
    for (unsigned l = 0; l < lines; ++l) {
      std::string line = l == 0 ? "Hello" : "there";
      line += std::string(c.below(3), 'o');
      cue.text += line + " ";
      file += line + "\n";
    }
    if (k + 1 == n) cue.text += " ";  // the last cue runs to the end of the file
    file += "\n";
    want.push_back(std::move(cue));
  }
  std::vector<Cue> got = owned(pc::read_sheet(file, format, 1 + c.below(64)));
  std::string ctx = fuzz::show(file) + "\nread:";
  for (const auto& g : got) ctx += "\n" + show_cue(g);
  ctx += "\nwritten:";
  for (const auto& w : want) ctx += "\n" + show_cue(w);
  FUZZ_CHECK(got == want, ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  try {
    if (fuzz::valid_utf8(text)) {  // the module reads the file as UTF-8 text first
      std::vector<Cue> srt = as_text(text, Format::Srt);
      std::vector<Cue> vtt = as_text(text, Format::Vtt);
      check_pairing(srt, vtt);
      check_pairing(vtt, srt);
    }
    from_recipe(data, size, Format::Srt);
    from_recipe(data, size, Format::Vtt);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the cue reader takes any text", e.what());
  }
  return 0;
}
