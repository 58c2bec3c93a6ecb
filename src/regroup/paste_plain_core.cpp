// The plain-text road: a pasted plain text (the first translation-help tab's
// NR and R boxes) as it is saved.
#include "core/subtitle_lines.hpp"
#include "core/text.hpp"
#include "regroup/paste_stages_core.hpp"

namespace regroup::paste {

namespace subs = core::subs;
namespace tx = core::text;
namespace acc = core::accounting;

File pasted_plain_text(std::string_view text, std::string_view kind, std::optional<size_t> english_lines) {
  File out;
  std::string s = tx::universal_newlines(subs::remove_zero_width(text));
  std::vector<std::string_view> lines = subs::split_lf(s);
  // Fenced: the lines between the first fence and the last are the answer.
  size_t first_fence = kNone, last_fence = kNone;
  for (size_t i = 0; i < lines.size(); ++i)
    if (fence_line(lines[i])) {
      if (first_fence == kNone) first_fence = i;
      last_fence = i;
    }
  std::vector<acc::Unplaced> left_out;
  std::vector<bool> keep(lines.size(), true);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (first_fence == kNone) break;
    if (i == first_fence || i == last_fence || fence_line(lines[i])) {
      keep[i] = false;
    } else if (first_fence != last_fence && (i < first_fence || i > last_fence)) {
      keep[i] = false;
      if (!subs::blank_line(lines[i])) left_out.push_back({i + 1, std::string(tx::strip(lines[i]))});
    }
  }
  // A chat preamble: the first line with text ends in a colon and a blank line follows it.
  size_t first = 0;
  while (first < lines.size() && (!keep[first] || subs::blank_line(lines[first]))) ++first;
  if (first + 1 < lines.size() && keep[first + 1] && subs::blank_line(lines[first + 1])) {
    std::string_view t = tx::strip(lines[first]);
    if (tx::endswith(t, ":") || tx::endswith(t, "\uFF1A")) {
      bool more = false;
      for (size_t i = first + 2; i < lines.size() && !more; ++i) more = keep[i] && !subs::blank_line(lines[i]);
      if (more) {
        keep[first] = false;
        left_out.insert(left_out.begin(), {first + 1, std::string(t)});
      }
    }
  }
  bool started = left_out.empty();  // blank lines after what was left out go with it
  for (size_t i = 0; i < lines.size(); ++i)
    if (keep[i] && (started || !subs::blank_line(lines[i]))) {
      started = true;
      out.text.append(lines[i]);
      out.text.push_back('\n');
    }
  // One line end after the last line.
  while (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
  out.text.push_back('\n');
  if (!left_out.empty())
    out.notes.push_back(
        piece_listing_note("貼り付けた" + std::string(kind) +
                               "の訳のうち、翻訳の前置きやコードブロックの外の行は、ファイルに入れていません: ",
                           "Lines of the pasted " + std::string(kind) +
                               " translation outside its code block, or a chat preamble, were "
                               "left out of the file: ",
                           acc::Unit::Line, left_out));
  if (english_lines) {
    size_t count = 0;
    for (std::string_view l : subs::split_lf(out.text))
      if (!subs::blank_line(l)) ++count;
    if (count != *english_lines)
      out.notes.push_back("貼り付けた" + std::string(kind) + "の訳は" + std::to_string(count) + "行で、英語の" +
                          std::string(kind) + "テキスト（" + std::to_string(*english_lines) +
                          "行）と行数が合いません。抜けや結合がないか確かめてください。(The pasted " +
                          std::string(kind) + " translation has " + std::to_string(count) + " lines, the English " +
                          std::string(kind) + " text " + std::to_string(*english_lines) +
                          ": check for lines lost or run together.)");
  }
  return out;
}

}  // namespace regroup::paste
