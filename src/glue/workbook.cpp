#include "glue/workbook.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "core/fsio.hpp"
#include "core/number_format.hpp"
#include "core/ooxml.hpp"
#include "core/text.hpp"

namespace glue::workbook {

CueRecords::CueRecords() : id_("ID"), start_("Start"), end_("End"), text_("Text") {}

pybind11::dict CueRecords::operator()(pybind11::object id, pybind11::object start, pybind11::object end,
                                      pybind11::object text) const {
  pybind11::dict cue;
  cue[id_] = std::move(id);
  cue[start_] = std::move(start);
  cue[end_] = std::move(end);
  cue[text_] = std::move(text);
  return cue;
}

pybind11::object CueRecords::id_of(const std::string& digits) {
  PyObject* number = PyLong_FromString(digits.c_str(), nullptr, 10);
  if (!number) throw pybind11::error_already_set();
  return pybind11::reinterpret_steal<pybind11::object>(number);
}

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
// subtitle's text is never either. And it writes a text that holds what the
// format reads as an escape ("_x000D_") as it stands: it is escaped here, so
// that it reads back as it is.
void keep_text(py::handle cell) {
  py::object value = cell.attr("value");
  if (PyUnicode_Check(value.ptr())) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(value.ptr(), &n);
    if (!p) PyErr_Clear();  // a lone surrogate: the table writer reports it as before
    const std::string_view text(p ? p : "", static_cast<size_t>(p ? n : 0));
    if (text.find("_x") != std::string_view::npos) {
      std::string escaped = core::ooxml::encode_escapes(text);
      if (escaped.size() != text.size()) cell.attr("value") = py::str(escaped);
    }
  }
  py::object type = cell.attr("data_type");
  if (PyUnicode_Check(type.ptr()) && (PyUnicode_CompareWithASCIIString(type.ptr(), "f") == 0 ||
                                      PyUnicode_CompareWithASCIIString(type.ptr(), "e") == 0))
    cell.attr("data_type") = "s";
}

// Whether a cell value is a text longer than a cell holds.
bool too_long(py::handle v) {
  if (!PyUnicode_Check(v.ptr())) return false;
  // A character is one or two UTF-16 units: only texts of more than half the
  // limit in characters can go past it.
  if (static_cast<size_t>(PyUnicode_GET_LENGTH(v.ptr())) <= core::ooxml::kCellChars / 2) return false;
  return core::ooxml::utf16_length(bridge::utf8(v)) > core::ooxml::kCellChars;
}

// The table as the sheet holds it: df itself, or, when a text is longer than
// a cell holds, a copy in which each such text goes on in rows added below
// its row (core::ooxml::cell_pieces), the other cells of those rows empty.
// `continued` gets the sheet rows that went on.
py::object sheet_table(py::handle module, py::handle df, std::vector<core::ooxml::ContinuedRow>& continued) {
  const size_t columns = py::len(df.attr("columns")), rows = py::len(df);
  py::object iloc = df.attr("iloc");
  std::vector<py::list> values;
  bool any = false;
  for (size_t i = 0; i < columns; ++i) {
    values.push_back(iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(i))].attr("tolist")());
    for (py::handle v : values.back()) any = any || too_long(v);
  }
  if (!any) return py::reinterpret_borrow<py::object>(df);

  py::list out;
  for (size_t r = 0; r < rows; ++r) {
    std::vector<std::vector<std::string>> pieces(columns);
    size_t height = 1;
    for (size_t i = 0; i < columns; ++i) {
      py::handle v = values[i][r];
      if (!too_long(v)) continue;
      pieces[i] = core::ooxml::cell_pieces(bridge::utf8(v));
      height = std::max(height, pieces[i].size());
    }
    for (size_t k = 0; k < height; ++k) {
      py::list row;
      for (size_t i = 0; i < columns; ++i) {
        if (!pieces[i].empty())
          row.append(k < pieces[i].size() ? py::object(py::str(pieces[i][k])) : py::object(py::none()));
        else
          row.append(k == 0 ? py::object(values[i][r]) : py::object(py::none()));
      }
      out.append(std::move(row));
    }
    if (height > 1) {
      const size_t sheet_row = py::len(out) - height + 2;  // the header is row 1
      continued.push_back({sheet_row, sheet_row + 1, sheet_row + height - 1});
    }
  }
  return module.attr("pd").attr("DataFrame")(out, "columns"_a = df.attr("columns"), "dtype"_a = "object");
}

