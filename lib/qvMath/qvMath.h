#pragma once

// The numeric and geometry unit: include this to get all of it.
#include "qvMathArrays.h"
#include "qvMathGeometry.h"
#include "qvMathHistogram.h"
