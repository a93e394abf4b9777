#pragma once

// The numeric and geometry unit: include this to get all of it.
#if __has_include("qvMathArrays.h")
#include "qvMathArrays.h"
#endif
#if __has_include("qvMathGeometry.h")
#include "qvMathGeometry.h"
#endif
#include "qvMathHistogram.h"
