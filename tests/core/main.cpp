// Unit tests of the core library, which runs without Python: built by the
// Python-free build (build-core/core_tests) and run by scripts/test.sh.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>
