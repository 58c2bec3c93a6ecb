#include "core/accounting.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "core/text.hpp"

namespace core::accounting {

namespace {

// Left out of the compared text: zero-width spaces, joiners and byte-order
// marks, and the control characters that are not white space and that a
// workbook cell or a Word paragraph cannot hold.
bool left_out(char32_t c) {
  return (c >= 0x200B && c <= 0x200D) || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF ||
         (c < 0x20 && !core::text::is_space(c));
}

// At most max_chars characters of a text, with "…" where it was cut.
std::string shortened(std::string_view s, size_t max_chars) {
  size_t i = 0, n = 0;
  while (i < s.size() && n < max_chars) {
    core::text::next_cp(s, i);
    ++n;
  }
  if (i >= s.size()) return std::string(s);
  return std::string(s.substr(0, i)) + "…";
}

constexpr size_t kListed = 10;      // entries named before "and N more"
constexpr size_t kShownChars = 40;  // characters of a piece's text shown

}  // namespace

std::string normalised(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    char32_t c = core::text::next_cp(text, i);
    if (core::text::is_space(c)) {
      space = !out.empty();
      continue;
    }
    if (left_out(c)) continue;
    if (space) out += ' ';
    space = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

std::vector<Unplaced> numbered_lines(std::string_view text) {
  std::vector<Unplaced> lines;
  size_t number = 1, start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    std::string_view line = text.substr(start, i - start);
    if (!core::text::isspace(line) && !line.empty()) lines.push_back({number, std::string(line)});
    ++number;
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

std::vector<Unplaced> missing_from(const std::vector<Unplaced>& pieces, std::string_view written_text) {
  std::vector<Unplaced> missing;
  if (pieces.empty()) return missing;
  std::unordered_set<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= written_text.size(); ++i) {
    if (i < written_text.size() && written_text[i] != '\n' && written_text[i] != '\r') continue;
    lines.insert(normalised(written_text.substr(start, i - start)));
    start = i + 1;
  }
  std::string whole;  // normalised on the first piece that no line holds whole
  bool whole_ready = false;
  for (const Unplaced& piece : pieces) {
    std::string text = normalised(piece.text);
    if (text.empty() || lines.count(text)) continue;
    if (!whole_ready) {
      whole = normalised(written_text);
      whole_ready = true;
    }
    auto found = std::search(whole.begin(), whole.end(), std::boyer_moore_horspool_searcher(text.begin(), text.end()));
    if (found == whole.end()) missing.push_back(piece);
  }
  return missing;
}

std::string unplaced_message(std::string_view source, Unit unit, const std::vector<Unplaced>& pieces) {
  if (pieces.empty()) return {};
  const size_t n = pieces.size();
  const std::string count = std::to_string(n);
  std::string source_ja = source.empty() ? "貼り付けたテキスト" : "「" + std::string(source) + "」";
  std::string source_en = source.empty() ? "the pasted text" : std::string(source);
  const char* unit_ja = unit == Unit::Paragraph ? "段落" : "行";
  std::string unit_en = unit == Unit::Line ? "line" : unit == Unit::Row ? "row" : "paragraph";
  auto where_ja = [&](size_t position) {
    return unit == Unit::Paragraph ? std::to_string(position) + "段落目" : std::to_string(position) + "行目";
  };
  const size_t listed = std::min(n, kListed);

  std::string ja = source_ja + "の" + count + unit_ja + "が字幕に入っていません: ";
  std::string en = count + " " + unit_en + (n == 1 ? "" : "s") + " of " + source_en + (n == 1 ? " is" : " are") +
                   " in no subtitle: ";
  for (size_t k = 0; k < listed; ++k) {
    const Unplaced& p = pieces[k];
    std::string shown = shortened(normalised(p.text), kShownChars);
    if (k) {
      ja += "、";
      en += ", ";
    }
    ja += where_ja(p.position) + "「" + shown + "」";
    en += unit_en + " " + std::to_string(p.position) + ": \"" + shown + "\"";
  }
  if (n > listed) {
    ja += " ほか" + std::to_string(n - listed) + "件";
    en += " … and " + std::to_string(n - listed) + " more";
  }
  ja += "。訳文を確かめ、必要なら字幕に書き足してください。";
  en += std::string(". Check the translation and add ") + (n == 1 ? "it" : "them") + " to the subtitles where needed.";
  return ja + " (" + en + ")";
}

}  // namespace core::accounting
