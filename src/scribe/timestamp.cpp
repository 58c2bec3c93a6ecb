// format_timestamp: seconds to the SRT timestamp text, with the interpreter's
// own floor-division arithmetic (negative times and 100+ hours included).
#include <cmath>

#include "core/pynum.hpp"
#include "scribe/scribe.hpp"

namespace scribe {

namespace {

// Python's int(x) of a float, as text.
std::string int_text(double x) {
  if (std::fabs(x) < 9.0e18) return std::to_string(static_cast<long long>(x));
  // NaN and infinity raise here exactly as int() does.
  return py::cast<std::string>(py::str(py::int_(py::float_(x))));
}

std::string pad(std::string digits, size_t width) { return core::num::zero_pad(std::move(digits), width); }

std::string from_float(double seconds) {
  auto [hrs, rest] = core::num::divmod(seconds, 3600.0);
  auto [mins, secs] = core::num::divmod(rest, 60.0);
  double frac_ms = core::num::mod(secs, 1.0) * 1000.0;
  std::string millis = int_text(frac_ms);  // truncated toward zero, never rounded
  return pad(int_text(hrs), 2) + ":" + pad(int_text(mins), 2) + ":" + pad(int_text(secs), 2) + "," + pad(millis, 3);
}

std::string from_int(long long seconds) {
  auto floor_divmod = [](long long a, long long b) {
    long long q = a / b, r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) {
      r += b;
      q -= 1;
    }
    return std::pair<long long, long long>(q, r);
  };
  auto [hrs, rest] = floor_divmod(seconds, 3600);
  auto [mins, secs] = floor_divmod(rest, 60);
  return core::num::format_int(hrs, 2) + ":" + core::num::format_int(mins, 2) + ":" + core::num::format_int(secs, 2) +
         ",000";
}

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
  if (PyFloat_Check(seconds.ptr())) return py::str(from_float(PyFloat_AsDouble(seconds.ptr())));
  if (PyLong_Check(seconds.ptr())) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(seconds.ptr(), &overflow);
    if (!overflow && !(v == -1 && PyErr_Occurred())) return py::str(from_int(v));
    PyErr_Clear();
  }
  return generic(seconds);
}

}  // namespace scribe
