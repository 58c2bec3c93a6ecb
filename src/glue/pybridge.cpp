#include "glue/pybridge.hpp"

#include <pybind11/eval.h>

#include <malloc.h>
#include <pythread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

py::object no_room_type();
void set_no_room_error(int err, const std::string& path);

// A write of Python's own (a library saving a file) that found no room
// raises OSError with the interpreter's words and the file's whole path; it
// leaves the function as the no-room error of the native writes, naming the
// file only (a temporary's name is no name for the user: then none).
void raise_no_room_of_python(const py::error_already_set& e) {
  const int err = no_room_errno(e);
  if (err == 0 || e.matches(no_room_type())) return;
  py::object filename = e.value().attr("filename");
  std::string path;
  if (PyUnicode_Check(filename.ptr()) || PyBytes_Check(filename.ptr())) path = path_text(filename);
  if (core::fs::is_temp_file_name(core::path::basename(path))) path.clear();
  set_no_room_error(err, path);
  throw py::error_already_set();
}

// The interpreter's dictionary of the calls of def() functions under way:
// thread ident -> how many are nested on that thread, the modules' calls of
// each other included. Borrowed; created on first use.
PyObject* calls_under_way() {
  PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
  if (!state) throw std::runtime_error("the interpreter has no state dictionary");
  static const char* const key = "core.bridge.calls_under_way";
  PyObject* calls = PyDict_GetItemString(state, key);
  if (calls) return calls;
  py::dict made;
  if (PyDict_SetItemString(state, key, made.ptr()) != 0) throw py::error_already_set();
  return made.ptr();
}

// Whether end_calls was called: the server is ending.
bool ending() {
  PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
  return state && PyDict_GetItemString(state, "core.bridge.ending") != nullptr;
}

// A call of a def() function, counted in calls_under_way while it runs. The
// outermost call of a thread (a page event's handler, a script's call)
// gives the memory it freed back to the system when it took long enough to
// have used much of it.
class CountedCall {
 public:
  CountedCall() : calls_(calls_under_way()), key_(PyLong_FromUnsignedLong(PyThread_get_thread_ident())) {
    if (!key_) throw py::error_already_set();
    PyObject* depth = PyDict_GetItem(calls_, key_);
    outermost_ = depth == nullptr;
    py::int_ next(outermost_ ? 1 : PyLong_AsLong(depth) + 1);
    if (PyDict_SetItem(calls_, key_, next.ptr()) != 0) {
      Py_DECREF(key_);
      throw py::error_already_set();
    }
    started_ = std::chrono::steady_clock::now();
  }
  CountedCall(const CountedCall&) = delete;
  CountedCall& operator=(const CountedCall&) = delete;
  ~CountedCall() {
    // An exception may be on its way out: the interpreter's error indicator
    // is kept as it is.
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    if (outermost_) {
      // Still counted while the memory is given back (which lets other
      // threads run): the interpreter must not finish meanwhile. Not once
      // the server is ending.
      if (std::chrono::steady_clock::now() - started_ >= kLongCall && !ending()) give_back_memory();
      PyDict_DelItem(calls_, key_);
      // A stop asked for (end_calls) after this call's last Python step
      // would raise in whatever the thread runs next: it is dropped.
      PyThreadState_SetAsyncExc(PyThread_get_thread_ident(), nullptr);
    } else if (PyObject* depth = PyDict_GetItem(calls_, key_)) {
      PyObject* less = PyLong_FromLong(PyLong_AsLong(depth) - 1);
      if (less) PyDict_SetItem(calls_, key_, less);
      Py_XDECREF(less);
    }
    PyErr_Clear();
    PyErr_Restore(type, value, trace);
    Py_DECREF(key_);
  }

 private:
  // Allocating and filling a few hundred megabytes takes longer than this.
  static constexpr std::chrono::milliseconds kLongCall{100};
  PyObject* calls_;
  PyObject* key_;
  bool outermost_ = false;
  std::chrono::steady_clock::time_point started_;
};

