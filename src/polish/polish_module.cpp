// Module body of polish.sentence_polish: the English pipeline loaded once at
// import, the word lists, then three functions.
#include "polish/polish.hpp"
#include "polish/polish_core.hpp"

namespace py = pybind11;
using glue::bridge::def;

APP_MODULE(sentence_polish, m) {
  glue::bridge::init_module(m);
  m.attr("spacy") = py::module_::import("spacy");
  m.attr("re") = py::module_::import("re");
  m.attr("os") = py::module_::import("os");
  m.attr("tempfile") = py::module_::import("tempfile");
  m.attr("datetime") = py::module_::import("datetime").attr("datetime");
  m.attr("csv") = py::module_::import("csv");

  // An ordinary load failure is printed and nlp becomes None, so the module still imports;
  // failures that is_ordinary rejects propagate and abort the import.
  try {
    m.attr("nlp") = m.attr("spacy").attr("load")("en_core_web_trf");
  } catch (py::error_already_set& e) {
    if (!glue::bridge::is_ordinary(e)) throw;
    glue::bridge::print("Error loading SpaCy model: " + glue::bridge::str(e.value()));
    m.attr("nlp") = py::none();
  }

  // These are Python copies of polish_core's lists for callers; the polishing code reads the C++
  // arrays, so editing these attributes changes no output.
  py::set proper_nouns;
  for (const char* w : polish::kProperNouns) proper_nouns.add(py::str(w));
  m.attr("proper_nouns") = proper_nouns;
  py::list prefixes;
  for (const char* p : polish::kPrefixes) prefixes.append(py::str(p));
  m.attr("prefixes") = prefixes;
  py::list contractions;
  for (const polish::Rule& r : polish::kContractionPatterns)
    contractions.append(py::make_tuple(r.pattern, r.replacement));
  m.attr("contraction_patterns") = contractions;

  def(m, "process_text", {"text"}, polish::process_text,
      "Re-cases and re-spaces an English text; on an error prints it and returns the text unchanged.");
  def(m, "process_srt_file", {"queue", "file_path", "output_name"}, polish::process_srt_file,
      "Polishes every text line of an SRT file, posting (\"progress\", fraction) on queue; returns the written path.");
  // replace_word defaults to True; process_text_file compares it with == True, so only values
  // equal to True load the replacement dictionary.
  def(m, "process_text_file", {"input_file", "output_name", {"replace_word", py::bool_(true)}},
      polish::process_text_file,
      "Polishes a text file and writes its NR and R texts; returns both paths, or (None, None) on an error.");
}
