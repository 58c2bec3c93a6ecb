// The paste road's writing: the Japanese subtitle file of a paste written
// through the shared writer and checked as players read it; japanese_file,
// the road from a reading to that file, runs the stages after the reading
// (align, notes, write).

#include "core/errors.hpp"
#include "core/subtitle_lines.hpp"
#include "core/subtitle_write.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace subs = core::subs;

File write(std::vector<Out>&& cues, Format format, bool two_digit_hours, Notes&& told) {
  File file;
  file.notes = std::move(told.notes);
  std::vector<subs::OutCue> out;
  out.reserve(cues.size());
  for (Out& o : cues) out.push_back({std::move(o.number), *o.start_ms, *o.end_ms, std::move(o.text), ""});
  cues = std::vector<Out>();
  subs::WriteRules rules;
  rules.format = format;
  rules.numbers = subs::Numbers::Kept;
  rules.ending = subs::Ending::LineEnd;
  rules.vtt_hours = two_digit_hours ? subs::VttHours::Padded : subs::VttHours::Unpadded;
  subs::Written w = subs::write(std::move(out), rules);
  if (std::string m = subs::repairs_message("", w.repairs); !m.empty())
    file.notes.insert(file.notes.begin() + static_cast<long>(told.repairs_at), std::move(m));
  // Never a file that players refuse.
  subs::require_checked(w.text, format, "");
  file.text = std::move(w.text);
  return file;
}

File japanese_file(Reading reading, const std::vector<EnglishCue>* english) {
  // A table whose translation column cannot be told: none of it is written
  // as the Japanese file (it may be the English).
  if (reading.column_unclear)
    throw core::value_error(
        "貼り付けた表には文の列が複数ありますが、日本語の文を含む列がないため、どの列が訳文か分かりません。"
        "日本語訳の列を含む表を、見出し行（「Japanese Subtitle」）ごと貼り付けてください。(The pasted table has "
        "several text columns and none holds Japanese text, so the translation column cannot be told: paste the "
        "table with its Japanese column and its header row (\"Japanese Subtitle\").)");
  Aligned aligned = align(reading, english);
  Notes told = notes(reading, aligned, english);
  if (aligned.cues.empty()) return File{"", std::move(told.notes), reading.pipe_table};
  // Written, the paste's reading let go first.
  const Format format = reading.format;
  const bool two_digit_hours = reading.two_digit_hours;
  reading = Reading();
  return write(std::move(aligned.cues), format, two_digit_hours, std::move(told));
}

std::string no_cue_message(bool pipe_table) {
  if (pipe_table)
    return "貼り付けた表（「|」で区切った表）から字幕を読めませんでした。各行に番号・開始時刻・終了時刻・訳文の列"
           "（4列か、英語の列を加えた5列）があるか確かめてください。(The pasted table (cells between \"|\") could "
           "not be read as subtitles: check that each row has the number, start, end and text columns (four, or five "
           "with an English column).)";
  return "貼り付けたテキストに字幕のキューが見つかりません。"
         "翻訳した字幕を、番号とタイムスタンプの行も含めて貼り付けてください。"
         "(No subtitle cue was found in the pasted text: paste the translated subtitles with their numbers and timing "
         "lines.)";
}

}  // namespace regroup::paste
