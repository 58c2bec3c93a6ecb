// The pair sheet's cue reader, on the text as the module prepares it (line
// ends made LF, zero-width spaces removed, WebVTT heads cut). Every input is
// read as both kinds.
//
// As text: numbers are ASCII without leading zeros, times have the form and
// the hour width of the kind (one width for the whole file), no cue swallows
// a timing line, and cue texts are pieces of the file in file order. As a
// recipe: a well-formed file of a few cues is read back cue for cue.
#include "core/errors.hpp"
#include "core/subtitle_lines.hpp"
#include "fuzz_common.hpp"
#include "pairsheet/cue_parse.hpp"
#include "regroup/regroup_core.hpp"

namespace {

namespace pc = pairsheet::cues;
namespace tx = core::text;

std::string prepared(std::string_view raw, pc::Kind kind) {
  std::string text = tx::join(fuzz::lines_as_read(tx::drop_bom(raw)), "");
  text = tx::replace(text, "\u200B", "");
  if (kind == pc::Kind::Vtt) {
    std::string cut = regroup::native::webvtt_remover(text);
    std::string cleaned = pc::clean_vtt(text);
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

void as_text(std::string_view raw, pc::Kind kind) {
  const char sep = kind == pc::Kind::Srt ? ',' : '.';
  std::string text = prepared(raw, kind);
  std::vector<pc::Cue> cues = pc::parse(text, kind);
  std::string ctx = std::string(kind == pc::Kind::Srt ? "SRT " : "WebVTT ") + fuzz::show(text) + ": ";
  int width = 0;
  size_t from = 0;
  for (const pc::Cue& c : cues) {
    FUZZ_CHECK(fuzz::canonical_number(c.id), ctx + show_cue(c));
    int ws = hour_width(c.start, sep), we = hour_width(c.end, sep);
    FUZZ_CHECK(ws != 0 && ws == we && (width == 0 || ws == width), ctx + "times " + show_cue(c));
    width = ws;
    for (std::string_view line : core::subs::split_lf(c.text))
      FUZZ_CHECK(!core::subs::looks_like_timing(line), ctx + "a cue took in a timing line " + show_cue(c));
    size_t at = text.find(c.text, from);
    FUZZ_CHECK(at != std::string::npos, ctx + "cue text out of order " + show_cue(c));
    from = at + c.text.size();
  }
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
  std::vector<pc::Cue> got = pc::parse(file, kind);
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
      as_text(text, pc::Kind::Srt);
      as_text(text, pc::Kind::Vtt);
    }
    from_recipe(data, size, pc::Kind::Srt);
    from_recipe(data, size, pc::Kind::Vtt);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the cue reader takes any text", e.what());
  }
  return 0;
}
