// The regrouping tab's R text and the writing of several files at once.
#include <doctest/doctest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "core/fsio.hpp"
#include "core/text.hpp"
#include "regroup/regroup_core.hpp"

// Every call of umask() in this program is counted: the umask is the whole
// process's, and a library that sets it, even only to read it, changes the
// mode of every file another thread creates meanwhile.
namespace {
// Counts the calls that reach the umask() defined below; atomic because the writer threads could
// reach it at the same time, and reset just before the threaded writes so that earlier calls are
// not counted.
std::atomic<int> umask_calls{0};
}
// Defined with C linkage under the library function's name, so calls that resolve to this
// definition are counted and then passed on unchanged.
extern "C" mode_t umask(mode_t mask) {
  ++umask_calls;
  using Fn = mode_t (*)(mode_t);
  // RTLD_NEXT finds the next umask in the lookup order after this object, which is the library's
  // own; the function-local static makes the lookup happen once.
  static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "umask"));
  // Passes the mask through and returns the previous mask, so a caller sees ordinary umask
  // behaviour.
  return real(mask);
}

namespace {

// The names in a folder, temporary files included, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  // Keeps every entry except "." and "..", so a leftover temporary file shows up in the
  // comparisons below.
  while (const dirent* e = ::readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
  ::closedir(d);
  // readdir returns names in no set order, so they are sorted before being compared with a sorted
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_CASE("the R text breaks the line after every \". \" and \"? \", as the two replacements in turn do") {
  // "!" is not a break, and the final "." has no space after it, so neither is followed by a new
  // line.
  CHECK(regroup::native::r_text("One. Two? Three! Four.") == "One.\nTwo?\nThree! Four.");
  // Only the first of the two spaces is consumed by the ". " match, so the second stays at the
  // start of the next line.
  CHECK(regroup::native::r_text("A.  B") == "A.\n B");
  // A fixed seed makes the 2000 random texts the same on every run.
  std::mt19937 random(20261215);
  const char alphabet[] = {'.', '?', ' ', '!', 'a', '\n'};
  for (int round = 0; round < 2000; ++round) {
    std::string nr;
    // Builds texts of 0 to 39 characters from breaks, spaces, other punctuation, a letter and
    // newlines, so that runs such as ". ? " and ".? " come up often.
    for (unsigned k = random() % 40; k > 0; --k) nr.push_back(alphabet[random() % sizeof alphabet]);
    CAPTURE(nr);
    // The reference result is the two plain replacements applied in turn; CAPTURE prints the
    // failing input.
    CHECK(regroup::native::r_text(nr) == core::text::replace(core::text::replace(nr, ". ", ".\n"), "? ", "?\n"));
  }
}

TEST_CASE("files written together stand in order: a failure leaves those before it and nothing after") {
  const char* tmp = std::getenv("TMPDIR");
  // Falls back to /tmp when TMPDIR is unset or empty.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/core_tests_XXXXXX";
  // mkdtemp overwrites the XXXXXX in the buffer itself, hence the writable data(), and creates a
  // folder that no other run uses.
  const std::string dir = ::mkdtemp(tmpl.data());
  // The "missing" folder does not exist, so the write of b must fail, between a and c.
  const std::string a = dir + "/a", b = dir + "/missing/b", c = dir + "/c";
  CHECK_THROWS_AS(core::fs::write_files_atomic({{a, "one"}, {b, "two"}, {c, "three"}}), core::Error);
  CHECK(core::fs::read_bytes(a) == "one");
  // Because names_in lists temporary files too, this also checks that no temporary file of b or c
  // was left behind.
  CHECK(names_in(dir) == std::vector<std::string>{"a"});
  ::unlink(a.c_str());
  // Without the unwritable path the same call writes both files.
  core::fs::write_files_atomic({{a, "one"}, {c, "three"}});
  CHECK(names_in(dir) == std::vector<std::string>{"a", "c"});
  CHECK(core::fs::read_bytes(c) == "three");
  ::unlink(a.c_str());
  ::unlink(c.c_str());
  ::rmdir(dir.c_str());
}

TEST_CASE("files written from several threads at once get the mode a plain open() gives, the umask untouched") {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/core_tests_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl.data());
  // Sets a known mask of 022 and keeps the old one to restore later; this call comes before the
  // counter is reset, so it is not counted.
  const mode_t before = ::umask(022);
  umask_calls = 0;
  std::vector<std::thread> threads;
  // Four threads of 50 calls each, three files per call, make the 600 files counted below.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 50; ++k) {
        // Each stem holds the thread and the round, so no two calls write the same name.
        const std::string stem = dir + "/" + std::to_string(t) + "_" + std::to_string(k);
        core::fs::write_files_atomic({{stem + ".srt", "a"}, {stem + "_NR.txt", "b"}, {stem + "_R.txt", "c"}});
      }
    });
  for (std::thread& t : threads) t.join();
  CHECK(umask_calls == 0);
  // Restoring the old mask returns the current one; getting 022 back shows that nothing changed it
  // while the threads ran.
  CHECK(::umask(before) == 022);
  const std::vector<std::string> names = names_in(dir);
  CHECK(names.size() == 4 * 50 * 3);
  for (const std::string& name : names) {
    struct stat st;
    REQUIRE(::stat((dir + "/" + name).c_str(), &st) == 0);
    // Under umask 022 a file opened with mode 0666 gets 0644; the 07777 mask drops the file-type
    // bits.
    CHECK((st.st_mode & 07777) == 0644);
    ::unlink((dir + "/" + name).c_str());
  }
  ::rmdir(dir.c_str());
}
