// What every extension module needs from Python: module-level functions that
// look like Python functions to `inspect`, exception translation, console
// output through sys.stdout, and the module's own names looked up at call time.
#pragma once
#include <pybind11/pybind11.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace glue::bridge {

namespace py = pybind11;

struct Param {
  std::string name;
  std::optional<py::object> default_value;
  Param(const char* n) : name(n) {}  // NOLINT: implicit on purpose, for brace lists
  Param(const char* n, py::object d) : name(n), default_value(std::move(d)) {}
};

using Args = std::vector<py::object>;
// A function body gets its module and the arguments in parameter order, with
// defaults filled in.
using Body = std::function<py::object(py::handle module, const Args& args)>;

// Call once at the start of every module body: registers the translation of
// the core's C++ errors into Python exceptions and the callable type used by def().
void init_module(py::module_& m);

// Binds a module-level function. The object answers inspect.signature with
// the given parameter names and defaults, carries __name__, __qualname__,
// __module__ and __doc__, binds arguments like a Python function (same
// TypeError messages) and pickles by reference to its module attribute.
void def(py::module_& m, const char* name, std::vector<Param> params, Body body, const char* doc = "");

// The same kind of function object as def() makes, returned instead of bound
// on the module: for handlers made anew by each call of a function, such as
// the nested functions of a page builder. `qualname` is its __qualname__
// (the name when empty); the body still receives `module`.
py::object function(py::handle module, const char* name, std::vector<Param> params, Body body,
                    const std::string& qualname = "", const char* doc = "");

// print(text) through the interpreter, so the text goes to sys.stdout. Bytes
// that are not UTF-8 (a file's name may hold them) are shown as \xNN.
void print(const std::string& text);
// The same to sys.stderr, as written (no line end added): what a program the
// module ran said on its error stream.
void print_error(const std::string& text);
// A problem the call goes on after: printed like print(), and, when the call
// runs as an event of the page, also shown there as a non-blocking warning
// (gradio.Warning) that stays until the user closes it, its text escaped so
// that quoted texts show as written. Outside the page it is printed only.
void warn(const std::string& text);
// traceback.print_exception(exc) through the module's bound `traceback` when it
// has one, else the standard module: the traceback goes to sys.stderr.
void print_exception(py::handle module, py::handle exc);

// True for errors of the ordinary class Exception; KeyboardInterrupt and
// SystemExit are not, and must pass through handlers.
bool is_ordinary(const py::error_already_set& e);

// The errno of a Python error that means the file system had no room for a
// write (core::fs::is_no_room), else 0: an OSError, or lxml's serialisation
// error of a file it writes (openpyxl writes each sheet to a temporary file).
// Such an error leaving a function of def() becomes the message of
// core::fs::no_room_message, naming the file by its last component only.
int no_room_errno(const py::error_already_set& e);
// Runs `write`, which makes the file at `path` through Python's libraries
// (and their temporary files): a failure for want of room names `path`.
void writing(const std::string& path, const std::function<void()>& write);

// The Python exception object for the exception being handled in a C++ catch
// block (an error_already_set or one of the core's own errors), with its
// traceback attached; an error raised in native code gets the Python frames
// that led to the native call.
py::object current_exception_object();
// Whether the exception being handled is an ordinary one (see is_ordinary).
bool current_is_ordinary();

std::string str(py::handle obj);  // str(obj)
// str(obj) for a message: a lone surrogate (a file name that is not UTF-8)
// shows as its escape instead of failing the message.
std::string shown(py::handle obj);
std::string format(py::handle obj);  // f"{obj}"
// A str as UTF-8; a lone surrogate raises UnicodeEncodeError (not a cast error).
std::string utf8(py::handle s);
// A pasted text as UTF-8; a lone surrogate in it raises a value error whose
// message, Japanese first, names it and where it stands.
std::string pasted_text(py::handle s);

// The name of an object's type as the interpreter's own error messages give it.
std::string type_name(py::handle obj);