void style_sheet(py::handle module, py::handle df, py::handle writer,
                 std::vector<core::ooxml::ContinuedRow>& continued) {
  py::object Alignment = module.attr("Alignment");
  py::object Font = module.attr("Font");
  py::object PatternFill = module.attr("PatternFill");

  drop_non_xml_characters(df);
  py::object table = sheet_table(module, df, continued);
  table.attr("to_excel")(writer, "index"_a = false, "sheet_name"_a = "Subtitles");
  py::object worksheet = writer.attr("sheets")["Subtitles"];

  static const std::pair<const char*, int> column_widths[] = {{"A", 7}, {"B", 25}, {"C", 25}, {"D", 90}, {"E", 90}};
  py::object dims = worksheet.attr("column_dimensions");
  for (const auto& [letter, width] : column_widths) dims[letter].attr("width") = width;

  // One alignment object per kind serves every cell of that kind.
  py::object align_right = Alignment("horizontal"_a = "right", "vertical"_a = "center");
  py::object align_center = Alignment("horizontal"_a = "center", "vertical"_a = "center");
  py::object align_left = Alignment("horizontal"_a = "left", "vertical"_a = "center");
  const size_t last_row = py::len(table) + 1;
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

// The rows added below the rows whose text went on.
size_t rows_added(const std::vector<core::ooxml::ContinuedRow>& continued) {
  size_t n = 0;
  for (const auto& r : continued) n += r.last_added - r.first_added + 1;
  return n;
}

}  // namespace

