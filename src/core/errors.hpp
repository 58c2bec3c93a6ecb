// Errors raised by the native core. Each carries the Python exception type it
// stands for; the module bindings translate them when they reach Python.
#pragma once
#include <stdexcept>
#include <string>

namespace core {

enum class ErrKind { Value, Type, FileNotFound, Re, Attribute, Key, Index, OS, Runtime, Recursion, NotImplemented };

class Error : public std::runtime_error {
 public:
  Error(ErrKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ErrKind kind() const { return kind_; }
  // A failed system call carries its errno and the path it was given (0 and
  // empty otherwise).
  int err_no() const { return err_no_; }
  const std::string& filename() const { return filename_; }

 private:
  friend Error errno_error(int err, const std::string& path);
  ErrKind kind_;
  int err_no_ = 0;
  std::string filename_;
};

inline Error value_error(const std::string& m) { return Error(ErrKind::Value, m); }
inline Error type_error(const std::string& m) { return Error(ErrKind::Type, m); }
inline Error re_error(const std::string& m) { return Error(ErrKind::Re, m); }

// A system call on `path` failed with `err`. It reaches Python as the
// interpreter's open() or os functions raise it: OSError(err, strerror, path),
// so FileNotFoundError, IsADirectoryError, PermissionError, ... with errno,
// strerror and filename set.
Error errno_error(int err, const std::string& path);

}  // namespace core