// Refuses what is not a str as the regular-expression functions of a str
// pattern refuse it: a bytes-like object, then anything else (TypeError).
void require_pattern_subject(py::handle value);

// `a, b, ... = value` for n names: the interpreter's TypeError for a value
// that is not iterable and its ValueErrors for too few or too many items.
std::vector<py::object> unpack(py::handle value, size_t n);
std::pair<py::object, py::object> unpack2(py::handle value);

// A path argument (str, bytes or os.PathLike, as open() takes it) as the
// bytes the file system takes (os.fsencode): any name open() accepts, UTF-8
// or not (a name that is not UTF-8 arrives as a str with surrogate escapes).
// The native file functions and the core work on these bytes. A NUL raises
// ValueError, as open() refuses it (the native file functions would cut the
// name short at it). Every binding turns a path argument into bytes here.
std::string path_text(py::handle path);

// The other way: a path of the native side as the str Python's own functions
// give for it (os.fsdecode), for paths handed back to Python.
py::str path_str(const std::string& path);

// Gives back to the system what the process's memory allocator keeps freed
// (after collecting the interpreter's garbage): the server's memory returns
// to about where it was before a large call. Every outermost call of a def()
// function that ran long enough to have used much memory ends with it.
void give_back_memory();

// For the end of the server, before the interpreter finishes: asks every
// call of a def() function under way on another thread to stop (as Ctrl+C
// stops the main thread: KeyboardInterrupt at its next Python step; native
// work in between runs to its end) and waits for them to end, at most
// `seconds`. True when none is left. No native work may touch the
// interpreter once it has begun to finish.
bool end_calls(double seconds);

// A new run folder (core::fs::make_run_folder) under the module's
// tempfile.gettempdir(). A temporary directory whose name cannot be written
// as UTF-8 raises UnicodeEncodeError before anything is made: the workbook
// writer's own temporary files could not be made there.
std::string run_folder(py::handle module);

}  // namespace glue::bridge

namespace glue::bridge {

// The two slots of a module defined by APP_MODULE. module_create hands out the
// module already initialised in this interpreter when there is one (the
// module was removed from sys.modules and is imported again); module_exec runs
// the body once per interpreter and lets its error through unchanged.
PyObject* module_create(PyObject* spec, PyModuleDef* def);
int module_exec(PyObject* module, void (*body)(py::module_&));

}  // namespace glue::bridge

// Defines an extension module like PYBIND11_MODULE (multi-phase
// initialisation, so a module half-way through its body is already in
// sys.modules and an import cycle hands it out), except that an error raised
// by the module body reaches the importer as it is (a ModuleNotFoundError
// stays one) instead of being wrapped in "ImportError: initialization failed".
// Written with the Python C API and pybind11's public API only.
#define APP_MODULE(name, variable)                                                                                   \
  static void app_module_body_##name(::pybind11::module_&);                                                          \
  static int app_module_exec_##name(PyObject* m) { return ::glue::bridge::module_exec(m, &app_module_body_##name); } \
  PyMODINIT_FUNC PyInit_##name() {                                                                                   \
    static PyModuleDef_Slot slots[] = {{Py_mod_create, reinterpret_cast<void*>(&::glue::bridge::module_create)},     \
                                       {Py_mod_exec, reinterpret_cast<void*>(&app_module_exec_##name)},              \
                                       APP_MODULE_MORE_SLOTS{0, nullptr}};                                           \
    static PyModuleDef def = {PyModuleDef_HEAD_INIT, #name, nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr};  \
    return PyModuleDef_Init(&def);                                                                                   \
  }                                                                                                                  \
  void app_module_body_##name(::pybind11::module_& variable)

// Python 3.12 and later ask whether a module may load in several interpreters:
// these keep process-wide state (caches, the registered function type), so
// they load in the main interpreter only.
#ifdef Py_mod_multiple_interpreters
#define APP_MODULE_MORE_SLOTS {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#else
#define APP_MODULE_MORE_SLOTS
#endif
