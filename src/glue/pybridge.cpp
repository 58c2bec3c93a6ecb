#include "glue/pybridge.hpp"

#include <pybind11/eval.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"

namespace glue::bridge {

namespace {

struct Function {
  std::string name;
  std::vector<Param> params;
  Body body;
  py::object module;
};

std::string plural(size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

std::string quoted_list(const std::vector<std::string>& names) {
  // Python: 'a' / 'a' and 'b' / 'a', 'b', and 'c'
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2)
        out += " and ";
      else if (i == names.size() - 1)
        out += ", and ";
      else
        out += ", ";
    }
    out += "'" + names[i] + "'";
  }
  return out;
}

py::object call_function(Function& f, py::args args, py::kwargs kwargs) {
  const size_t n = f.params.size();
  if (args.size() > n) {
    size_t required = 0;
    for (const Param& p : f.params)
      if (!p.default_value) ++required;
    std::string takes =
        required == n ? std::to_string(n) : "from " + std::to_string(required) + " to " + std::to_string(n);
    throw py::type_error(f.name + "() takes " + takes + " positional " + plural(n, "argument", "arguments") + " but " +
                         std::to_string(args.size()) + " " + plural(args.size(), "was", "were") + " given");
  }
  Args values(n);
  std::vector<bool> set(n, false);
  for (size_t i = 0; i < args.size(); ++i) {
    values[i] = py::reinterpret_borrow<py::object>(args[i]);
    set[i] = true;
  }
  for (auto item : kwargs) {
    std::string key = py::cast<std::string>(item.first);
    size_t idx = n;
    for (size_t i = 0; i < n; ++i)
      if (f.params[i].name == key) {
        idx = i;
        break;
      }
    if (idx == n) throw py::type_error(f.name + "() got an unexpected keyword argument '" + key + "'");
    if (set[idx]) throw py::type_error(f.name + "() got multiple values for argument '" + key + "'");
    values[idx] = py::reinterpret_borrow<py::object>(item.second);
    set[idx] = true;
  }
  std::vector<std::string> missing;
  for (size_t i = 0; i < n; ++i) {
    if (set[i]) continue;
    if (f.params[i].default_value)
      values[i] = *f.params[i].default_value;
    else
      missing.push_back(f.params[i].name);
  }
  if (!missing.empty())
    throw py::type_error(f.name + "() missing " + std::to_string(missing.size()) + " required positional " +
                         plural(missing.size(), "argument", "arguments") + ": " + quoted_list(missing));
  return f.body(f.module, values);
}

// OSError(err, strerror, filename) picks the subclass for the errno
// (FileNotFoundError, IsADirectoryError, PermissionError, ...) exactly as the
// interpreter's own file functions raise it.
void set_os_error(int err, const std::string& path) {
  PyObject* filename = PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
  if (!filename) return;
  errno = err;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, filename);
  Py_DECREF(filename);
}

// The UnicodeDecodeError of a file that is not UTF-8 text: a subclass whose
// message is its reason alone (the reason is the whole message the user reads,
// Japanese first), so the codec's English sentence does not come in front of
// it. One class per interpreter, shared by the modules; it pickles as a plain
// UnicodeDecodeError.
py::object not_utf8_type() {
  PyObject* state_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
  if (!state_dict) throw std::runtime_error("the interpreter has no state dictionary");
  py::dict state = py::reinterpret_borrow<py::dict>(state_dict);
  py::str key("core.bridge.NotUTF8Text");
  if (!state.contains(key)) {
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["__name__"] = "builtins";
    py::exec(R"(
class NotUTF8Text(UnicodeDecodeError):
    """A file that is not UTF-8 text; the reason is the whole message."""

    def __str__(self):
        return self.reason

    def __reduce__(self):
        return UnicodeDecodeError, self.args
)",
             scope);
    state[key] = scope["NotUTF8Text"];
  }
  return state[key];
}

