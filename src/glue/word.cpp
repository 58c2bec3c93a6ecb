#include "glue/word.hpp"

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/ooxml.hpp"
#include "core/text.hpp"

namespace glue::word {

namespace py = pybind11;
namespace bridge = glue::bridge;

namespace {

constexpr std::string_view kW = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}";
constexpr std::string_view kMc = "{http://schemas.openxmlformats.org/markup-compatibility/2006}";

// "w:p" for {WordprocessingML}p, "mc:Choice" for {markup compatibility}Choice;
// other names as lxml gives them.
std::string short_tag(std::string tag) {
  if (core::text::startswith(tag, kW)) return "w:" + tag.substr(kW.size());
  if (core::text::startswith(tag, kMc)) return "mc:" + tag.substr(kMc.size());
  return tag;
}

void fill(core::word::Node& n, py::handle element, const py::object& br_type, const py::object& val) {
  n.tag = short_tag(glue::bridge::utf8(element.attr("tag")));
  if (n.tag == "w:t") {
    py::object text = element.attr("text");
    if (!text.is_none()) n.text = glue::bridge::utf8(text);
  } else if (n.tag == "w:br") {
    py::object type = element.attr("get")(br_type);
    if (!type.is_none()) n.type = glue::bridge::utf8(type);
  } else if (n.tag == "w:vanish") {
    py::object on = element.attr("get")(val);
    if (!on.is_none()) n.type = glue::bridge::utf8(on);
  }
  for (py::handle c : element) {
    // Comments and processing instructions carry a function as their tag.
    if (!PyUnicode_Check(c.attr("tag").ptr())) continue;
    n.children.emplace_back();
    fill(n.children.back(), c, br_type, val);
  }
}

}  // namespace

py::str text(std::string_view s) { return py::str(core::text::xml_text(s)); }

void add_runs(py::handle paragraph, std::string_view s) {
  py::str whole = text(s);
  const size_t n = py::len(whole);
  for (size_t at = 0; at < n; at += kRunChars)
    paragraph.attr("add_run")(n <= kRunChars ? whole : whole[py::slice(at, std::min(n, at + kRunChars), 1)]);
}

py::bytes save(py::handle doc, const std::string& path) {
  py::object buffer = py::module_::import("io").attr("BytesIO")();
  doc.attr("save")(buffer);
  py::bytes data = buffer.attr("getvalue")();
  core::fs::write_file_atomic(path, std::string_view(data));
  return data;
}

py::object open_document(py::handle module, const std::string& path, const std::string& shown_name) {
  {
    py::gil_scoped_release unlocked;
    core::ooxml::check_package(path, shown_name, core::ooxml::Kind::Document);
  }
  try {
    return module.attr("Document")(bridge::path_str(path));
  } catch (py::error_already_set& e) {
    // What python-docx trips over in a file that passed the check (too deep,
    // a part that is not there, XML it cannot parse) is damage: its own
    // words, and what the file names, stay off the page.
    if (!bridge::is_ordinary(e) || e.matches(PyExc_MemoryError)) throw;
    throw core::value_error(core::ooxml::damaged_message(shown_name, core::ooxml::Kind::Document));
  }
}

core::word::Node element_tree(py::handle element) {
  core::word::Node root;
  fill(root, element, py::str(std::string(kW) + "type"), py::str(std::string(kW) + "val"));
  return root;
}

}  // namespace glue::word
