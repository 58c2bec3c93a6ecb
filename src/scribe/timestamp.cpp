// format_timestamp: seconds to the SRT timestamp text, with the interpreter's
// own floor-division arithmetic (negative times and 100+ hours included). A
// float or an int that fits is done natively; other numbers go through the
// interpreter's own operators.
#include "scribe/scribe.hpp"
#include "scribe/transcript_core.hpp"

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
