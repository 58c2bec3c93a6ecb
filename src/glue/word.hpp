// Word documents through python-docx, as every module writes and reads them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/word_text.hpp"
#include "glue/pybridge.hpp"

namespace glue::word {

// Paragraph or run text for python-docx: the characters a document's XML
// cannot hold are left out (core::text::xml_text); tabs and line breaks stay.
pybind11::str text(std::string_view s);

// A text added to a python-docx paragraph as its runs (text(s) in each): one
// run, or for a text of more than kRunChars characters runs of that many, so
// that no text of the document's XML is longer than the back conversion
// reads (core::ooxml::Limits::kTextLength). Nothing for an empty text.
constexpr size_t kRunChars = 1000000;
void add_runs(pybind11::handle paragraph, std::string_view s);

// Saves the document through memory, so the file appears under its name only
// once it is complete; the bytes written.
pybind11::bytes save(pybind11::handle doc, const std::string& path);

// The Word document at `path` opened by the module's python-docx `Document`,
// once it has passed core::ooxml::check_package: a file that is no Word
// document, or that would unpack past the limits, raises a value error
// naming it as `shown_name` (its base name) instead.
pybind11::object open_document(pybind11::handle module, const std::string& path, const std::string& shown_name);

// The element tree under an element of a python-docx document (its lxml
// element, such as document.element.body), for the core's reading of it
// (core/word_text.hpp).
core::word::Node element_tree(pybind11::handle element);

}  // namespace glue::word
