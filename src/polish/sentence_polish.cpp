// Module body of polish.sentence_polish: the English pipeline loaded once at
// import, the word lists, the polishing pass and its text-file and SRT drivers.
// The pipeline is reached through Python; the text work is in polish_core.
#include <string>
#include <vector>

#include "core/dictsub.hpp"
#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/pybridge.hpp"
#include "core/text.hpp"
#include "polish/polish_core.hpp"

namespace py = pybind11;
using core::bridge::Args;
using core::bridge::def;

namespace {

namespace tx = core::text;

const char* const kReplacements = "replacements.csv";
const char* const kDotManager = "dot_manager.csv";

std::string type_name(py::handle v) { return py::str(py::type::handle_of(v).attr("__name__")); }

// A path argument as open() takes it: str, bytes or os.PathLike. A NUL would
// cut the path short, so it is refused as open() refuses it.
std::string path_arg(py::handle v) {
  // os.fsdecode turns str, bytes and os.PathLike into str as open() accepts them; any other type
  // raises TypeError there, inside the caller's guard.
  std::string path = core::bridge::utf8(py::module_::import("os").attr("fsdecode")(v));
  if (path.find('\0') != std::string::npos) throw core::value_error("embedded null byte");
  return path;
}

// A str subclass passes; anything else raises TypeError, for example "polished text must be str,
// not NoneType".
std::string str_value(py::handle v, const char* what) {
  if (!py::isinstance<py::str>(v)) throw core::type_error(std::string(what) + " must be str, not " + type_name(v));
  return core::bridge::utf8(v);
}

// A label attribute of a token; anything but a str never equals a label.
std::string label_attr(py::handle tok, const char* name) {
  py::object v = tok.attr(name);
  return py::isinstance<py::str>(v) ? core::bridge::utf8(v) : std::string();
}

// str() of the exception being handled.
std::string current_error_text() { return core::bridge::str(core::bridge::current_exception_object()); }

std::string run_folder(py::handle m) {
  return core::fs::make_run_folder(core::bridge::utf8(m.attr("tempfile").attr("gettempdir")()));
}

py::object process_text(py::handle m, const Args& a) {
  const py::object& text = a[0];
  try {
    // nlp is looked up on every call; when the model failed to load it is None, and calling it
    // fails inside the guard below.
    py::object doc = m.attr("nlp")(text);
    std::vector<std::string> pieces;
    // This starts true so the opening token is capitalized; after that it holds whether the token
    // before was ".", "!" or "?".
    bool capitalize_next = true;
    for (py::handle tok : doc) {
      std::string t = str_value(tok.attr("text"), "token text");
      // The lambdas capture tok, so ent_type_ and dep_ are read from Python only when a rule in
      // token_piece needs them.
      pieces.push_back(polish::token_piece(
          t, capitalize_next, [&] { return label_attr(tok, "ent_type_"); }, [&] { return label_attr(tok, "dep_"); }));
      capitalize_next = polish::ends_sentence(t);
    }
    return py::str(polish::join_and_repair(pieces));
  } catch (...) {
    // Exceptions that current_is_ordinary rejects pass through; the rest are printed with the
    // first 50 characters of the text, and a str input comes back unchanged.
    if (!core::bridge::current_is_ordinary()) throw;
    std::string error = current_error_text();
    // Built with Python's own operations: a text that is not a str fails here,
    // and that error reaches the caller.
    py::object head = text[py::slice(0, 50, 1)];
    py::object line = py::str("Error processing text: ") + head + py::str(" - " + error);
    core::bridge::print(core::bridge::utf8(line));
    return text;
  }
}

py::object process_text_file(py::handle m, const Args& a) {
  const py::object& input_file = a[0];
  const py::object& output_name = a[1];
  try {
    // This is Python's == against True: True, 1 and 1.0 select the replacements, while "yes" or 2
    // do not; a raising __eq__ gives -1 and goes to the guard.
    int selected = PyObject_RichCompareBool(a[2].ptr(), Py_True, Py_EQ);
    if (selected < 0) throw py::error_already_set();

    std::shared_ptr<const core::dict::Dictionary> replacements;
    if (selected) replacements = core::dict::load(kReplacements, core::dict::Boundary::Both, 1);

    // A byte-order mark at the start of the file is not text.
    std::string text(tx::drop_bom(core::fs::read_text(path_arg(input_file))));
    // The module's process_text catches its own ordinary errors and returns its input, so a
    // pipeline failure still writes both files with the unpolished text.
    std::string processed = str_value(m.attr("process_text")(py::str(text)), "polished text");
    if (selected) processed = replacements->apply(processed);

    std::string folder = run_folder(m);
    std::string output_file = core::path::join(folder, path_arg(output_name));
    std::string output_file_r = polish::r_path_for(output_file);

    // Only the R text goes through dot_manager.csv and gets one sentence per line; the NR text is
    // the polished text after replacements.
    auto dots = core::dict::load(kDotManager, core::dict::Boundary::FrontOnly, 1);
    std::string r_text = polish::sentence_lines(dots->apply(processed));

    // Nothing is written until both texts are built, so a dictionary failure leaves no file; if
    // the R write fails, the NR file stays and (None, None) is returned.
    core::fs::write_file_atomic(output_file, processed);
    core::fs::write_file_atomic(output_file_r, r_text);
    return py::make_tuple(output_file, output_file_r);
  } catch (...) {
    if (!core::bridge::current_is_ordinary()) throw;
    std::string error = current_error_text();
    core::bridge::print("Error processing SRT file " + core::bridge::str(input_file) + ": " + error);
    return py::make_tuple(py::none(), py::none());
  }
}

py::object process_srt_file(py::handle m, const Args& a) {
  const py::object& queue = a[0];
  const py::object& file_path = a[1];
  const py::object& output_name = a[2];
  try {
    // The dictionary is loaded once for the whole file; a failure here or in reading is printed
    // and returns None before any line is polished.
    auto replacements = core::dict::load(kReplacements, core::dict::Boundary::Both, 1);
    std::string content(tx::drop_bom(core::fs::read_text(path_arg(file_path))));
    std::vector<std::string> lines = tx::readlines(content);
    const size_t total = lines.size();
    py::object polish_text = m.attr("process_text");

    std::string out;
    out.reserve(content.size() + content.size() / 8);
    for (size_t i = 0; i < total; ++i) {
      const std::string& line = lines[i];
      if (polish::classify_srt_line(line) != polish::LineKind::Text) {
        out += line;
        continue;
      }
      // This is set right after the polished line is appended, so a failure in queue.put does not
      // append the original line as well.
      bool added = false;
      try {
        std::string stripped(tx::strip(line));
        std::string processed = str_value(polish_text(py::str(stripped)), "polished text");
        processed = replacements->apply(processed);
        out += processed;
        out += '\n';
        added = true;
        // Progress is posted from inside the line's guard, so a queue error is printed as that
        // line's error and the walk goes on.
        if (i % 5 == 0) queue.attr("put")(py::make_tuple("progress", polish::progress_fraction(i, total)));
      } catch (...) {
        if (!core::bridge::current_is_ordinary()) throw;
        std::string error = current_error_text();
        core::bridge::print("Error processing line " + std::to_string(i) + ": " + std::string(tx::strip(line)) +
                            " - " + error);
        if (!added) out += line;
      }
    }

    // The output name goes through path_arg too, so a bytes or PathLike name works, and a NUL in
    // it ends in the outer guard.
    std::string output_file = core::path::join(run_folder(m), path_arg(output_name));
    core::fs::write_file_atomic(output_file, out);
    return py::str(output_file);
  } catch (...) {
    if (!core::bridge::current_is_ordinary()) throw;
    std::string error = current_error_text();
    core::bridge::print("Error processing SRT file " + core::bridge::str(file_path) + ": " + error);
    return py::none();
  }
}

}  // namespace

