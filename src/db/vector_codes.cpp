#include "db/vector_codes.hpp"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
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
  return dot(a, b, n) / (vector_length(a, n) * vector_length(b, n));
}

bool encode(const float* x, std::size_t n, std::int8_t* codes, Coded& coded) {
  coded.length = vector_length(x, n);
  if (!(coded.length > 0) || !std::isfinite(coded.length)) return false;
  float largest = 0;
  for (std::size_t i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(x[i]));
  coded.scale = largest / 127.0f;
  double left_out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float c = std::nearbyint(x[i] / coded.scale);
    codes[i] = static_cast<std::int8_t>(std::fmax(-127.0f, std::fmin(127.0f, c)));
    const double d = static_cast<double>(x[i]) - static_cast<double>(coded.scale) * codes[i];
    left_out += d * d;
  }
  coded.residual = static_cast<float>(std::sqrt(left_out));
  return std::isfinite(coded.scale) && coded.scale > 0;
}

std::int32_t code_dot(const std::int8_t* a, const std::int8_t* b, std::size_t n) {
  std::size_t i = 0;
  std::int32_t sum = 0;
#if defined(__SSE2__)
  // Sixteen codes a step: widened to 16 bits by sign, multiplied and summed in pairs to 32 bits.
  __m128i acc = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i a_lo = _mm_srai_epi16(_mm_unpacklo_epi8(va, va), 8);
    const __m128i a_hi = _mm_srai_epi16(_mm_unpackhi_epi8(va, va), 8);
    const __m128i b_lo = _mm_srai_epi16(_mm_unpacklo_epi8(vb, vb), 8);
    const __m128i b_hi = _mm_srai_epi16(_mm_unpackhi_epi8(vb, vb), 8);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(a_lo, b_lo));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(a_hi, b_hi));
  }
  alignas(16) std::int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
  sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
  for (; i < n; ++i) sum += static_cast<std::int32_t>(a[i]) * static_cast<std::int32_t>(b[i]);
  return sum;
}

}  // namespace quorel::db
