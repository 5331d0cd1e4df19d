/*
 * Packs float vectors into signed 8-bit codes and compares vectors either exactly or by their
 * codes. Encoding picks one scale per vector and records the vector's length and the size of what
 * rounding lost. The integer dot product of two code arrays, multiplied by both scales,
 * approximates the float dot product. It takes an AVX2 path where the processor has one and a
 * plain loop elsewhere, with equal results.
 */
#include "db/vector_codes.hpp"

#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorel::db {
namespace {

// Eight running sums, so that the compiler can keep them in vector registers; with at most
// eight components the sum is the one taken in index order.
float dot(const float* a, const float* b, std::size_t n) {
  float lanes[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t k = 0; k < 8; ++k) lanes[k] += a[i + k] * b[i + k];
  // The rest goes to the first lanes: with n = 10, products 8 and 9 join lanes 0 and 1.
  for (std::size_t k = 0; i + k < n; ++k) lanes[k] += a[i + k] * b[i + k];
  float sum = 0;
  for (float lane : lanes) sum += lane;
  return sum;
}

}  // namespace

float vector_length(const float* v, std::size_t n) {
  float squares = 0;
  for (std::size_t i = 0; i < n; ++i) squares += v[i] * v[i];
  return std::sqrt(squares);
}

float exact_similarity(const float* a, const float* b, std::size_t n) {
  // Both lengths must be above zero; an all-zero vector gives 0/0, which is NaN.
  return dot(a, b, n) / (vector_length(a, n) * vector_length(b, n));
}

bool encode(const float* x, std::size_t n, std::int8_t* codes, Coded& coded) {
  coded.length = vector_length(x, n);
  // Written as a negation so that a NaN length is refused too. The codes, scale and residual are
  // not set in that case.
  if (!(coded.length > 0) || !std::isfinite(coded.length)) return false;
  float largest = 0;
  for (std::size_t i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(x[i]));
  // The largest magnitude maps to 127. For {3, -4} the scale is 4/127, the codes are 95 and -127,
  // and the residual is about 0.0079.
  coded.scale = largest / 127.0f;
  double left_out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float c = std::nearbyint(x[i] / coded.scale);
    // The clamp keeps the cast in range and leaves -128 out, so codes are symmetric around zero.
    codes[i] = static_cast<std::int8_t>(std::fmax(-127.0f, std::fmin(127.0f, c)));
    // Measured against the stored code, in double, because the difference is small beside the
    // values themselves.
    const double d = static_cast<double>(x[i]) - static_cast<double>(coded.scale) * codes[i];
    left_out += d * d;
  }
  coded.residual = static_cast<float>(std::sqrt(left_out));
  return std::isfinite(coded.scale) && coded.scale > 0;
}

namespace {

std::int32_t code_dot_tail(const std::int8_t* a, const std::int8_t* b, std::size_t from, std::size_t n) {
  std::int32_t sum = 0;
  // Each product is at most 127 * 127 = 16129 for codes from encode(), so the 32-bit sum holds for
  // up to 133144 components.
  for (std::size_t i = from; i < n; ++i) sum += static_cast<std::int32_t>(a[i]) * static_cast<std::int32_t>(b[i]);
  return sum;
}

#if defined(__x86_64__)
// Thirty-two codes a step: widened to 16 bits by sign, multiplied and summed in pairs to 32 bits.
__attribute__((target("avx2"))) std::int32_t code_dot_avx2(const std::int8_t* a, const std::int8_t* b,
                                                           std::size_t n) {
  __m256i acc = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i a_lo = _mm256_cvtepi8_epi16(_mm256_castsi256_si128(va));
    const __m256i a_hi = _mm256_cvtepi8_epi16(_mm256_extracti128_si256(va, 1));
    const __m256i b_lo = _mm256_cvtepi8_epi16(_mm256_castsi256_si128(vb));
    const __m256i b_hi = _mm256_cvtepi8_epi16(_mm256_extracti128_si256(vb, 1));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(a_lo, b_lo));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(a_hi, b_hi));
  }
  alignas(32) std::int32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
  std::int32_t sum = 0;
  for (std::int32_t lane : lanes) sum += lane;
  // The tail covers what the 32-wide steps leave: for n = 100 they take 96 codes and it adds the
  // last 4.
  return sum + code_dot_tail(a, b, i, n);
}
#endif

}  // namespace

std::int32_t code_dot(const std::int8_t* a, const std::int8_t* b, std::size_t n) {
#if defined(__x86_64__)
  // Tested once, on the first call. The AVX2 function must stay behind this check, as a processor
  // without those instructions would fault on it.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return code_dot_avx2(a, b, n);
#endif
  return code_dot_tail(a, b, 0, n);
}

}  // namespace quorel::db
