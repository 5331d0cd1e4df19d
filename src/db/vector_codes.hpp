// Vectors held in 8 bits a component, and the exact similarity they stand in for.
//
// A vector x is held as codes c = round(x / s), s = max|x| / 127, with the length of what the
// codes leave out, r = |x - s·c|. For a query q coded the same way (q̂ = s_q·c_q), the
// codes' dot product differs from the exact one by at most |q - q̂|·|x| + |q̂|·r (the triangle
// and Cauchy-Schwarz inequalities), so each coded similarity comes with a bound on its error
// and the best candidates can be compared again exactly, with nothing missed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quorel::db {

// The exact cosine similarity the search ranks by, in single precision; NaN when either
// vector has no length.
float exact_similarity(const float* a, const float* b, std::size_t n);
// The length of a vector, squares summed in index order.
float vector_length(const float* v, std::size_t n);

struct Coded {
  float scale;     // s
  float length;    // |x|
  float residual;  // |x - s·c|
};
// Writes n codes; false (nothing usable) for a vector of zero or non-finite length.
bool encode(const float* x, std::size_t n, std::int8_t* codes, Coded& coded);
// The codes' dot product, exact in integers (127² · n stays far below 2³¹ for any real n).
std::int32_t code_dot(const std::int8_t* a, const std::int8_t* b, std::size_t n);

// Floating-point rounding in the exact similarity and in the coded one, with room to spare:
// added to every bound.
inline constexpr float kRoundingSlack = 1e-3f;

}  // namespace quorel::db