void translate(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (const core::fs::DecodeError& e) {
    PyObject* type = PyExc_UnicodeDecodeError;
    py::object file_type;
    if (e.of_file) {
      try {
        file_type = not_utf8_type();
        type = file_type.ptr();
      } catch (py::error_already_set&) {
        // the plain UnicodeDecodeError then; it still carries the message
      }
    }
    try {
      py::object exc =
          py::reinterpret_borrow<py::object>(type)("utf-8", py::bytes(e.data), e.start, e.end, py::str(e.reason));
      PyErr_SetObject(type, exc.ptr());
    } catch (py::error_already_set& err) {
      err.restore();
    }
  } catch (const core::Error& e) {
    if (e.err_no() != 0) {
      set_os_error(e.err_no(), e.filename());
      return;
    }
    PyObject* type = PyExc_RuntimeError;
    switch (e.kind()) {
      case core::ErrKind::Value: type = PyExc_ValueError; break;
      case core::ErrKind::Type: type = PyExc_TypeError; break;
      case core::ErrKind::FileNotFound: type = PyExc_FileNotFoundError; break;
      case core::ErrKind::Attribute: type = PyExc_AttributeError; break;
      case core::ErrKind::Key: type = PyExc_KeyError; break;
      case core::ErrKind::Index: type = PyExc_IndexError; break;
      case core::ErrKind::OS: type = PyExc_OSError; break;
      case core::ErrKind::NotImplemented: type = PyExc_NotImplementedError; break;
      case core::ErrKind::Runtime: type = PyExc_RuntimeError; break;
      case core::ErrKind::Recursion: type = PyExc_RecursionError; break;
      case core::ErrKind::Re: {
        py::object re_error = py::module_::import("re").attr("error");
        PyErr_SetString(re_error.ptr(), e.what());
        return;
      }
    }
    // A message may hold a file's name, which need not be UTF-8.
    PyErr_SetString(type, core::fs::shown(e.what()).c_str());
  }
}

}  // namespace

namespace {

// The modules whose body completed, by name, in this interpreter's state.
py::dict completed_modules() {
  PyObject* state_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
  if (!state_dict) throw std::runtime_error("the interpreter has no state dictionary");
  py::dict state = py::reinterpret_borrow<py::dict>(state_dict);
  py::str key("core.bridge.completed_modules");
  if (!state.contains(key)) state[key] = py::dict();
  return state[key];
}

}  // namespace

PyObject* module_create(PyObject* spec, PyModuleDef*) {
  try {
    py::object name = py::reinterpret_borrow<py::object>(spec).attr("name");
    py::dict done = completed_modules();
    if (done.contains(name)) return py::object(done[name]).release().ptr();
    return PyModule_NewObject(name.ptr());
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
  }
  return nullptr;
}

int module_exec(PyObject* module, void (*body)(py::module_&)) {
  try {
    auto m = py::reinterpret_borrow<py::module_>(module);
    py::object name = m.attr("__spec__").attr("name");
    py::dict done = completed_modules();
    if (done.contains(name)) return 0;  // the module object handed out again
    body(m);
    done[name] = m;
    return 0;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
  }
  return -1;
}

void init_module(py::module_& m) {
  py::register_local_exception_translator(translate);
  // The callable type is registered once per extension module (module-local,
  // so the seven modules do not clash) and kept off the module's namespace.
  static py::object* type_keep = nullptr;
  if (!type_keep) {
    py::class_<Function, std::shared_ptr<Function>> cls(m, "_function", py::module_local(), py::dynamic_attr());
    cls.def("__call__", &call_function);
    cls.def("__reduce__", [](py::object self) { return self.attr("__name__"); });
    cls.def("__repr__",
            [](py::object self) { return "<function " + py::cast<std::string>(self.attr("__qualname__")) + ">"; });
    type_keep = new py::object(cls);
    py::delattr(m, "_function");
  }
}

