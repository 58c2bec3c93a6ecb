#include "core/accounting.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

std::string excerpt(std::string_view text, size_t max_chars) {
  const std::string s = normalised(text);
  size_t i = 0, n = 0;
  while (i < s.size() && n < max_chars) {
    core::text::next_cp(s, i);
    ++n;
  }
  if (i >= s.size()) return s;
  return s.substr(0, i) + "…";
}

namespace {

// The texts that stand somewhere inside one text, all found in one pass over
// it (Aho-Corasick): a trie of the texts' bytes with, for each node, the
// longest proper suffix of its path that is also a path of the trie (`fail`)
// and the nearest node on that chain that ends a text (`out`). Building and
// scanning take time linear in the texts' and the scanned text's sizes.
class TextsInside {
 public:
  // Adds a text (not empty); returns the number that found() answers for.
  size_t add(std::string_view text) {
    int32_t node = 0;
    for (unsigned char c : text) {
      auto [it, added] = edges_.try_emplace(key(node, c), static_cast<int32_t>(nodes_.size()));
      if (added) nodes_.emplace_back();
      node = it->second;
    }
    nodes_[node].ends = true;
    return static_cast<size_t>(node);
  }

  // Marks every added text that stands inside `text`.
  void scan(std::string_view text) {
    link();
    int32_t node = 0;
    for (unsigned char c : text) {
      node = step(node, c);
      // Each node is marked once: a marked node's chain was marked with it.
      for (int32_t n = nodes_[node].ends ? node : nodes_[node].out; n > 0 && !nodes_[n].found; n = nodes_[n].out)
        nodes_[n].found = true;
    }
  }

  bool found(size_t text) const { return nodes_[text].found; }

 private:
  struct Node {
    int32_t fail = 0;
    int32_t out = 0;  // 0: no text ends on the chain
    bool ends = false;
    bool found = false;
  };
  static uint64_t key(int32_t node, unsigned char c) { return static_cast<uint64_t>(node) << 8 | c; }
  int32_t child(int32_t node, unsigned char c) const {
    auto it = edges_.find(key(node, c));
    return it == edges_.end() ? -1 : it->second;
  }
  int32_t step(int32_t node, unsigned char c) const {
    for (;;) {
      int32_t next = child(node, c);
      if (next >= 0) return next;
      if (node == 0) return 0;
      node = nodes_[node].fail;
    }
  }
  // The fail and out links, breadth first (a node's links need those of the
  // nodes nearer the root).
  void link() {
    std::vector<std::vector<std::pair<unsigned char, int32_t>>> children(nodes_.size());
    for (const auto& [k, to] : edges_) children[k >> 8].emplace_back(static_cast<unsigned char>(k & 0xFF), to);
    std::vector<int32_t> queue{0};
    for (size_t q = 0; q < queue.size(); ++q) {
      const int32_t node = queue[q];
      for (const auto& [c, to] : children[node]) {
        Node& n = nodes_[to];
        n.fail = node == 0 ? 0 : step(nodes_[node].fail, c);
        const Node& f = nodes_[n.fail];
        n.out = f.ends ? n.fail : f.out;
        queue.push_back(to);
      }
    }
  }

  std::vector<Node> nodes_ = std::vector<Node>(1);
  std::unordered_map<uint64_t, int32_t> edges_;
};

}  // namespace

std::vector<Unplaced> missing_from(const std::vector<Unplaced>& pieces, std::string_view written_text) {
  std::vector<Unplaced> missing;
  if (pieces.empty()) return missing;
  // Most pieces stand as whole written lines: a set of those answers them.
  std::unordered_set<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= written_text.size(); ++i) {
    if (i < written_text.size() && written_text[i] != '\n' && written_text[i] != '\r') continue;
    lines.insert(normalised(written_text.substr(start, i - start)));
    start = i + 1;
  }
  // The others are looked for inside the whole written text, all in one pass.
  constexpr size_t kPlaced = static_cast<size_t>(-1);
  std::vector<size_t> sought(pieces.size(), kPlaced);
  TextsInside inside;
  bool any = false;
  for (size_t k = 0; k < pieces.size(); ++k) {
    std::string text = normalised(pieces[k].text);
    if (text.empty() || lines.count(text)) continue;
    sought[k] = inside.add(text);
    any = true;
  }
  if (!any) return missing;
  inside.scan(normalised(written_text));
  for (size_t k = 0; k < pieces.size(); ++k)
    if (sought[k] != kPlaced && !inside.found(sought[k])) missing.push_back(pieces[k]);
  return missing;
}

Listing listing(Unit unit, const std::vector<Unplaced>& pieces, size_t shown) {
  const std::string unit_en = unit == Unit::Line ? "line" : unit == Unit::Row ? "row" : "paragraph";
  const char* unit_ja = unit == Unit::Paragraph ? "段落目" : "行目";
  const size_t listed = std::min(pieces.size(), shown);
  Listing out;
  for (size_t k = 0; k < listed; ++k) {
    const Unplaced& p = pieces[k];
    std::string text = excerpt(p.text, kShownChars);
    if (k) {
      out.ja += "、";
      out.en += ", ";
    }
    out.ja += std::to_string(p.position) + unit_ja + "「" + text + "」";
    out.en += unit_en + " " + std::to_string(p.position) + ": \"" + text + "\"";
  }
  if (pieces.size() > listed) {
    out.ja += " ほか" + std::to_string(pieces.size() - listed) + "件";
    out.en += " … and " + std::to_string(pieces.size() - listed) + " more";
  }
  return out;
}

std::string unplaced_message(std::string_view source, Unit unit, const std::vector<Unplaced>& pieces, size_t shown) {
  if (pieces.empty()) return {};
  const size_t n = pieces.size();
  const std::string count = std::to_string(n);
  std::string source_ja = source.empty() ? "貼り付けたテキスト" : "「" + std::string(source) + "」";
  std::string source_en = source.empty() ? "the pasted text" : std::string(source);
  const char* unit_ja = unit == Unit::Paragraph ? "段落" : "行";
  std::string unit_en = unit == Unit::Line ? "line" : unit == Unit::Row ? "row" : "paragraph";
  const Listing listed = listing(unit, pieces, shown);
  std::string ja = source_ja + "の" + count + unit_ja + "が字幕に入っていません: " + listed.ja;
  std::string en = count + " " + unit_en + (n == 1 ? "" : "s") + " of " + source_en + (n == 1 ? " is" : " are") +
                   " in no subtitle: " + listed.en;
  ja += "。訳文を確かめ、必要なら字幕に書き足してください。";
  en += std::string(". Check the translation and add ") + (n == 1 ? "it" : "them") + " to the subtitles where needed.";
  return ja + " (" + en + ")";
}

}  // namespace core::accounting
