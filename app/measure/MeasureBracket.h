#pragma once

#include <exception>

#include "qvROI.h"

/// \brief Holds an update bracket (the ROI group's or one ROI's) open for its
/// lifetime and closes it on every path. Closing flushes a repaint; should
/// that fail while another failure is already on its way, the first is kept.
template <class T> class tUpdateBracket {
public:
  explicit tUpdateBracket(T &Object) : object_(Object), exceptions_(std::uncaught_exceptions()) {
    object_.BeginUpdate();
  }
  ~tUpdateBracket() noexcept(false) {
    if (std::uncaught_exceptions() == exceptions_) {
      object_.EndUpdate();
      return;
    }
    try {
      object_.EndUpdate();
    } catch (...) {
    }
  }
  tUpdateBracket(const tUpdateBracket &) = delete;
  tUpdateBracket &operator=(const tUpdateBracket &) = delete;

private:
  T &object_;
  int exceptions_;
};

using tGroupUpdate = tUpdateBracket<tqvRegionOfInterestGroup>;
using tROIUpdate = tUpdateBracket<tqvRegionOfInterest>;
