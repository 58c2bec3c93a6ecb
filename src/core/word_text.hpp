// The text of a Word document as it reads with its tracked changes accepted,
// from the elements of its body. Pure text, no Python: the glue hands over
// the body's element tree (src/glue/word.cpp).
#pragma once
#include <string>
#include <vector>

#include "core/accounting.hpp"

namespace core::word {

// One element of a document's XML. Elements of the WordprocessingML namespace
// are named "w:<name>" and those of markup compatibility "mc:<name>"; any
// other element carries a name that matches neither (its children are read
// all the same).
struct Node {
  std::string tag;
  std::string text;  // the element's own text: what a w:t holds
  std::string type;  // w:br: its w:type; w:vanish: its w:val ("" when it has none)
  std::vector<Node> children;
};

// The lines of the body (a w:body, or any element holding paragraphs and
// tables), in reading order:
//  - each paragraph is a line: the text of its w:t elements, tabs ("\t") and
//    line breaks ("\n", page and column breaks giving nothing), as python-docx
//    reads a paragraph, but also inside tracked insertions (w:ins, w:moveTo),
//    content controls (w:sdt), hyperlinks, smart tags, custom XML and simple
//    fields;
//  - ruby gives its base text (its reading, w:rt, is left out);
//  - hidden text (a run with w:vanish) is left out, and a paragraph whose
//    mark is hidden joins the paragraph after it, as Word shows them;
//  - tracked deletions (w:del, w:moveFrom) are left out, and a paragraph whose
//    mark was deleted joins the paragraph after it, as accepting the change
//    joins them (a wholly deleted paragraph leaves no line);
//  - tables are read row by row, cell by cell, each paragraph of a cell a
//    line of its own; empty paragraphs in cells (the continuation of a
//    merged cell) give no line; a deleted table row gives none either;
//  - text boxes anchored in a paragraph follow it as lines of their own; of
//    alternative content (mc:AlternateContent), only the first choice is read
//    (the fallback when there is no choice).
// Empty paragraphs outside tables are empty lines.
std::vector<std::string> body_lines(const Node& body);

// Every w:t of the body that no tracked deletion (of text or of a table row),
// hidden run nor ruby's reading holds, whatever it stands
// in, as a piece to account for: its position is the number of the body's
// paragraph or table (counted from 1) that holds it. The pieces of text that
// body_lines must not lose, found without its rules.
std::vector<core::accounting::Unplaced> shown_texts(const Node& body);

}  // namespace core::word
