// A Word document's body read as it shows with its tracked changes accepted.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "core/word_text.hpp"

namespace {

using core::word::Node;

// The third Node field stays empty here; only one break below sets it, to "page".
Node el(std::string tag, std::vector<Node> children = {}) { return Node{std::move(tag), "", "", std::move(children)}; }
Node t(std::string text) { return Node{"w:t", std::move(text), "", {}}; }
Node r(std::string text) { return el("w:r", {t(std::move(text))}); }
Node p(std::vector<Node> inner) { return el("w:p", std::move(inner)); }
// The w:del sits under w:rPr inside w:pPr, inserted first, so it marks the paragraph's own mark as
// deleted rather than any run.
Node mark_deleted(Node para) {
  para.children.insert(para.children.begin(), el("w:pPr", {el("w:rPr", {el("w:del")})}));
  return para;
}
Node cell(std::vector<Node> blocks) { return el("w:tc", std::move(blocks)); }
Node row(std::vector<Node> cells) { return el("w:tr", std::move(cells)); }
Node table(std::vector<Node> rows) { return el("w:tbl", std::move(rows)); }
Node body(std::vector<Node> blocks) { return el("w:body", std::move(blocks)); }

}  // namespace

// Each case gives a name, a body tree and the expected lines. A tab reads as "\t" and a plain
// break as "\n", while the "page" break adds nothing between "c" and "d". A deleted mark would
// join its paragraph to the next, but a table in between keeps it a line of its own. Nested tables
// follow their cell's earlier paragraphs. Fallback is read when no Choice exists, and instrText
// gives no text while fldSimple's runs do.
TEST_CASE("body lines") {
  struct Case {
    const char* name;
    Node body;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"breaks and tabs as python-docx reads them",
       body({p({el("w:r", {t("a"), el("w:tab"), t("b"), el("w:br"), t("c"), Node{"w:br", "", "page", {}}, t("d")})})}),
       {"a\tb\ncd"}},
      {"a paragraph whose mark was deleted before a table stays a line of its own",
       body({mark_deleted(p({r("joined ")})), table({row({cell({p({r("cell")})})})}), p({r("after")})}),
       {"joined ", "cell", "after"}},
      {"a nested table, row by row",
       body({table({row({cell({p({r("out")}), table({row({cell({p({r("in")})})})})})})})}),
       {"out", "in"}},
      {"alternative content without a choice reads its fallback",
       body(
           {p({r("x"), el("w:r", {el("mc:AlternateContent",
                                     {el("mc:Fallback", {el("w:pict", {el("w:txbxContent", {p({r("box")})})})})})})})}),
       {"x", "box"}},
      {"field codes are no text, their results are",
       body({p({el("w:r", {el("w:instrText")}), el("w:fldSimple", {r("result")})})}),
       {"result"}},
      {"an empty body", body({el("w:sectPr")}), {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(core::word::body_lines(c.body) == c.lines);
  }
}

// Blocks are numbered from 1 in body order: the paragraph, the sdt and the table. Text inside a
// w:del and in a row whose w:trPr holds w:del is left out.
TEST_CASE("shown texts: each w:t outside a deletion, with the body block that holds it") {
  Node deleted_row = row({cell({p({r("gone row")})})});
  deleted_row.children.insert(deleted_row.children.begin(), el("w:trPr", {el("w:del")}));
  const Node b = body({p({r("one"), el("w:del", {r("gone")})}), el("w:sdt", {el("w:sdtContent", {p({r("two")})})}),
                       table({row({cell({p({r("three")})})}), deleted_row}), el("w:sectPr")});
  const std::vector<core::accounting::Unplaced> expected = {{1, "one"}, {2, "two"}, {3, "three"}};
  CHECK(core::word::shown_texts(b) == expected);
}
