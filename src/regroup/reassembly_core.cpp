#include "regroup/reassembly_core.hpp"

#include <algorithm>

#include "core/errors.hpp"
#include "core/pyre.hpp"
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"

namespace regroup::reassembly {

namespace tx = core::text;
using core::pyre::cached;

namespace {

// Steps shared by both repairs, up to the choice of branch.
std::string clean_common(std::string_view text, bool srt) {
  std::string s = cached("[\u200B-\u200D\uFEFF]").sub("", text);
  s = cached("-\\s*-\\s*>").sub("-->", s);
  if (srt) s = cached("(\\d)\u3001(\\d)").sub("\\1,\\2", s);
  return s;
}

// Line breaks dropped, spaces kept as carets (a run of n spaces leaves n/2
// carets, rounded up), all other white space dropped, carets next to digits,
// commas and colons removed.
std::string mark_and_squeeze(std::string_view text) {
  std::string s = tx::replace(text, "\n", "");
  s = tx::replace(s, " ", "^");
  s = tx::replace(s, "^^", "^");
  s = cached("\\s+").sub("", s);
  static const char* const repairs[] = {"(\\d)\\^+(\\d)", "(\\d)\\^+(,)", "(,)\\^+(\\d)", "(\\d)\\^+(:)",
                                        "(:)\\^+(\\d)"};
  for (const char* p : repairs) s = cached(p).sub("\\1\\2", s);
  return s;
}

// Cuts the squeezed text at the cue headers: text before the first header is
// dropped; each header gives its number, its timing (carets removed, arrow
// spaced) and the text up to the next header (carets back to spaces).
std::vector<Cue> cut_at_headers(const std::string& s, const core::pyre::Regex& header) {
  std::vector<Cue> cues;
  std::vector<core::pyre::Match> found = header.finditer(s);
  for (size_t k = 0; k < found.size(); ++k) {
    const auto& m = found[k];
    size_t text_end = k + 1 < found.size() ? found[k + 1].start() : s.size();
    std::string timing = tx::replace(tx::replace(m.group(2), "^", ""), "-->", " --> ");
    std::string body = tx::replace(std::string_view(s).substr(m.end(), text_end - m.end()), "^", " ");
    cues.push_back({std::string(m.group(1)), std::move(timing), std::move(body)});
  }
  return cues;
}

// A table pasted from a spreadsheet: one row per line, tab-separated fields
// number, start, end, text.
std::vector<Cue> read_table(std::string_view text) {
  std::string s = cached("\r\n").sub("\n", text);
  s = cached("\n\n+").sub("\n", s);
  s = cached("\t+").sub("\t", s);
  std::vector<Cue> cues;
  for (const std::string& line : tx::split(tx::strip(s), "\n")) {
    std::vector<std::string> f = tx::split(line, "\t");
    if (f.size() < 4) continue;
    cues.push_back({std::string(tx::strip(f[0])), std::string(tx::strip(f[1])) + " --> " + std::string(tx::strip(f[2])),
                    std::string(tx::strip(f[3]))});
  }
  // A last row without text drops out whole.
  if (!cues.empty() && cues.back()[2].empty()) cues.pop_back();
  return cues;
}

}  // namespace

std::vector<Cue> repair_srt(std::string_view text) {
  std::string s = clean_common(text, true);
  if (!tx::contains(s, "-->")) return read_table(s);
  s = mark_and_squeeze(s);
  s = cached(":(\\d{2})(\\d{3})").sub(":\\1,\\2", s);
  return cut_at_headers(s, cached("(\\d{1,4})\\^*(\\d{2}:\\d{2}:\\d{2},\\d{3}\\^*-->\\^*\\d{2}:\\d{2}:\\d{2},\\d{3})"));
}

std::vector<Cue> repair_vtt(std::string_view text, const std::function<std::string(std::string)>& header_removal) {
  std::string s = clean_common(text, false);
  if (!tx::contains(s, "-->")) return read_table(s);
  s = mark_and_squeeze(header_removal(std::move(s)));
  const core::pyre::Regex& one_digit =
      cached("(\\d{1,4})\\^*(\\d{1}:\\d{2}:\\d{2}\\.\\d{3}\\^*-->\\^*\\d{1}:\\d{2}:\\d{2}\\.\\d{3})");
  const core::pyre::Regex& two_digit =
      cached("(\\d{1,4})\\^*(\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\^*-->\\^*\\d{2}:\\d{2}:\\d{2}\\.\\d{3})");
  return cut_at_headers(s, one_digit.search(s) ? one_digit : two_digit);
}

std::string join_cues(const std::vector<Cue>& cues) {
  std::string out;
  for (size_t k = 0; k < cues.size(); ++k) {
    if (k) out += "\n\n";
    out += cues[k][0];
    out += '\n';
    out += cues[k][1];
    out += '\n';
    out += cues[k][2];
  }
  return out;
}

std::optional<std::vector<Cue>> split_joined(std::string_view text) {
  std::vector<Cue> cues;
  if (text.empty()) return cues;
  std::vector<std::string> lines = tx::split(text, "\n");
  if ((lines.size() + 1) % 4 != 0) return std::nullopt;
  for (size_t k = 0; k + 2 < lines.size(); k += 4) {
    if (k + 3 < lines.size() && !lines[k + 3].empty()) return std::nullopt;
    cues.push_back({lines[k], lines[k + 1], lines[k + 2]});
  }
  return cues;
}

bool readable_timing(std::string_view timing, bool vtt) {
  std::vector<std::string> sides = tx::split(timing, " --> ");
  if (sides.size() != 2) return false;
  const core::pyre::Regex& form =
      vtt ? cached("(?:\\d+:)?\\d{2}:\\d{2}\\.\\d{3}")
          : cached("[0-9]+[,.:\uFF0C\uFF0E\u3002\uFF1A][0-9]+[,.:\uFF0C\uFF0E\u3002\uFF1A][0-9]+"
                   "(?:[,.:\uFF0C\uFF0E\u3002\uFF1A][0-9]*)?");
  for (const std::string& side : sides)
    if (!form.fullmatch(tx::strip(side))) return false;
  return true;
}

// ------------------------------------------------------------------- cue triples

namespace {

using core::subs::digits_only;

// The two times of a timing line: split at " --> " (or at a bare "-->"), the
// end time without cue settings after it.
std::vector<std::string> timing_pieces(std::string_view stripped) {
  std::vector<std::string> pieces = tx::split(stripped, " --> ");
  if (pieces.size() < 2) {
    pieces = tx::split(stripped, "-->");
    for (std::string& p : pieces) p = std::string(tx::strip(p));
  }
  return pieces;
}

}  // namespace

std::vector<Triple> parse_segments(const std::vector<std::string>& lines,
                                   const std::function<double(std::string_view)>& to_seconds,
                                   const TimeErrorSink& on_error) {
  std::vector<Triple> out;
  std::optional<double> start, end;
  std::string pending;
  bool open = false;  // a timing line was read for a cue not yet appended
  size_t last_blank = std::string::npos;  // length of pending before its last blank line

  auto emit = [&](std::string_view body) { out.push_back({std::string(tx::strip(body)), start, end}); };
  auto reset = [&] {
    pending.clear();
    last_blank = std::string::npos;
  };

  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view raw = lines[i];
    if (i == 0 && tx::startswith(raw, "\uFEFF")) raw.remove_prefix(3);  // a byte-order mark is no text
    std::string_view line = tx::strip(raw);

    bool is_timing = tx::contains(line, "-->");
    if (!is_timing && digits_only(line) && i + 1 < lines.size() && tx::contains(lines[i + 1], "-->")) {
      if (!pending.empty()) emit(pending);
      reset();
      open = false;
      continue;
    }
    if (is_timing) {
      // A timing line always starts a cue, with or without a number line before it.
      if (open) {
        std::string_view body = pending;
        // Text after the last blank line is the next cue's identifier, not text.
        if (last_blank != std::string::npos && !tx::strip(body.substr(last_blank)).empty())
          body = body.substr(0, last_blank);
        if (!body.empty()) emit(body);
      }
      reset();  // text before the first cue (a header, an identifier) is no cue text
      open = true;
      std::vector<std::string> pieces = timing_pieces(line);
      try {
        double s = to_seconds(pieces[0]);
        std::vector<std::string> end_words = tx::split_ws(pieces[1], 1);
        double e = to_seconds(end_words.empty() ? std::string_view() : std::string_view(end_words[0]));
        start = s;
        end = e;
      } catch (const core::Error& err) {
        if (err.kind() != core::ErrKind::Value) throw;
        on_error(pieces, err.what());
        start.reset();
        end.reset();
      }
      continue;
    }
    if (line.empty()) last_blank = pending.size();
    pending.append(line);
    pending.push_back(' ');
  }
  if (!pending.empty()) emit(pending);
  return out;
}

std::vector<PairRow> pair_rows(const std::vector<Triple>& english, const std::vector<Triple>& japanese,
                               const std::function<void(const std::string&)>& skipped) {
  std::vector<PairRow> rows;
  size_t n = std::min(english.size(), japanese.size());
  for (size_t i = 0; i < n; ++i) {
    if (!english[i].start || !english[i].end) {
      skipped(english[i].text);
      continue;
    }
    rows.push_back({static_cast<long>(i + 1), i, i});
  }
  return rows;
}

}  // namespace regroup::reassembly
