#pragma once

#include <exception>

/// \brief Holds a nesting bracket (Begin ... End) open for its lifetime and
/// closes it on every path. Closing may run deferred work that fails: that
/// error passes on, unless another one is already on its way; then the first
/// is kept (a second one in flight would end the program).
template <class T, void (T::*Begin)(), void (T::*End)()> class tBracket {
public:
  explicit tBracket(T &Object) : object_(Object), exceptions_(std::uncaught_exceptions()) { (object_.*Begin)(); }
  ~tBracket() noexcept(false) {
    if (std::uncaught_exceptions() == exceptions_) {
      (object_.*End)();
      return;
    }
    try {
      (object_.*End)();
    } catch (...) {
    }
  }
  tBracket(const tBracket &) = delete;
  tBracket &operator=(const tBracket &) = delete;

private:
  T &object_;
  int exceptions_;
};

/// The bracket of an object whose methods are BeginUpdate and EndUpdate.
template <class T> using tUpdateBracket = tBracket<T, &T::BeginUpdate, &T::EndUpdate>;
