#include "glue/word.hpp"

#include "core/fsio.hpp"
#include "core/text.hpp"

namespace glue::word {

namespace py = pybind11;

py::str text(std::string_view s) { return py::str(core::text::xml_text(s)); }

void save(py::handle doc, const std::string& path) {
  py::object buffer = py::module_::import("io").attr("BytesIO")();
  doc.attr("save")(buffer);
  py::bytes data = buffer.attr("getvalue")();
  core::fs::write_file_atomic(path, std::string_view(data));
}

}  // namespace glue::word
