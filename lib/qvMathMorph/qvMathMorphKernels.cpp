#include "qvMathMorphKernels.h"

namespace morph {

namespace base {
#include "qvMathMorphKernels.inc"
} // namespace base

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MORPH_HAVE_X86_VARIANTS 1

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
#include "qvMathMorphKernels.inc"
} // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif
namespace avx512 {
#include "qvMathMorphKernels.inc"
} // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

const tRowKernels &RowKernels() {
#ifdef MORPH_HAVE_X86_VARIANTS
  static const tRowKernels *chosen = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f"))
      return &avx512::Kernels;
    if (__builtin_cpu_supports("avx2"))
      return &avx2::Kernels;
    return &base::Kernels;
  }();
  return *chosen;
#else
  return base::Kernels;
#endif
}

} // namespace morph
