#include "regroup/regroup_reassembly_core.hpp"

#include <algorithm>

#include "core/accounting.hpp"
#include "core/clock_text.hpp"
#include "core/cue_align.hpp"
#include "core/errors.hpp"
#include "core/subtitle_read.hpp"
#include "core/text.hpp"
#include "regroup/regroup_core.hpp"

namespace regroup::reassembly {

namespace tx = core::text;
namespace subs = core::subs;

// ------------------------------------------------------------------- cue triples

namespace {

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

// The message of a timing line that cannot be read: to_seconds's error for
// the first of its two times that it cannot read, or else what the reader
// found wrong with the line (a negative time, hours past the range), in the
// reader's words, Japanese first.
std::string timing_error(const std::vector<std::string>& pieces, std::string_view line, subs::TimeProblem problem,
                         subs::Format format, const std::function<double(std::string_view)>& to_seconds) {
  std::vector<std::string> times{pieces[0]};
  if (pieces.size() > 1) {
    std::vector<std::string> end = tx::split_ws(pieces[1], 1);
    times.push_back(end.empty() ? std::string() : end[0]);
  }
  for (const std::string& t : times) {
    try {
      to_seconds(t);
    } catch (const core::Error& e) {
      if (e.kind() != core::ErrKind::Value) throw;
      return e.what();
    }
  }
  const subs::Reason why = subs::time_problem_reason(problem, format);
  return "Error converting time: " + std::string(line) + ", " + why.ja + " (" + why.en + ")";
}

}  // namespace

std::vector<Triple> parse_segments(const std::vector<std::string>& lines,
                                   const std::function<double(std::string_view)>& to_seconds,
                                   const TimeErrorSink& on_error) {
  std::string text;
  size_t size = 0;
  for (const std::string& l : lines) size += l.size() + 1;
  text.reserve(size);
  // Each line ended by "\n": a last line that is blank stays a line (a cue
  // with only a blank line under its timing keeps its triple, as it does
  // before another cue).
  for (const std::string& line : lines) {
    std::string_view l = line;
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
    text.append(l);
    text.push_back('\n');
  }
  subs::Reading r = subs::read_cues(text, subs::Format::Srt, subs::Tolerance::Upload);
  // WebVTT: its header, or the first time's fraction after a ".".
  bool vtt = r.header;
  for (const subs::CueRead& c : r.cues)
    if (c.timed()) {
      vtt = vtt || c.start_text.find('.') != std::string::npos;
      break;
    }
  if (vtt) r = subs::read_cues(text, subs::Format::Vtt, subs::Tolerance::Upload);

  std::vector<Triple> out;
  // Text that stands in no cue (before the first cue; after a NOTE block
  // inside the file): before the first cue a triple without times, later the
  // text of the cue before it.
  const size_t n = r.cues.size();
  std::vector<std::string> after(n);
  std::string before;
  for (size_t i = 0, k = 0; i < r.line_count(); ++i) {
    while (k < n && r.cues[k].first_line <= i) ++k;
    if (r.trace[i].role != subs::Role::Stray) continue;
    std::string& into = k == 0 ? before : after[k - 1];
    into.append(tx::strip(r.line(i)));
    into.push_back(' ');
  }
  if (!tx::strip(before).empty()) out.push_back({std::string(tx::strip(before)), std::nullopt, std::nullopt});
  for (size_t k = 0; k < n; ++k) {
    const subs::CueRead& c = r.cues[k];
    std::optional<double> start, end;
    if (c.timed()) {
      // The seconds convert_time_to_seconds gives the times as written
      // (reckoned as it reckons them, to the last bit).
      auto seconds = [](std::string_view written, long long ms) {
        return core::clock::try_time_to_seconds(written).value_or(static_cast<double>(ms) / 1000.0);
      };
      start = seconds(c.start_text, *c.start_ms);
      end = seconds(c.end_text, *c.end_ms);
    } else {
      const std::string_view line = tx::strip(r.line(c.timing_line));
      const std::vector<std::string> pieces = timing_pieces(line);
      on_error(pieces, timing_error(pieces, line, c.problem, r.format, to_seconds));
    }
    const std::vector<std::string_view> body = subs::cue_lines(r, k);
    if (body.empty() && after[k].empty()) continue;  // no line between its timing and the next cue
    std::string joined;
    for (std::string_view l : body) {
      joined.append(tx::strip(l));
      joined.push_back(' ');
    }
    joined += after[k];
    out.push_back({std::string(tx::strip(joined)), start, end});
  }
  return out;
}

// ------------------------------------------------------------------- the handlers' files

std::string missing_translate_input(bool no_upload, bool no_paste, bool no_regrouped) {
  std::string ja, en;
  if (no_upload) {
    ja += "英語の字幕ファイル（vtt/srt）がアップロードされていません。先にファイルをアップロードしてください。";
    en += "No subtitle file uploaded: upload the English .vtt or .srt file first.";
  } else if (no_regrouped) {
    ja += "再編された字幕ファイルがありません。vtt/srtファイルをアップロードし直してください。";
    en += "No regrouped subtitle file: upload the .vtt or .srt file again.";
  }
  if (no_paste) {
    ja += "翻訳が貼り付けられていません。翻訳した字幕をテキストエリアに貼り付けてください。";
    en += std::string(en.empty() ? "" : " ") +
          "No translation pasted: paste the translated subtitles into the text area.";
  }
  return ja + "(" + en + ")";
}

bool vtt_path(std::string_view path) { return tx::endswith(tx::lower(path), ".vtt"); }

bool subtitle_path(std::string_view path) { return vtt_path(path) || tx::endswith(tx::lower(path), ".srt"); }

std::string workbook_path(std::string_view english_path) { return core::path::splitext(english_path).first + ".xlsx"; }

namespace {

core::align::Times cue_times(const Triple& t) {
  if (!t.start || !t.end) return std::nullopt;
  auto s = native::round_to_ms(*t.start), e = native::round_to_ms(*t.end);
  if (!s || !e) return std::nullopt;
  return core::align::Span{*s, *e};
}

std::string joined_texts(const std::vector<Triple>& cues, size_t first, size_t count) {
  std::string out;
  for (size_t k = first; k < first + count; ++k) {
    if (k > first) out += '\n';
    out += cues[k].text;
  }
  return out;
}

}  // namespace

WorkbookRows workbook_rows(const std::vector<Triple>& english, const std::vector<Triple>& japanese,
                           const std::function<void(const std::string&)>& skipped,
                           const std::function<void(const std::string&)>& unmatched) {
  WorkbookRows out;
  if (english.empty()) return out;
  std::vector<core::align::Times> en_times, ja_times;
  en_times.reserve(english.size());
  ja_times.reserve(japanese.size());
  for (const Triple& t : english) en_times.push_back(cue_times(t));
  for (const Triple& t : japanese) ja_times.push_back(cue_times(t));
  // Cues without times pair with nothing: an English one is skipped with a
  // message, as before; a Japanese one keeps a row of its own right after the
  // Japanese cue before it.
  const core::align::Alignment alignment = core::align::by_time(en_times, ja_times);

  out.rows.reserve(alignment.rows.size());
  std::vector<size_t> untimed;  // English cues without times
  for (const core::align::Row& r : alignment.rows) {
    WorkbookRow row;
    if (r.english_count) {
      const Triple& first = english[r.english_first];
      const Triple& last = english[r.english_first + r.english_count - 1];
      if (!first.start || !first.end) {  // alone: an English cue with a time pairs
        skipped(first.text);
        untimed.push_back(r.english_first);
        continue;
      }
      row.id = r.english_first + 1;
      row.start = first.start;
      row.end = last.end;
      row.english = joined_texts(english, r.english_first, r.english_count);
    } else {
      row.start = japanese[r.japanese_first].start;
      row.end = japanese[r.japanese_first + r.japanese_count - 1].end;
      out.japanese_alone = true;
    }
    if (r.japanese_count) row.japanese = joined_texts(japanese, r.japanese_first, r.japanese_count);
    out.rows.push_back(std::move(row));
  }
  if (!untimed.empty()) {
    // English cues whose times cannot be read, by their place and text.
    std::vector<core::align::NamedCue> cues;
    std::vector<size_t> all;
    for (size_t k : untimed) {
      all.push_back(cues.size());
      cues.push_back({k + 1, std::nullopt, english[k].text});
    }
    const core::accounting::Listing listed = core::align::alone_listing(all, cues, true);
    unmatched("英語の字幕ファイルに時刻の読めない字幕があり、ワークブックに入れていません: " + listed.ja +
              "。(English cues whose times cannot be read are not in the workbook: " + listed.en + ".)");
  }
  if (const std::string note = core::align::shift_note(alignment); !note.empty()) unmatched(note);
  if (alignment.english_alone || alignment.japanese_alone) {
    // Both files' cues by their position counted from 1, as the ID column counts the English ones.
    auto named = [](const std::vector<Triple>& cues, const std::vector<core::align::Times>& times) {
      std::vector<core::align::NamedCue> out;
      out.reserve(cues.size());
      for (size_t k = 0; k < cues.size(); ++k) out.push_back({k + 1, times[k], cues[k].text});
      return out;
    };
    unmatched(core::align::unmatched_note(alignment, named(english, en_times), named(japanese, ja_times)));
  }
  return out;
}

}  // namespace regroup::reassembly
