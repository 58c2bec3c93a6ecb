// The regrouping tab's R text and the writing of several files at once.
#include <doctest/doctest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "regroup/regroup_core.hpp"

namespace {

// The names in a folder, temporary files included, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_CASE("the R text breaks the line after every \". \" and \"? \", as the two replacements in turn do") {
  CHECK(regroup::native::r_text("One. Two? Three! Four.") == "One.\nTwo?\nThree! Four.");
  CHECK(regroup::native::r_text("A.  B") == "A.\n B");
  std::mt19937 random(20261215);
  const char alphabet[] = {'.', '?', ' ', '!', 'a', '\n'};
  for (int round = 0; round < 2000; ++round) {
    std::string nr;
    for (unsigned k = random() % 40; k > 0; --k) nr.push_back(alphabet[random() % sizeof alphabet]);
    CAPTURE(nr);
    CHECK(regroup::native::r_text(nr) == core::text::replace(core::text::replace(nr, ". ", ".\n"), "? ", "?\n"));
  }
}

TEST_CASE("files written together stand in order: a failure leaves those before it and nothing after") {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/core_tests_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl.data());
  const std::string a = dir + "/a", b = dir + "/missing/b", c = dir + "/c";
  for (bool meanwhile : {false, true}) {
    bool ran = false;
    std::function<void()> work;
    if (meanwhile) work = [&] { ran = true; };
    CHECK_THROWS_AS(core::fs::write_files_atomic({{a, "one"}, {b, "two"}, {c, "three"}}, work), core::Error);
    CHECK(ran == meanwhile);
    CHECK(core::fs::read_bytes(a) == "one");
    CHECK(names_in(dir) == std::vector<std::string>{"a"});
    ::unlink(a.c_str());
  }
  // Work done meanwhile that fails: nothing is put in place.
  CHECK_THROWS_AS(core::fs::write_files_atomic({{a, "one"}, {c, "three"}}, [] { throw std::runtime_error("no"); }),
                  std::runtime_error);
  CHECK(names_in(dir).empty());
  core::fs::write_files_atomic({{a, "one"}, {c, "three"}}, [] {});
  CHECK(names_in(dir) == std::vector<std::string>{"a", "c"});
  CHECK(core::fs::read_bytes(c) == "three");
  ::unlink(a.c_str());
  ::unlink(c.c_str());
  ::rmdir(dir.c_str());
}
