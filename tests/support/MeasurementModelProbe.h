#pragma once

#include <array>

#include "Measurements.h"

/// \brief Sets a record's measured values directly, for tests of how values
/// are written; measuring them from samples would need images made for each.
struct tMeasurementModelProbe {
  static void SetValues(MeasurementModel &Model, int Index, const std::array<double, ChannelCount> &Values) {
    Model.measurements_[static_cast<std::size_t>(Index)].Values = Values;
  }
};
