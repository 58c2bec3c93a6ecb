# The core library: the Python-free code of the project. Its sources are given
# by one rule, stated here and nowhere else:
#
#   src/core/*.cpp           shared text, time, subtitle-line, csv, regex, zip,
#                            dictionary and file code
#   src/<module>/*_core.cpp  each module's pure core
#
# None of these files includes a Python header or a header of src/glue (a test
# checks it), so the core builds, is unit-tested and fuzzed without an
# interpreter. Everything else under src/ is glue (src/glue: the Python bridge
# and the drivers of Python libraries) or a module's bindings and module
# definition.
#
# Sets APPCORE_SOURCES (absolute paths) and APPCORE_INCLUDE_DIR (the folder
# the sources' own #include "core/..." lines are relative to). The core needs
# no library beyond the C++ standard library.
get_filename_component(APPCORE_INCLUDE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(GLOB APPCORE_SOURCES CONFIGURE_DEPENDS
  "${APPCORE_INCLUDE_DIR}/core/*.cpp"
  "${APPCORE_INCLUDE_DIR}/*/*_core.cpp")
list(SORT APPCORE_SOURCES)