void write_subtitle_workbook(py::handle module, py::handle df, const std::string& path) {
  // Written into memory first, then whole under its name: the file appears
  // only once complete, and its name may hold any bytes the file system takes.
  py::object buffer = py::module_::import("io").attr("BytesIO")();
  std::vector<core::ooxml::ContinuedRow> continued;
  // openpyxl writes each sheet through a temporary file of its own first.
  bridge::writing(path, [&] {
    py::object writer = module.attr("pd").attr("ExcelWriter")(buffer, "engine"_a = "openpyxl");
    // The writer's context: it is closed (and saves) on every way out.
    writer.attr("__enter__")();
    try {
      style_sheet(module, df, writer, continued);
    } catch (py::error_already_set& e) {
      writer.attr("__exit__")(e.type(), e.value(), e.trace());
      throw;
    } catch (...) {
      py::none n;
      writer.attr("__exit__")(n, n, n);
      throw;
    }
    writer.attr("__exit__")(py::none(), py::none(), py::none());
  });
  py::bytes data = buffer.attr("getvalue")();
  core::fs::write_file_atomic(path, std::string_view(data));
  // A workbook larger than the back conversion reads is named at once.
  const size_t rows = py::len(df) + 1 + (continued.empty() ? 0 : rows_added(continued));
  const size_t cells = rows * py::len(df.attr("columns"));
  std::optional<core::ooxml::LimitPassed> passed;
  {
    const std::string_view bytes(data);
    py::gil_scoped_release unlocked;
    passed = core::ooxml::limit_passed(bytes, core::ooxml::Kind::Workbook, rows, cells);
  }
  if (passed) bridge::warn(core::ooxml::beyond_back_message(core::fs::shown(core::path::basename(path)), *passed));
  if (!continued.empty())
    bridge::warn(core::ooxml::continued_rows_message(core::fs::shown(core::path::basename(path)), continued));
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

namespace {

// A float that is a whole number, as a sheet stores some integers (2.0).
bool whole_float(py::handle x) {
  if (!PyFloat_Check(x.ptr())) return false;
  double d = PyFloat_AS_DOUBLE(x.ptr());
  return std::isfinite(d) && d == std::floor(d);
}

long long attr_ll(py::handle obj, const char* name) { return py::cast<long long>(obj.attr(name)); }

// Milliseconds of a time of day, its microseconds rounded.
long long time_of_day_ms(py::handle t) {
  return attr_ll(t, "hour") * 3600000 + attr_ll(t, "minute") * 60000 + attr_ll(t, "second") * 1000 +
         (attr_ll(t, "microsecond") + 500) / 1000;
}

}  // namespace

namespace {

// A cell value as the reader takes it: nothing for an empty cell, a whole
// float as its integer, a text with its _xHHHH_ escapes decoded.
py::object value_of(py::handle value) {
  if (value.is_none()) return py::object();
  if (whole_float(value)) return py::reinterpret_steal<py::object>(PyNumber_Long(value.ptr()));
  if (PyUnicode_Check(value.ptr())) {
    if (PyUnicode_GetLength(value.ptr()) == 0) return py::object();
    const std::string text = bridge::utf8(value);
    if (text.find("_x") != std::string::npos) return py::str(core::ooxml::decode_escapes(text));
  }
  return py::reinterpret_borrow<py::object>(value);
}

// The shared strings for the sheets' cells: those the check read from the
// part, escapes still in them, when they are the ones openpyxl read (openpyxl
// drops every "x005F_", so an escaped "_x000D_" and a carriage return would
// read alike); else openpyxl's own.
py::object shared_strings(py::handle theirs, const core::ooxml::Package& package) {
  const size_t n = py::len(theirs);
  for (const auto& [part, strings] : package.shared_strings) {
    if (strings.size() != n) continue;
    py::list mine(n);
    bool same = true;
    for (size_t k = 0; k < n && same; ++k) {
      py::str text(strings[k]);
      same = text.attr("replace")("x005F_", "").equal(theirs[py::int_(k)]);
      mine[k] = std::move(text);
    }
    if (same) return std::move(mine);
  }
  return py::reinterpret_borrow<py::object>(theirs);
}

// The values of a workbook as its cells show them through their number
// formats (the format code of each style is looked up once).
class ShownValues {
 public:
  explicit ShownValues(py::handle book)
      : styles_(book.attr("_cell_styles")), custom_(book.attr("_number_formats")),
        to_excel_(py::module_::import("openpyxl.utils.datetime").attr("to_excel")), epoch_(book.attr("epoch")),
        system_(py::cast<int>(epoch_.attr("year")) == 1904 ? core::numfmt::DateSystem::Y1904
                                                           : core::numfmt::DateSystem::Y1900) {
    py::module_ datetime = py::module_::import("datetime");
    for (const char* type : {"datetime", "date", "time", "timedelta"}) dated_.push_back(datetime.attr(type));
  }

  // What a value shows: a truth value, a number or a date as text; nothing
  // for a text (or another value), and for a value whose format is not
  // rendered (`unrendered` set).
  std::optional<std::string> text(py::handle value, py::handle style_id, bool& unrendered) {
    unrendered = false;
    PyObject* v = value.ptr();
    if (PyBool_Check(v)) return std::string(core::numfmt::truth_text(v == Py_True));
    double serial = 0;
    if (PyLong_Check(v) || PyFloat_Check(v)) {
      serial = PyFloat_AsDouble(v);
      if (serial == -1.0 && PyErr_Occurred()) {  // an integer past a double's range
        PyErr_Clear();
        unrendered = true;
        return std::nullopt;
      }
    } else if (std::any_of(dated_.begin(), dated_.end(),
                           [&](const py::object& t) { return py::isinstance(value, t); })) {
      py::object days = to_excel_(value, epoch_);
      if (!PyFloat_Check(days.ptr()) && !PyLong_Check(days.ptr())) {
        unrendered = true;
        return std::nullopt;
      }
      serial = py::cast<double>(days);
    } else {
      return std::nullopt;
    }
    const std::optional<core::numfmt::Format>& format = format_of(style_id);
    std::optional<std::string> shown = format ? format->render(serial, system_) : std::nullopt;
    unrendered = !shown;
    return shown;
  }

 private:
  // The number format of a cell style: a built-in one by its id, else the
  // workbook's own; nothing when there is none.
  const std::optional<core::numfmt::Format>& format_of(py::handle style_id) {
    const long id = PyLong_Check(style_id.ptr()) ? py::cast<long>(style_id) : 0;
    auto found = formats_.find(id);
    if (found != formats_.end()) return found->second;
    std::optional<std::string> code = core::numfmt::builtin_code(0);
    if (id >= 0 && static_cast<size_t>(id) < py::len(styles_)) {
      const long format = py::cast<long>(styles_[py::int_(id)].attr("numFmtId"));
      constexpr long kFirstCustom = 164;  // openpyxl's BUILTIN_FORMATS_MAX_SIZE
      if (format < kFirstCustom)
        code = core::numfmt::builtin_code(static_cast<int>(format));
      else if (static_cast<size_t>(format - kFirstCustom) < py::len(custom_))
        code = bridge::utf8(custom_[py::int_(format - kFirstCustom)]);
      else
        code = std::nullopt;
    }
    std::optional<core::numfmt::Format> format;
    if (code) format.emplace(*code);
    return formats_.emplace(id, std::move(format)).first->second;
  }

  py::object styles_, custom_, to_excel_, epoch_;
  core::numfmt::DateSystem system_;
  std::vector<py::object> dated_;
  std::map<long, std::optional<core::numfmt::Format>> formats_;
};

std::vector<Sheet> read_book(py::handle book, const std::string& shown_name, core::ooxml::Package& package,
                             size_t as_shown) {
  using core::ooxml::Limits;
  py::object parser_type = py::module_::import("openpyxl.worksheet._reader").attr("WorkSheetParser");
  std::vector<Sheet> sheets;
  size_t cells = 0;
  py::object strings_of, strings;  // openpyxl's list, and the one the cells are read with
  std::optional<ShownValues> shown_values;
  if (as_shown) shown_values.emplace(book);
  for (py::handle sheet : book.attr("worksheets")) {
    Sheet s;
    s.name = bridge::str(sheet.attr("title"));
    // The facts of the sheet's part, found by the name openpyxl reads it under.
    py::object part = py::getattr(sheet, "_worksheet_path", py::none());
    if (PyUnicode_Check(part.ptr())) {
      auto found = package.sheets.find(bridge::utf8(part));
      if (found != package.sheets.end()) s.facts = std::move(found->second);
    }
    std::vector<size_t> formula_rows;
    for (const core::ooxml::CellRef& c : s.facts.formulas_uncomputed) formula_rows.push_back(c.row);
    std::sort(formula_rows.begin(), formula_rows.end());

    py::object theirs = sheet.attr("_shared_strings");
    if (!strings_of || !theirs.is(strings_of)) {
      strings_of = theirs;
      strings = shared_strings(theirs, package);
    }
    // The rows as the sheet's XML holds them: openpyxl's own reading of rows
    // would also yield every empty row and cell before the last.
    py::object source = sheet.attr("_get_source")();
    std::vector<core::ooxml::StrayCell> stray;
    size_t more_stray = 0;
    bool far = false;
    try {
      py::object parser = parser_type(source, strings, "data_only"_a = book.attr("data_only"),
                                      "epoch"_a = book.attr("epoch"), "date_formats"_a = book.attr("_date_formats"),
                                      "timedelta_formats"_a = book.attr("_timedelta_formats"));
      const py::str value_key("value"), column_key("column"), style_key("style_id");
      for (py::handle item : parser.attr("parse")()) {
        const size_t row = py::cast<size_t>(item[py::int_(0)]);
        std::vector<py::object> values;
        for (py::handle cell : item[py::int_(1)]) {
          py::object value = value_of(cell[value_key]);
          if (!value) continue;
          if (++cells > Limits::kWorkbookCells)
            throw core::value_error(core::ooxml::too_many_cells_message(shown_name));
          const size_t column = py::cast<size_t>(cell[column_key]);
          // A value far below the rows above it, or far to the right, is no
          // part of the subtitles: it is named and left out.
          far = far || (!s.numbers.empty() && row > s.numbers.back() + Limits::kRowGap);
          if (far || column > Limits::kColumns || column == 0) {
            if (stray.size() < 10)
              stray.push_back({{row, column}, bridge::shown(value)});
            else
              ++more_stray;
            continue;
          }
          if (column == as_shown && !PyUnicode_Check(value.ptr())) {
            bool unrendered = false;
            if (auto text = shown_values->text(value, cell[style_key], unrendered))
              value = py::str(*text);
            else if (unrendered)
              s.unshown.push_back({row, column});
          }
          if (values.size() < column) values.resize(column, py::str(""));
          values[column - 1] = std::move(value);
        }
        // A formula without a stored value reads empty but is no empty row.
        const bool formula = std::binary_search(formula_rows.begin(), formula_rows.end(), row);
        if (values.empty() && !(formula && !far)) continue;
        if (s.rows.size() == Limits::kSheetRows)
          throw core::value_error(core::ooxml::too_many_rows_message(shown_name, s.name));
        s.rows.push_back(std::move(values));
        s.numbers.push_back(row);
      }
    } catch (...) {
      source.attr("close")();
      throw;
    }
    source.attr("close")();
    if (!stray.empty()) bridge::warn(core::ooxml::stray_cells_message(shown_name, s.name, stray, more_stray));
    sheets.push_back(std::move(s));
  }
  return sheets;
}

// The workbook as openpyxl's load_workbook opens it to be read (read only,
// the stored values of formulas, no external links), but for the shared
// strings: those the check read from the part openpyxl would read, when it
// read them, instead of openpyxl's own reading, which makes objects of every
// run's properties (a workbook a spreadsheet program saved again holds
// some thirty elements of them a cell).
py::object open_book(py::handle path, const core::ooxml::Package& package) {
  py::module_ excel = py::module_::import("openpyxl.reader.excel");
  py::object reader =
      excel.attr("ExcelReader")(path, "read_only"_a = true, "data_only"_a = true, "keep_links"_a = false);
  reader.attr("read_manifest")();
  py::object part = reader.attr("package").attr("find")(excel.attr("SHARED_STRINGS"));
  auto ours = part.is_none() ? package.shared_strings.end()
                             : package.shared_strings.find(bridge::utf8(part.attr("PartName")).substr(1));
  if (ours != package.shared_strings.end()) {
    py::list strings(ours->second.size());
    for (size_t k = 0; k < ours->second.size(); ++k) strings[k] = py::str(ours->second[k]);
    reader.attr("shared_strings") = std::move(strings);
  } else {
    reader.attr("read_strings")();
  }
  // The rest of openpyxl's ExcelReader.read, in its order.
  for (const char* step : {"read_workbook", "read_properties", "read_custom", "read_theme"}) reader.attr(step)();
  py::module_::import("openpyxl.styles.stylesheet").attr("apply_stylesheet")(reader.attr("archive"), reader.attr("wb"));
  reader.attr("read_worksheets")();
  reader.attr("parser").attr("assign_names")();
  return reader.attr("wb");
}

}  // namespace

std::vector<Sheet> read_sheets(py::handle path, const std::string& shown_name, size_t as_shown) {
  const std::string file = bridge::path_text(path);
  core::ooxml::Package package;
  {
    py::gil_scoped_release unlocked;
    package = core::ooxml::check_package(file, shown_name, core::ooxml::Kind::Workbook);
  }
  py::object book;
  try {
    book = open_book(bridge::path_str(file), package);
    std::vector<Sheet> sheets;
    try {
      sheets = read_book(book, shown_name, package, as_shown);
    } catch (...) {
      book.attr("close")();
      throw;
    }
    book.attr("close")();
    return sheets;
  } catch (py::error_already_set& e) {
    // What openpyxl trips over in a file that passed the check (a part that
    // is not there, XML it cannot parse) is damage: its own words, and what
    // the file names, stay off the page.
    if (!bridge::is_ordinary(e) || e.matches(PyExc_MemoryError)) throw;
    throw core::value_error(core::ooxml::damaged_message(shown_name, core::ooxml::Kind::Workbook));
  }
}

std::optional<std::string> time_value_text(py::handle value) {
  PyObject* v = value.ptr();
  if (PyBool_Check(v)) return std::nullopt;
  long long ms = 0;
  py::module_ datetime = py::module_::import("datetime");
  if (PyLong_Check(v)) {
    int overflow = 0;
    if (PyLong_AsLongLongAndOverflow(v, &overflow) != 0 || overflow) return std::nullopt;  // only 0 is a fraction
  } else if (PyFloat_Check(v)) {
    const double d = PyFloat_AS_DOUBLE(v);
    if (!(d >= 0 && d < 1)) return std::nullopt;
    ms = std::llround(d * 86400000.0);
  } else if (py::isinstance(value, datetime.attr("datetime"))) {
    const long long year = attr_ll(value, "year"), month = attr_ll(value, "month"), day = attr_ll(value, "day");
    if (!(year == 1899 && month == 12 && (day == 30 || day == 31))) return std::nullopt;
    ms = time_of_day_ms(value);
  } else if (py::isinstance(value, datetime.attr("time"))) {
    ms = time_of_day_ms(value);
  } else if (py::isinstance(value, datetime.attr("timedelta"))) {
    const long long days = attr_ll(value, "days");
    if (days < 0 || days > 1000000) return std::nullopt;
    ms = days * 86400000 + attr_ll(value, "seconds") * 1000 + (attr_ll(value, "microseconds") + 500) / 1000;
  } else {
    return std::nullopt;
  }
  const long long millis = ms % 1000, seconds = ms / 1000 % 60, minutes = ms / 60000 % 60, hours = ms / 3600000;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%03lld", hours, minutes, seconds, millis);
  return std::string(buffer);
}

}  // namespace glue::workbook
