// The functions of sentence_polish: the pipeline's tokens in, the failure
// guards and messages, the dictionaries, the run folder and the queue. The
// text work is in polish_core; long native steps run without the interpreter.
#include <optional>
#include <string>
#include <vector>

#include "core/dictsub.hpp"
#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "polish/polish.hpp"
#include "polish/polish_core.hpp"

namespace polish {

namespace {

namespace tx = core::text;

const char* const kReplacements = "replacements.csv";
const char* const kDotManager = "dot_manager.csv";
// Texts from this size on are repaired without holding the interpreter's lock.
constexpr size_t kLongText = 64 * 1024;

using glue::bridge::path_text;
using glue::bridge::run_folder;
using glue::bridge::type_name;

std::string str_value(py::handle v, const char* what) {
  if (!py::isinstance<py::str>(v)) throw core::type_error(std::string(what) + " must be str, not " + type_name(v));
  return glue::bridge::utf8(v);
}

// A label attribute of a token; anything but a str never equals a label.
std::string label_attr(py::handle tok, const char* name) {
  py::object v = tok.attr(name);
  return py::isinstance<py::str>(v) ? glue::bridge::utf8(v) : std::string();
}

// str() of the exception being handled.
std::string current_error_text() { return glue::bridge::shown(glue::bridge::current_exception_object()); }

// The text of a file with a byte-order mark at its start dropped (it is not text).
std::string read_input(const std::string& path) {
  py::gil_scoped_release unlocked;
  std::string text = core::fs::read_text(path);
  text.erase(0, text.size() - tx::drop_bom(text).size());
  return text;
}

}  // namespace

py::object process_text(py::handle m, const Args& a) {
  const py::object& text = a[0];
  try {
    py::object doc = m.attr("nlp")(text);
    std::vector<std::string> pieces;
    bool capitalize_next = true;
    for (py::handle tok : doc) {
      std::string t = str_value(tok.attr("text"), "token text");
      pieces.push_back(token_piece(
          t, capitalize_next, [&] { return label_attr(tok, "ent_type_"); }, [&] { return label_attr(tok, "dep_"); }));
      capitalize_next = ends_sentence(t);
    }
    size_t size = 0;
    for (const std::string& piece : pieces) size += piece.size();
    std::string polished;
    {
      // The SRT driver polishes line by line: handing the lock over for every
      // short line would cost more than it frees.
      std::optional<py::gil_scoped_release> unlocked;
      if (size >= kLongText) unlocked.emplace();
      polished = join_and_repair(pieces);
    }
    return py::str(polished);
  } catch (...) {
    if (!glue::bridge::current_is_ordinary()) throw;
    std::string error = current_error_text();
    // Built with Python's own operations: a text that is not a str fails here,
    // and that error reaches the caller.
    py::object head = text[py::slice(0, 50, 1)];
    py::object line = py::str("Error processing text: ") + head + py::str(" - " + error);
    glue::bridge::print(glue::bridge::utf8(line));
    return text;
  }
}

py::object process_text_file(py::handle m, const Args& a) {
  const py::object& input_file = a[0];
  const py::object& output_name = a[1];
  try {
    int selected = PyObject_RichCompareBool(a[2].ptr(), Py_True, Py_EQ);
    if (selected < 0) throw py::error_already_set();

    std::shared_ptr<const core::dict::Dictionary> replacements;
    if (selected) replacements = core::dict::load(kReplacements, core::dict::Boundary::Both, 1);

    std::string text = read_input(path_text(input_file));
    std::string processed = str_value(m.attr("process_text")(py::str(text)), "polished text");
    if (selected) {
      py::gil_scoped_release unlocked;
      processed = replacements->apply(processed);
    }

    std::string output_file = core::path::join(run_folder(m), path_text(output_name));
    std::string output_file_r = r_path_for(output_file);
    {
      py::gil_scoped_release unlocked;
      auto dots = core::dict::load(kDotManager, core::dict::Boundary::FrontOnly, 1);
      std::string r_text = sentence_lines(dots->apply(processed));
      core::fs::write_file_atomic(output_file, processed);
      core::fs::write_file_atomic(output_file_r, r_text);
    }
    return py::make_tuple(glue::bridge::path_str(output_file), glue::bridge::path_str(output_file_r));
  } catch (...) {
    if (!glue::bridge::current_is_ordinary()) throw;
    std::string error = current_error_text();
    glue::bridge::print("Error processing SRT file " + glue::bridge::shown(input_file) + ": " + error);
    return py::make_tuple(py::none(), py::none());
  }
}

py::object process_srt_file(py::handle m, const Args& a) {
  const py::object& queue = a[0];
  const py::object& file_path = a[1];
  const py::object& output_name = a[2];
  try {
    auto replacements = core::dict::load(kReplacements, core::dict::Boundary::Both, 1);
    std::vector<std::string> lines = tx::readlines(read_input(path_text(file_path)));
    py::object polish_text = m.attr("process_text");

    // A failure inside one line's guard costs that line only: it is printed
    // and the walk goes on.
    auto report = [&](size_t i) {
      if (!glue::bridge::current_is_ordinary()) throw;
      std::string error = current_error_text();
      glue::bridge::print("Error processing line " + std::to_string(i) + ": " + std::string(tx::strip(lines[i])) +
                          " - " + error);
    };
    std::string out = polish_srt_lines(
        lines,
        [&](size_t i, std::string_view stripped) -> std::optional<std::string> {
          try {
            std::string processed = str_value(polish_text(py::str(stripped.data(), stripped.size())), "polished text");
            return replacements->apply(processed);
          } catch (...) {
            report(i);
            return std::nullopt;
          }
        },
        [&](size_t i, double fraction) {
          try {
            queue.attr("put")(py::make_tuple("progress", fraction));
          } catch (...) {
            report(i);
          }
        });

    std::string output_file = core::path::join(run_folder(m), path_text(output_name));
    {
      py::gil_scoped_release unlocked;
      core::fs::write_file_atomic(output_file, out);
    }
    return glue::bridge::path_str(output_file);
  } catch (...) {
    if (!glue::bridge::current_is_ordinary()) throw;
    std::string error = current_error_text();
    glue::bridge::print("Error processing SRT file " + glue::bridge::shown(file_path) + ": " + error);
    return py::none();
  }
}

}  // namespace polish
