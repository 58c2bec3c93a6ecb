// Module body of ui_builder: the framework, the processing modules and three
// standard modules under their fixed names, then the upload-folder functions
// and the layout function.
#include "ui/ui.hpp"

namespace py = pybind11;
using glue::bridge::def;

// APP_MODULE is the entry point of the module; init_module runs on m before anything else is
// attached to it.
APP_MODULE(ui_builder, m) {
  glue::bridge::init_module(m);
  // Each import is kept as a module attribute because the functions read them back by name, e.g.
  // the upload functions use m.attr("os"), m.attr("shutil") and m.attr("gr"); an import that fails
  // raises here, so the module itself fails to load.
  m.attr("gr") = py::module_::import("gradio");
  m.attr("t1") = py::module_::import("tab1.scribe_ops");
  m.attr("t2") = py::module_::import("tab2.transprep_ops");
  m.attr("t3") = py::module_::import("tab3.pairsheet_ops");
  m.attr("t4") = py::module_::import("tab4.transassist_ops");
  m.attr("t5") = py::module_::import("tab5.office_ops");
  m.attr("t7") = py::module_::import("tab7.regroup_ops");
  m.attr("t8") = py::module_::import("tab8.kuten_ops");
  m.attr("pd") = py::module_::import("pandas");
  m.attr("os") = py::module_::import("os");
  m.attr("shutil") = py::module_::import("shutil");
  m.attr("json_rv") = py::module_::import("Jsons.json_revive");

  def(m, "get_saved_files", {}, ui::get_saved_files,
      "The entry names of the upload folder as the file system lists them; [] when the folder is missing.");
  // upload_and_save_files refreshes its list by calling m.attr("get_saved_files"), so it depends
  // on the registration above.
  def(m, "upload_and_save_files", {"filepaths"}, ui::upload_and_save_files,
      "Copy the uploaded files into the upload folder and refresh the file list.");
  def(m, "select_first_file_on_start", {}, ui::select_first_file_on_start,
      "Select the upload folder's first entry when a page loads.");
  def(m, "ui_builder", {}, ui::build_page, "Build the page and return it (a gradio Blocks), ready to launch.");
}
