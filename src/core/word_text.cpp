#include "core/word_text.hpp"

#include <algorithm>
#include <string_view>

#include "core/text.hpp"

namespace core::word {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Properties of a paragraph, run, table, row, cell, section or content
// control: never text (a tab stop there is no tab).
bool is_properties(std::string_view tag) {
  return ends_with(tag, "Pr") || ends_with(tag, "PrEx") || tag == "w:tblGrid";
}

// Content that accepting the changes removes, and text that is no content
// (field codes, deleted text, the fallback of alternative content, the
// reading of ruby, w:rt, shown small above its base text).
bool is_left_out(std::string_view tag) {
  return tag == "w:del" || tag == "w:moveFrom" || tag == "w:delText" || tag == "w:instrText" ||
         tag == "w:delInstrText" || tag == "mc:Fallback" || tag == "w:rt" || is_properties(tag);
}

const Node* child(const Node& n, std::string_view tag) {
  for (const Node& c : n.children)
    if (c.tag == tag) return &c;
  return nullptr;
}

// Run properties that hide the run: w:vanish, unless its w:val turns it off.
bool vanishes(const Node* run_props) {
  const Node* vanish = run_props ? child(*run_props, "w:vanish") : nullptr;
  return vanish && vanish->type != "0" && vanish->type != "false" && vanish->type != "off";
}

// A run whose text Word hides (w:rPr/w:vanish).
bool hidden_run(const Node& n) { return n.tag == "w:r" && vanishes(child(n, "w:rPr")); }

// The deletion mark of a paragraph (w:pPr/w:rPr/w:del) or a table row
// (w:trPr/w:del); a paragraph's hidden mark (w:pPr/w:rPr/w:vanish) joins it
// to the next as well, as Word shows it.
bool deleted_mark(const Node& n, bool row) {
  const Node* props = child(n, row ? "w:trPr" : "w:pPr");
  if (props && !row) props = child(*props, "w:rPr");
  return props && (child(*props, "w:del") || child(*props, "w:moveFrom") || (!row && vanishes(props)));
}

// The first choice of alternative content (the others and the fallback
// repeat it in older forms), or the fallback when it is the only form.
const Node* first_choice(const Node& alternate) {
  const Node* choice = child(alternate, "mc:Choice");
  return choice ? choice : child(alternate, "mc:Fallback");
}

// The first or last child of a run that is no run property.
const Node* run_content(const Node& run, bool last) {
  const Node* found = nullptr;
  for (const Node& c : run.children) {
    if (c.tag == "w:rPr") continue;
    found = &c;
    if (!last) break;
  }
  return found;
}

void collect_shown(const Node& n, size_t position, std::vector<core::accounting::Unplaced>& out) {
  // A run that begins with text right after a run that ended with text goes
  // on with the same piece: a long text written as several runs is one piece.
  bool after_text = false;
  for (const Node& c : n.children) {
    if (c.tag == "w:del" || c.tag == "w:moveFrom" || c.tag == "w:rt" || hidden_run(c) ||
        (c.tag == "w:tr" && deleted_mark(c, true))) {
      after_text = false;
      continue;
    }
    const size_t before = out.size();
    if (c.tag == "w:t" && !c.text.empty()) out.push_back({position, c.text});
    collect_shown(c, position, out);
    const Node* first = c.tag == "w:r" ? run_content(c, false) : nullptr;
    if (after_text && first && first->tag == "w:t" && !first->text.empty() && before > 0 && out.size() > before) {
      out[before - 1].text += out[before].text;
      out.erase(out.begin() + static_cast<long>(before));
    }
    const Node* last = c.tag == "w:r" ? run_content(c, true) : nullptr;
    after_text = last && last->tag == "w:t" && !last->text.empty();
  }
}

class Walker {
 public:
  std::vector<std::string> lines;

  // Paragraphs, tables and the elements that wrap them (content controls,
  // custom XML, tracked insertions), in order.
  void blocks(const Node& container) {
    for (const Node& c : container.children) {
      if (c.tag == "w:p") {
        paragraph(c);
      } else if (c.tag == "w:tbl") {
        flush();
        rows(c);
      } else if (c.tag == "mc:AlternateContent") {
        if (const Node* choice = first_choice(c)) blocks(*choice);
      } else if (!is_left_out(c.tag)) {
        blocks(c);
      }
    }
  }

  // A paragraph left open by a deleted mark stands on its own where no
  // paragraph follows it to join.
  void flush() {
    if (!open_.empty()) emit(open_);
    open_.clear();
  }

 private:
  std::string open_;        // text of paragraphs whose mark was deleted, waiting for the next
  int in_cell_or_box_ = 0;  // inside a table cell or a text box: empty paragraphs give no line

  void emit(const std::string& line) {
    if (in_cell_or_box_ && core::text::strip(line).empty()) return;
    lines.push_back(line);
  }

  void paragraph(const Node& p) {
    std::string text;
    std::vector<const Node*> boxes;
    runs(p, text, boxes);
    if (deleted_mark(p, false)) {
      open_ += text;
    } else {
      emit(open_ + text);
      open_.clear();
    }
    for (const Node* box : boxes) {
      ++in_cell_or_box_;
      std::string held;
      held.swap(open_);
      blocks(*box);
      flush();
      open_.swap(held);
      --in_cell_or_box_;
    }
  }

  // The text inside a paragraph, as python-docx reads a run, at any depth of
  // the elements that wrap runs.
  void runs(const Node& n, std::string& text, std::vector<const Node*>& boxes) {
    for (const Node& c : n.children) {
      const std::string& t = c.tag;
      if (t == "w:t") {
        text += c.text;
      } else if (t == "w:tab" || t == "w:ptab") {
        text += '\t';
      } else if (t == "w:br") {
        if (c.type.empty() || c.type == "textWrapping") text += '\n';
      } else if (t == "w:cr") {
        text += '\n';
      } else if (t == "w:noBreakHyphen") {
        text += '-';
      } else if (t == "w:txbxContent") {
        boxes.push_back(&c);
      } else if (t == "mc:AlternateContent") {
        if (const Node* choice = first_choice(c)) runs(*choice, text, boxes);
      } else if (!is_left_out(t) && !hidden_run(c)) {
        runs(c, text, boxes);
      }
    }
  }

  // Table rows, also inside the content controls and custom XML that may wrap
  // them; a deleted row gives nothing.
  void rows(const Node& n) {
    for (const Node& c : n.children) {
      if (c.tag == "w:tr") {
        if (!deleted_mark(c, true)) cells(c);
      } else if (!is_left_out(c.tag)) {
        rows(c);
      }
    }
  }

  void cells(const Node& n) {
    for (const Node& c : n.children) {
      if (c.tag == "w:tc") {
        ++in_cell_or_box_;
        blocks(c);
        flush();
        --in_cell_or_box_;
      } else if (!is_left_out(c.tag)) {
        cells(c);
      }
    }
  }
};

}  // namespace

std::vector<core::accounting::Unplaced> shown_texts(const Node& body) {
  std::vector<core::accounting::Unplaced> out;
  size_t position = 0;
  for (const Node& block : body.children) {
    if (block.tag == "w:p" || block.tag == "w:tbl" || block.tag == "w:sdt" || block.tag == "w:customXml") ++position;
    collect_shown(block, std::max<size_t>(position, 1), out);
  }
  return out;
}

std::vector<std::string> body_lines(const Node& body) {
  Walker w;
  w.blocks(body);
  w.flush();
  return std::move(w.lines);
}

}  // namespace core::word