py::object run_body(Function& f, const Args& values) {
  CountedCall counted;
  try {
    return f.body(f.module, values);
  } catch (py::error_already_set& e) {
    raise_no_room_of_python(e);
    throw;
  }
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
  return run_body(f, values);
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

// A class of the application's own, made once per interpreter from `source`
// (which defines `name`) and shared by the modules through the interpreter's
// state dictionary.
py::object interpreter_class(const char* name, const char* source) {
  PyObject* state_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
  if (!state_dict) throw std::runtime_error("the interpreter has no state dictionary");
  py::dict state = py::reinterpret_borrow<py::dict>(state_dict);
  py::str key(std::string("core.bridge.") + name);
  if (!state.contains(key)) {
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["__name__"] = "builtins";
    py::exec(source, scope);
    state[key] = scope[name];
  }
  return state[key];
}

// The UnicodeDecodeError of a file that is not UTF-8 text: a subclass whose
// message is its reason alone (the reason is the whole message the user reads,
// Japanese first), so the codec's English sentence does not come in front of
// it. It pickles as a plain UnicodeDecodeError.
py::object not_utf8_type() {
  return interpreter_class("NotUTF8Text", R"(
class NotUTF8Text(UnicodeDecodeError):
    """A file that is not UTF-8 text; the reason is the whole message."""

    def __str__(self):
        return self.reason

    def __reduce__(self):
        return UnicodeDecodeError, self.args
)");
}

// The OSError of a write that found no room (core::fs::is_no_room): its
// message (strerror) is the whole text the user reads, Japanese first, and its
// filename the file's last component only. It pickles as a plain OSError.
py::object no_room_type() {
  return interpreter_class("NoRoomToWrite", R"(
class NoRoomToWrite(OSError):
    """A write that found no room on the disk; the message names the file only."""

    def __str__(self):
        return self.strerror

    def __reduce__(self):
        return OSError, self.args
)");
}

// Raises (sets) the no-room error for `path` (empty: no file named).
void set_no_room_error(int err, const std::string& path) {
  try {
    py::object type = no_room_type();
    const std::string name = core::path::basename(path);
    py::object exc = name.empty() ? type(err, core::fs::no_room_message(err, ""))
                                  : type(err, core::fs::no_room_message(err, path), path_str(name));
    PyErr_SetObject(type.ptr(), exc.ptr());
  } catch (py::error_already_set& e) {
    e.restore();
  }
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
    if (core::fs::is_no_room(e.err_no())) {
      set_no_room_error(e.err_no(), e.filename());
      return;
    }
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

int no_room_errno(const py::error_already_set& e) {
  const py::handle type = e.type();
  if (str(type.attr("__name__")) == "SerialisationError" && str(type.attr("__module__")) == "lxml.etree") {
    // libxml2 names the failed write's errno: IO_ENOSPC, IO_EFBIG.
    const std::string what = str(e.value());
    if (what == "IO_ENOSPC") return ENOSPC;
    if (what == "IO_EFBIG") return EFBIG;
    return 0;
  }
  if (!e.matches(PyExc_OSError)) return 0;
  py::object err_no = e.value().attr("errno");
  if (!PyLong_Check(err_no.ptr())) return 0;
  const int err = py::cast<int>(err_no);
  return core::fs::is_no_room(err) ? err : 0;
}

void writing(const std::string& path, const std::function<void()>& write) {
  try {
    write();
  } catch (py::error_already_set& e) {
    if (int err = no_room_errno(e)) throw core::errno_error(err, path);
    throw;
  }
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

void give_back_memory() {
  // Garbage in reference cycles (a document's element tree) is freed first;
  // the collection keeps the error indicator as it finds it.
  PyGC_Collect();
  Py_BEGIN_ALLOW_THREADS;
  ::malloc_trim(0);
  Py_END_ALLOW_THREADS;
}

bool end_calls(double seconds) {
  const unsigned long self = PyThread_get_thread_ident();
  PyObject* calls = calls_under_way();
  PyObject* state = PyInterpreterState_GetDict(PyInterpreterState_Get());
  if (!state || PyDict_SetItemString(state, "core.bridge.ending", Py_True) != 0) throw py::error_already_set();
  auto others = [&] {
    std::vector<unsigned long> threads;
    PyObject *key, *value;
    Py_ssize_t at = 0;
    while (PyDict_Next(calls, &at, &key, &value))
      if (PyLong_AsUnsignedLong(key) != self) threads.push_back(PyLong_AsUnsignedLong(key));
    return threads;
  };
  for (unsigned long thread : others()) PyThreadState_SetAsyncExc(thread, PyExc_KeyboardInterrupt);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!others().empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Py_BEGIN_ALLOW_THREADS;
    ::usleep(20000);
    Py_END_ALLOW_THREADS;
  }
  return true;
}

std::string run_folder(py::handle module) {
  return core::fs::make_run_folder(utf8(module.attr("tempfile").attr("gettempdir")()));
}

}  // namespace glue::bridge