APP_MODULE(sentence_polish, m) {
  core::bridge::init_module(m);
  m.attr("spacy") = py::module_::import("spacy");
  m.attr("re") = py::module_::import("re");
  m.attr("os") = py::module_::import("os");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  m.attr("csv") = py::module_::import("csv");

  try {
    // An ordinary load failure is printed and nlp becomes None, so the module still imports; other
    // failures abort the import.
    m.attr("nlp") = m.attr("spacy").attr("load")("en_core_web_trf");
  } catch (py::error_already_set& e) {
    if (!core::bridge::is_ordinary(e)) throw;
    core::bridge::print("Error loading SpaCy model: " + core::bridge::str(e.value()));
    m.attr("nlp") = py::none();
  }

  // These are Python copies for callers; polishing reads polish_core's arrays, so editing these
  // attributes changes no output.
  py::set proper_nouns;
  for (const char* w : polish::kProperNouns) proper_nouns.add(py::str(w));
  m.attr("proper_nouns") = proper_nouns;
  py::list prefixes;
  for (const char* p : polish::kPrefixes) prefixes.append(py::str(p));
  m.attr("prefixes") = prefixes;
  py::list contractions;
  for (const polish::Rule& r : polish::kContractionPatterns) contractions.append(py::make_tuple(r.pattern, r.replacement));
  m.attr("contraction_patterns") = contractions;

  def(m, "process_text", {"text"}, process_text,
      "Re-cases and re-spaces an English text; on an error prints it and returns the text unchanged.");
  def(m, "process_srt_file", {"queue", "file_path", "output_name"}, process_srt_file,
      "Polishes every text line of an SRT file, posting (\"progress\", fraction) on queue; returns the written path.");
  def(m, "process_text_file", {"input_file", "output_name", {"replace_word", py::bool_(true)}}, process_text_file,
      "Polishes a text file and writes its NR and R texts; returns both paths, or (None, None) on an error.");
}
