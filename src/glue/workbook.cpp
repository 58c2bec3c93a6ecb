#include "glue/workbook.hpp"

#include <string_view>

#include "core/fsio.hpp"
#include "core/text.hpp"

namespace glue::workbook {

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// Text cells of df without the characters the sheet's XML cannot hold. The
// table is changed in place, so the caller's table stays what the sheet holds.
void drop_non_xml_characters(py::handle df) {
  const size_t columns = py::len(df.attr("columns"));
  py::object iloc = df.attr("iloc");
  for (size_t i = 0; i < columns; ++i) {
    py::list values = iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))].attr("tolist")();
    bool changed = false;
    for (size_t k = 0; k < values.size(); ++k) {
      py::handle v = values[k];
      if (!PyUnicode_Check(v.ptr())) continue;
      Py_ssize_t n = 0;
      const char* p = PyUnicode_AsUTF8AndSize(v.ptr(), &n);
      if (!p) {  // a lone surrogate: the table writer reports it as before
        PyErr_Clear();
        continue;
      }
      std::string clean = core::text::xml_text(std::string_view(p, static_cast<size_t>(n)));
      if (clean.size() == static_cast<size_t>(n)) continue;
      values[k] = py::str(clean);
      changed = true;
    }
    if (changed) df.attr("isetitem")(py::int_(i), values);
  }
}

// openpyxl takes a text that begins with "=" for a formula and a text that
// spells a spreadsheet error ("#N/A", "#VALUE!", ...) for that error; a
// subtitle's text is never either.
void keep_text(py::handle cell) {
  py::object type = cell.attr("data_type");
  if (PyUnicode_Check(type.ptr()) && (PyUnicode_CompareWithASCIIString(type.ptr(), "f") == 0 ||
                                      PyUnicode_CompareWithASCIIString(type.ptr(), "e") == 0))
    cell.attr("data_type") = "s";
}

void style_sheet(py::handle module, py::handle df, py::handle writer) {
  py::object Alignment = module.attr("Alignment");
  py::object Font = module.attr("Font");
  py::object PatternFill = module.attr("PatternFill");

  drop_non_xml_characters(df);
  df.attr("to_excel")(writer, "index"_a = false, "sheet_name"_a = "Subtitles");
  py::object worksheet = writer.attr("sheets")["Subtitles"];

  static const std::pair<const char*, int> column_widths[] = {{"A", 7}, {"B", 25}, {"C", 25}, {"D", 90}, {"E", 90}};
  py::object dims = worksheet.attr("column_dimensions");
  for (const auto& [letter, width] : column_widths) dims[letter].attr("width") = width;

  // One alignment object per kind serves every cell of that kind.
  py::object align_right = Alignment("horizontal"_a = "right", "vertical"_a = "center");
  py::object align_center = Alignment("horizontal"_a = "center", "vertical"_a = "center");
  py::object align_left = Alignment("horizontal"_a = "left", "vertical"_a = "center");
  const size_t last_row = py::len(df) + 1;
  py::object row_dims = worksheet.attr("row_dimensions");
  for (py::handle row : worksheet.attr("iter_rows")("min_row"_a = 2, "max_row"_a = last_row)) {
    bool first = true;
    for (py::handle cell : row) {
      keep_text(cell);
      if (first) {
        row_dims[cell.attr("row")].attr("height") = 30;
        first = false;
      }
      // Columns A to E are 1 to 5; cells of any later column keep their alignment.
      long column = py::cast<long>(cell.attr("column"));
      if (column == 1)
        cell.attr("alignment") = align_right;
      else if (column == 2 || column == 3)
        cell.attr("alignment") = align_center;
      else if (column == 4 || column == 5)
        cell.attr("alignment") = align_left;
    }
  }

  py::object header_font = Font("bold"_a = true);
  for (py::handle cell : worksheet[py::str("1:1")]) {
    keep_text(cell);
    cell.attr("font") = header_font;
    cell.attr("alignment") = Alignment("horizontal"_a = "center");
    cell.attr("fill") = PatternFill("start_color"_a = "DAEEF3", "end_color"_a = "DAEEF3", "fill_type"_a = "solid");
  }
}

}  // namespace

void write_subtitle_workbook(py::handle module, py::handle df, const std::string& path) {
  // Written into memory first, then whole under its name: the file appears
  // only once complete, and its name may hold any bytes the file system takes.
  py::object buffer = py::module_::import("io").attr("BytesIO")();
  py::object writer = module.attr("pd").attr("ExcelWriter")(buffer, "engine"_a = "openpyxl");
  // The writer's context: it is closed (and saves) on every way out.
  writer.attr("__enter__")();
  try {
    style_sheet(module, df, writer);
  } catch (py::error_already_set& e) {
    writer.attr("__exit__")(e.type(), e.value(), e.trace());
    throw;
  } catch (...) {
    py::none n;
    writer.attr("__exit__")(n, n, n);
    throw;
  }
  writer.attr("__exit__")(py::none(), py::none(), py::none());
  py::bytes data = buffer.attr("getvalue")();
  core::fs::write_file_atomic(path, std::string_view(data));
}

py::object empty_html_table(py::handle module) {
  py::dict columns;
  for (const char* name : {"1", "2", "3"}) {
    py::list cell;
    cell.append(py::str(""));
    columns[name] = cell;
  }
  return module.attr("pd").attr("DataFrame")(columns).attr("to_html")("index"_a = false);
}

}  // namespace glue::workbook