py::object function(py::handle module, const char* name, std::vector<Param> params, Body body,
                    const std::string& qualname, const char* doc) {
  auto f = std::make_shared<Function>();
  f->name = name;
  f->params = params;
  f->body = std::move(body);
  f->module = py::reinterpret_borrow<py::object>(module);
  py::object obj = py::cast(f);

  py::module_ inspect = py::module_::import("inspect");
  py::object Parameter = inspect.attr("Parameter");
  py::object kind = Parameter.attr("POSITIONAL_OR_KEYWORD");
  py::list plist;
  for (const Param& p : params) {
    if (p.default_value)
      plist.append(Parameter(p.name, kind, py::arg("default") = *p.default_value));
    else
      plist.append(Parameter(p.name, kind));
  }
  obj.attr("__signature__") = inspect.attr("Signature")(plist);
  obj.attr("__name__") = name;
  obj.attr("__qualname__") = qualname.empty() ? std::string(name) : qualname;
  obj.attr("__module__") = module.attr("__name__");
  obj.attr("__doc__") = doc && *doc ? py::object(py::str(doc)) : py::object(py::none());
  return obj;
}

void def(py::module_& m, const char* name, std::vector<Param> params, Body body, const char* doc) {
  m.attr(name) = function(m, name, std::move(params), std::move(body), "", doc);
}

void print(const std::string& text) { py::print(core::fs::shown(text)); }

void print_error(const std::string& text) {
  py::print(core::fs::shown(text), py::arg("end") = "", py::arg("file") = py::module_::import("sys").attr("stderr"),
            py::arg("flush") = true);
}

// The notes of a road's account stay on the page until the user closes them.
void warn(const std::string& message) {
  const std::string text = core::fs::shown(message);
  print(text);
  // Gradio keeps the page event being handled in context variables; a call
  // from a script has none, and gradio.Warning would only raise a Python warning.
  py::object context;
  try {
    context = py::module_::import("gradio.context").attr("LocalContext");
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    return;
  }
  if (context.attr("blocks").attr("get")(py::none()).is_none() ||
      context.attr("event_id").attr("get")(py::none()).is_none())
    return;
  // The page shows a warning as markup: quoted cue texts are escaped so they
  // read as written ("<i>" stays).
  const std::string shown_text = core::text::html_escape(text);
  py::module_::import("gradio").attr("Warning")(shown_text, py::arg("duration") = py::none());
}

void print_exception(py::handle module, py::handle exc) {
  py::object tb;
  if (py::hasattr(module, "traceback"))
    tb = module.attr("traceback");
  else
    tb = py::module_::import("traceback");
  tb.attr("print_exception")(exc);
}

bool is_ordinary(const py::error_already_set& e) { return e.matches(PyExc_Exception); }

