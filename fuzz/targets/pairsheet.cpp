// The pair sheet's cue reader, on the text as the module prepares it (line
// ends made LF, zero-width spaces removed, WebVTT heads cut). Every input is
// read as both kinds.
//
// As text: numbers are ASCII without leading zeros, times have the form and
// the hour width of the kind (one width for the whole file), no cue swallows
// a timing line, cue texts are pieces of the file in file order, the
// view-based reader gives exactly what the copying one gives, and removing
// zero-width spaces in place equals a plain replace. The two kinds' cues,
// paired by their times, place every cue of each side once, in order. As a
// recipe: a well-formed file of a few cues is read back cue for cue.
#include "core/errors.hpp"
#include "core/subtitle_lines.hpp"
#include "fuzz_common.hpp"
#include "pairsheet/pairsheet_core.hpp"
#include "pairsheet/pairsheet_cues_core.hpp"
#include "regroup/regroup_core.hpp"

namespace {

namespace pc = pairsheet::cues;
namespace tx = core::text;

std::string prepared(std::string_view raw, pc::Kind kind) {
  std::string text = tx::join(fuzz::lines_as_read(tx::drop_bom(raw)), "");
  std::string in_place = text;
  core::subs::remove_zero_width_in_place(in_place, core::subs::ZeroWidth::SpacesOnly);
  text = tx::replace(text, "\u200B", "");
  FUZZ_CHECK(in_place == text,
             "zero-width spaces removed in place: " + fuzz::show(in_place) + " not " + fuzz::show(text));
  if (kind == pc::Kind::Vtt) {
    std::string cut = regroup::native::webvtt_remover(text);
    std::string cleaned = text;
    pc::clean_vtt_in_place(cleaned);
    text = tx::endswith(cleaned, cut) ? cleaned : cut;
  }
  return text;
}

int hour_width(std::string_view t, char sep) {
  for (int w : {1, 2}) {
    size_t pos = 0;
    if (core::subs::take_time(t, pos, w, sep) && pos == t.size()) return w;
  }
  return 0;
}

std::string show_cue(const pc::Cue& c) {
  return "[" + c.id + " " + fuzz::show(c.start) + " " + fuzz::show(c.end) + " " + fuzz::show(c.text) + "]";
}

// The cues as owned strings, for keeping beyond the text they were read from.
std::vector<pc::Cue> owned(std::vector<pc::CueRef> refs) {
  std::vector<pc::Cue> cues;
  for (pc::CueRef& r : refs)
    cues.push_back(pc::Cue{std::move(r.id), std::string(r.start), std::string(r.end), std::string(r.text)});
  return cues;
}

std::vector<pc::Cue> as_text(std::string_view raw, pc::Kind kind) {
  const char sep = kind == pc::Kind::Srt ? ',' : '.';
  std::string text = prepared(raw, kind);
  std::string ctx = std::string(kind == pc::Kind::Srt ? "SRT " : "WebVTT ") + fuzz::show(text) + ": ";
  std::vector<pc::CueRef> refs = pc::parse_refs(text, kind);
  // Views point into the text they were read from.
  for (const pc::CueRef& r : refs)
    for (std::string_view v : {r.start, r.end, r.text})
      FUZZ_CHECK(v.empty() || (v.data() >= text.data() && v.data() + v.size() <= text.data() + text.size()),
                 ctx + "a view outside the text [" + r.id + " " + fuzz::show(v) + "]");
  std::vector<pc::Cue> cues = owned(std::move(refs));
  int width = 0;
  size_t from = 0;
  for (const pc::Cue& c : cues) {
    FUZZ_CHECK(fuzz::canonical_number(c.id), ctx + show_cue(c));
    int ws = hour_width(c.start, sep), we = hour_width(c.end, sep);
    FUZZ_CHECK(ws != 0 && ws == we && (width == 0 || ws == width), ctx + "times " + show_cue(c));
    width = ws;
    for (std::string_view line : core::subs::split_lf(c.text))
      FUZZ_CHECK(!pc::starts_cue(line), ctx + "a cue took in a timing line, readable or not " + show_cue(c));
    size_t at = text.find(c.text, from);
    FUZZ_CHECK(at != std::string::npos, ctx + "cue text out of order " + show_cue(c));
    from = at + c.text.size();
  }
  return cues;
}

// English and Japanese cues side by side: rows follow both files, every cue
// of each side lands in exactly one row, and a row holding cues of both
// sides has one cue on at least one side.
void check_pairing(const std::vector<pc::Cue>& english, const std::vector<pc::Cue>& japanese) {
  std::vector<std::pair<std::string, std::string>> en_times, ja_times;
  for (const pc::Cue& c : english) en_times.emplace_back(c.start, c.end);
  for (const pc::Cue& c : japanese) ja_times.emplace_back(c.start, c.end);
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
  for (const pc::Cue& c : english) {
    texts.push_back(c.text);
    fuzz::append_words(want, c.text);
  }
  std::string nr = pairsheet::nr_text(texts);
  FUZZ_CHECK(fuzz::words(nr) == want, ctx + "NR text " + fuzz::show(nr));
}

// A file of a few cues with letters-only lines, each cue numbered or not
// (a WebVTT cue may have a word as its identifier), between blank lines.
void from_recipe(const uint8_t* data, size_t size, pc::Kind kind) {
  fuzz::Choices c(data, size);
  const bool vtt = kind == pc::Kind::Vtt;
  const int width = vtt ? 1 : 2;  // the width each kind reads first
  std::string file = vtt ? "WEBVTT\n\n" : "";
  std::vector<pc::Cue> want;
  std::string last_id = "0";
  unsigned n = 1 + c.below(5);
  for (unsigned k = 0; k < n; ++k) {
    pc::Cue cue;
    unsigned id_kind = c.below(4);  // 0: none, 1: a word (WebVTT only), else a number
    if (id_kind >= 2) {
      cue.id = std::to_string(c.below(1000));
      file += (c.flip() ? "0" : "") + cue.id + "\n";
    } else {
      cue.id = core::subs::increment(last_id);
      if (id_kind == 1 && vtt) file += "cue" + std::to_string(k) + "\n";
    }
    last_id = cue.id;
    cue.start = fuzz::clock_text(c, width, vtt ? '.' : ',');
    cue.end = fuzz::clock_text(c, width, vtt ? '.' : ',');
    file += cue.start + " --> " + cue.end;
    if (c.below(4) == 0) file += vtt ? " align:start" : " X1:40";
    file += "\n";
    unsigned lines = c.below(3);
    for (unsigned l = 0; l < lines; ++l) {
      std::string line = l == 0 ? "Hello" : "there";
      line += std::string(c.below(3), 'o');
      cue.text += line + "\n";
      file += line + "\n";
    }
    if (k + 1 == n) cue.text += "\n";  // the last cue runs to the end of the file
    file += "\n";
    want.push_back(std::move(cue));
  }
  std::vector<pc::Cue> got = owned(pc::parse_refs(file, kind));
  std::string ctx = fuzz::show(file) + "\nread:";
  for (const auto& g : got) ctx += "\n" + show_cue(g);
  ctx += "\nwritten:";
  for (const auto& w : want) ctx += "\n" + show_cue(w);
  FUZZ_CHECK(got.size() == want.size(), ctx);
  for (size_t k = 0; k < got.size(); ++k)
    FUZZ_CHECK(got[k].id == want[k].id && got[k].start == want[k].start && got[k].end == want[k].end &&
                   got[k].text == want[k].text,
               ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  try {
    if (fuzz::valid_utf8(text)) {  // the module reads the file as UTF-8 text first
      std::vector<pc::Cue> srt = as_text(text, pc::Kind::Srt);
      std::vector<pc::Cue> vtt = as_text(text, pc::Kind::Vtt);
      check_pairing(srt, vtt);
      check_pairing(vtt, srt);
    }
    from_recipe(data, size, pc::Kind::Srt);
    from_recipe(data, size, pc::Kind::Vtt);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the cue reader takes any text", e.what());
  }
  return 0;
}
