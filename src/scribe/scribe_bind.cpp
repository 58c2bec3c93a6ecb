// The transcription module's small bindings: SRT text to cue records, the
// transcription's subtitle workbook, the table-to-HTML helper the other tabs
// use for their previews, and format_timestamp.
#include "core/text.hpp"
#include "glue/workbook.hpp"
#include "scribe/scribe.hpp"
#include "scribe/scribe_core.hpp"

namespace scribe {

namespace {

using namespace pybind11::literals;

// A str of UTF-8 text; lone surrogates (text decoded with surrogate escapes)
// come back from their own three bytes, which the reader keeps as text.
py::str from_utf8(const std::string& s) {
  PyObject* p = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass");
  if (!p) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(p);
}

}  // namespace

py::object parse_srt_c(py::handle, const Args& a) {
  py::handle srt_content = a[0];
  glue::bridge::require_pattern_subject(srt_content);
  PyObject* encoded = PyUnicode_AsEncodedString(srt_content.ptr(), "utf-8", "surrogatepass");
  if (!encoded) throw py::error_already_set();
  const py::bytes held = py::reinterpret_steal<py::bytes>(encoded);
  // The bytes object is immutable and held by the call, so its text stays put
  // while it is read without the interpreter's lock.
  const std::string_view text(PyBytes_AS_STRING(encoded), static_cast<size_t>(PyBytes_GET_SIZE(encoded)));
  std::vector<core::subs::Cue> records;
  {
    py::gil_scoped_release unlocked;
    records = transcript::srt_records(text);
  }
  py::list subtitles;
  const glue::workbook::CueRecords record;
  for (const core::subs::Cue& c : records)
    subtitles.append(record(record.id_of(c.id), py::str(c.start), py::str(c.end), from_utf8(c.text)));
  return subtitles;
}

py::object long_segment_notice(py::handle, const Args& a) {
  const std::string srt = glue::bridge::utf8(a[0]), repairs = glue::bridge::utf8(a[1]);
  return py::str(transcript::long_segment_notice(srt, repairs));
}

py::object dataframe_to_html_table(py::handle, const Args& a) { return a[0].attr("to_html")("index"_a = false); }

py::object create_excel_from_srt_c(py::handle m, const Args& a) {
  py::handle srt_content = a[0], input_file_name = a[1];
  std::string excel_file_name = glue::bridge::path_text(py::str("{}").attr("format")(input_file_name)) + "_srt.xlsx";

  py::object english_subtitles = m.attr("parse_srt_c")(srt_content);
  py::list data;
  for (py::handle sub : english_subtitles) {
    py::dict row;
    row["ID"] = sub["ID"];
    row["Start"] = sub["Start"];
    row["End"] = sub["End"];
    row["English Subtitle"] = sub["Text"];
    data.append(row);
  }
  py::object df = m.attr("pd").attr("DataFrame")(data);

  // A run folder of this call's own: two calls never share one.
  std::string temp_dir = glue::bridge::run_folder(m);
  std::string excel_file_path = core::path::join(temp_dir, excel_file_name);
  glue::bridge::print("Temporary directory: " + temp_dir);
  glue::workbook::write_subtitle_workbook(m, df, excel_file_path);
  return py::make_tuple(glue::bridge::path_str(excel_file_path), df);
}

}  // namespace scribe

// format_timestamp: seconds to the SRT timestamp text, with the interpreter's
// own floor-division arithmetic (negative times and 100+ hours included). A
// float or an int that fits is done natively; other numbers go through the
// interpreter's own operators.
namespace scribe {

namespace {

// Any other number type (Decimal, Fraction, ...): the same steps through the
// interpreter, which also raises its own TypeError for None or text.
py::object checked(PyObject* p) {
  if (!p) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(p);
}

py::object generic(py::handle seconds) {
  py::object format = py::module_::import("builtins").attr("format");
  py::int_ n3600(3600), n60(60), n1(1), n1000(1000);
  py::object hs = checked(PyNumber_Divmod(seconds.ptr(), n3600.ptr()));
  py::object ms = checked(PyNumber_Divmod(py::object(hs[py::int_(1)]).ptr(), n60.ptr()));
  py::object hrs = hs[py::int_(0)], mins = ms[py::int_(0)], secs = ms[py::int_(1)];
  py::object frac = checked(PyNumber_Remainder(secs.ptr(), n1.ptr()));
  py::object millis = checked(PyNumber_Long(checked(PyNumber_Multiply(frac.ptr(), n1000.ptr())).ptr()));
  auto part = [&](py::handle v, const char* spec) {
    return py::cast<std::string>(format(checked(PyNumber_Long(v.ptr())), spec));
  };
  return py::str(part(hrs, "02") + ":" + part(mins, "02") + ":" + part(secs, "02") + "," + part(millis, "03"));
}

}  // namespace

py::object format_timestamp(py::handle, const Args& a) {
  py::handle seconds = a[0];
  if (PyFloat_Check(seconds.ptr())) return py::str(transcript::srt_timestamp(PyFloat_AsDouble(seconds.ptr())));
  if (PyLong_Check(seconds.ptr())) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(seconds.ptr(), &overflow);
    if (!overflow && !(v == -1 && PyErr_Occurred())) return py::str(transcript::srt_timestamp(v));
    PyErr_Clear();
  }
  return generic(seconds);
}

}  // namespace scribe