py::object current_exception_object() {
  std::exception_ptr p = std::current_exception();
  try {
    std::rethrow_exception(p);
  } catch (py::error_already_set& e) {
    py::object exc = e.value();
    // The traceback travels beside the exception until it is attached.
    if (e.trace() && exc.attr("__traceback__").is_none()) PyException_SetTraceback(exc.ptr(), e.trace().ptr());
    return exc;
  } catch (const core::Error&) {
    translate(p);
  } catch (const py::builtin_exception& e) {
    e.set_error();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  // An error raised here in native code has passed through no Python frame:
  // it gets the Python frames that led to this call as its traceback, so that
  // printing it shows where it came from, like any other error.
  PyFrameObject* frame = PyEval_GetFrame();
  Py_XINCREF(frame);
  while (frame) {
    PyTraceBack_Here(frame);  // innermost first: each call puts its frame in front
    PyFrameObject* back = PyFrame_GetBack(frame);
    Py_DECREF(frame);
    frame = back;
  }
  py::error_already_set err;
  py::object exc = err.value();
  if (err.trace() && exc.attr("__traceback__").is_none()) PyException_SetTraceback(exc.ptr(), err.trace().ptr());
  return exc;
}

bool current_is_ordinary() {
  std::exception_ptr p = std::current_exception();
  try {
    std::rethrow_exception(p);
  } catch (py::error_already_set& e) {
    return is_ordinary(e);
  } catch (...) {
    return true;
  }
}

std::string str(py::handle obj) { return utf8(py::str(obj)); }

std::string shown(py::handle obj) {
  return py::cast<std::string>(py::str(obj).attr("encode")("utf-8", "backslashreplace"));
}

std::string format(py::handle obj) {
  PyObject* s = PyObject_Format(obj.ptr(), nullptr);
  if (!s) throw py::error_already_set();
  return utf8(py::reinterpret_steal<py::object>(s));
}

std::string utf8(py::handle s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
  if (!p) throw py::error_already_set();
  return std::string(p, static_cast<size_t>(n));
}

std::string pasted_text(py::handle s) {
  Py_ssize_t n = 0;
  if (const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n)) return std::string(p, static_cast<size_t>(n));
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
  PyErr_Clear();
  const Py_ssize_t length = PyUnicode_GetLength(s.ptr());
  Py_ssize_t at = 0;
  while (at < length) {
    const Py_UCS4 c = PyUnicode_ReadChar(s.ptr(), at);
    if (c >= 0xD800 && c <= 0xDFFF) break;
    ++at;
  }
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u%04x",
                at < length ? static_cast<unsigned>(PyUnicode_ReadChar(s.ptr(), at)) : 0u);
  const std::string position = std::to_string(at + 1);
  throw core::value_error(
      "貼り付けたテキストの" + position + "文字目に、文字でないもの（" + escape +
      "、対になっていないサロゲート）があります。その文字を消してから、もう一度貼り付けてください。 (The "
      "pasted text holds " +
      escape + ", a lone surrogate, which is no character, at character " + position + ": remove it and paste again.)");
}

std::string type_name(py::handle obj) { return Py_TYPE(obj.ptr())->tp_name; }

void require_pattern_subject(py::handle value) {
  if (PyUnicode_Check(value.ptr())) return;
  if (PyObject_CheckBuffer(value.ptr())) throw py::type_error("cannot use a string pattern on a bytes-like object");
  throw py::type_error("expected string or bytes-like object, got '" + type_name(value) + "'");
}

std::vector<py::object> unpack(py::handle value, size_t n) {
  PyObject* it = PyObject_GetIter(value.ptr());
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      throw py::type_error("cannot unpack non-iterable " + type_name(value) + " object");
    }
    throw py::error_already_set();
  }
  py::object iter = py::reinterpret_steal<py::object>(it);
  std::vector<py::object> items;
  items.reserve(n);
  while (items.size() < n) {
    PyObject* x = PyIter_Next(iter.ptr());
    if (!x) {
      if (PyErr_Occurred()) throw py::error_already_set();
      throw py::value_error("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                            std::to_string(items.size()) + ")");
    }
    items.push_back(py::reinterpret_steal<py::object>(x));
  }
  PyObject* extra = PyIter_Next(iter.ptr());
  if (extra) {
    Py_DECREF(extra);
    throw py::value_error("too many values to unpack (expected " + std::to_string(n) + ")");
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  return items;
}

std::pair<py::object, py::object> unpack2(py::handle value) {
  std::vector<py::object> items = unpack(value, 2);
  return {std::move(items[0]), std::move(items[1])};
}

std::string path_text(py::handle path) {
  std::string name = py::cast<std::string>(py::bytes(py::module_::import("os").attr("fsencode")(path)));
  if (name.find('\0') != std::string::npos) throw core::value_error("embedded null byte");
  return name;
}

py::str path_str(const std::string& path) {
  PyObject* s = PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

std::string run_folder(py::handle module) {
  return core::fs::make_run_folder(utf8(module.attr("tempfile").attr("gettempdir")()));
}

}  // namespace glue::bridge
