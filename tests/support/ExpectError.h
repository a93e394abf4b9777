#pragma once

#include <exception>

#include <gtest/gtest.h>

namespace fociscope::test {

/// Expects `f()` to throw an `E` carrying `message`.
template <class E, class F> void ExpectError(F f, const char *message) {
  try {
    f();
    ADD_FAILURE() << "no error, expected \"" << message << "\"";
  } catch (const E &e) {
    EXPECT_STREQ(e.what(), message);
  } catch (const std::exception &e) {
    ADD_FAILURE() << "wrong error class for \"" << e.what() << "\"";
  }
}

} // namespace fociscope::test
