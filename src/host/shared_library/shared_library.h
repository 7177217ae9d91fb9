// A shared library opened with dlopen at its first use, for the libraries only some runs
// need (SDL2 for the window and live sound, libarchive for archives). The program does not
// link them: it defines each function it calls, with the library's own declaration, as a
// call of the library's function (VELTRIX_FORWARD), so that a run that never calls one
// never loads the library and what that depends on.
#pragma once

#include <string>

namespace shared_library {

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname);  // opens it now

  // The function or object of that name, or nullptr when the library or it is missing.
  void* Find(const char* symbol) const;
  // Why the library could not be opened ("cannot load NAME: ..."), else empty.
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace shared_library

// Defines the C function `name` as the call of the library's function of that name, looked
// up once; `failure` is returned when there is none. `library` names a function returning
// the SharedLibrary. (Its arguments are a type, a name and parameter and argument lists,
// which parentheses would break.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VELTRIX_FORWARD(library, result, name, params, args, failure)                      \
  extern "C" result name params {                                                          \
    static const auto function = reinterpret_cast<decltype(&name)>(library().Find(#name)); \
    return function != nullptr ? function args : failure;                                  \
  }
// NOLINTEND(bugprone-macro-parentheses)
