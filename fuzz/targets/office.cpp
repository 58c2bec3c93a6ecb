// The office conversion's cue reader and the subtitle text it writes back from
// workbook rows. Every input is read as both kinds.
//
// Checks: numbers are ASCII without leading zeros; times are whole clock texts
// of the kind; a cue's text is one line whose words are words of the file, in
// file order; writing the cues as rows and reading the written file gives the
// same cues (texts stripped, times in ASCII digits), with no row left out; the WebVTT head cut leaves a tail of the
// cleaned text.
#include "core/errors.hpp"
#include "core/subtitle_lines.hpp"
#include "fuzz_common.hpp"
#include "office/office_core.hpp"

namespace {

namespace tx = core::text;

bool whole_clock(std::string_view t, char sep) {
  size_t pos = 0;
  return core::subs::take_time_any_hours(t, pos, sep) && pos == t.size();
}

std::string show_cue(const office::Cue& c) {
  return "[" + c.id + " " + fuzz::show(c.start) + " " + fuzz::show(c.end) + " " + fuzz::show(c.text) + "]";
}

void check(std::string_view text, office::Kind kind) {
  const char sep = kind == office::Kind::Srt ? ',' : '.';
  std::string ctx = std::string(kind == office::Kind::Srt ? "SRT " : "WebVTT ") + fuzz::show(text) + ": ";
  std::vector<office::Cue> cues = office::parse_cues(text, kind);

  std::vector<std::string> file_words = fuzz::words(tx::universal_newlines(tx::drop_bom(text)));
  std::vector<std::string> cue_words;
  bool writable = true;  // no cue text that would read as a timing line once written alone on its line
  std::vector<office::Row> rows;
  for (const office::Cue& c : cues) {
    FUZZ_CHECK(fuzz::canonical_number(c.id), ctx + show_cue(c));
    FUZZ_CHECK(whole_clock(c.start, sep) && whole_clock(c.end, sep), ctx + "times " + show_cue(c));
    FUZZ_CHECK(c.text.find('\n') == std::string::npos, ctx + show_cue(c));
    fuzz::append_words(cue_words, c.text);
    if (core::subs::looks_like_timing(tx::strip(c.text))) writable = false;
    office::Row r;
    r.number_cell = r.number = c.id;
    r.start = c.start;
    r.end = c.end;
    r.text = c.text;
    rows.push_back(std::move(r));
  }
  FUZZ_CHECK(fuzz::is_subsequence(cue_words, file_words), ctx + "cue words not in the file in order");

  if (!writable) return;
  std::vector<std::string> problems;
  std::string written = office::subtitle_text(rows, kind, problems);
  std::vector<office::Cue> again = office::parse_cues(written, kind);
  std::string round = ctx + "written " + fuzz::show(written);
  FUZZ_CHECK(problems.empty(), round + " with problems " + fuzz::show(tx::join(problems, "; ")));
  FUZZ_CHECK(again.size() == cues.size(), round);
  for (size_t k = 0; k < cues.size(); ++k) {
    const office::Cue &a = cues[k], &b = again[k];
    // (times are written in ASCII digits)
    FUZZ_CHECK(a.id == b.id && core::subs::ascii_time(a.start) == b.start && core::subs::ascii_time(a.end) == b.end &&
                   tx::strip(a.text) == b.text,
               round + "\n" + show_cue(a) + " read back as " + show_cue(b));
  }
}

void check_head_cut(std::string_view text) {
  std::string cleaned = tx::universal_newlines(office::remove_zero_width(text));
  std::string cut = office::webvtt_remover_nr(text);
  FUZZ_CHECK(tx::endswith(cleaned, cut), fuzz::show(text) + " cut to " + fuzz::show(cut));
  if (cut.size() < cleaned.size()) FUZZ_CHECK(core::subs::starts_with_digit(cut), fuzz::show(cut));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  if (!fuzz::valid_utf8(text)) return 0;  // the module reads files as UTF-8 text
  try {
    check(text, office::Kind::Srt);
    check(text, office::Kind::Vtt);
    check_head_cut(text);
  } catch (const core::Error& e) {
    fuzz::fail(__FILE__, __LINE__, "the cue reader and writer take any text", e.what());
  }
  return 0;
}
