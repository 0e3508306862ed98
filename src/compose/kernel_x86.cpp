// The SIMD kernel sets for x86: the vector helpers for SSE2 (16 bytes) and AVX2 (32 bytes), each
// followed by the shared kernel code of kernel_simd.inc. Every function of a set carries its
// target as an attribute (SIMD_TARGET), which GCC and clang both honour, so the AVX2 functions
// are compiled for that target alone and the rest of the file for the build's own; the program
// chooses them only on processors that have it.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <utility>

#include "compose/blend_tables.h"
#include "compose/kernel_scalar.h"

// Every function here is internal to this file; the note that a 32-byte vector argument changes
// the calling convention concerns calls from code without AVX, which cannot reach them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace kernels {

#define SIMD_TARGET __attribute__((target("sse2")))
namespace sse2 {
namespace {

using Vec = __m128i;
using VecF = __m128;
constexpr size_t W = 16;

SIMD_TARGET Vec Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SIMD_TARGET void Store(uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
SIMD_TARGET Vec ZeroVec() { return _mm_setzero_si128(); }
SIMD_TARGET Vec Set8(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
SIMD_TARGET Vec Set16(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
SIMD_TARGET Vec Set32(int v) { return _mm_set1_epi32(v); }
SIMD_TARGET Vec Lo(Vec v, Vec zero) { return _mm_unpacklo_epi8(v, zero); }
SIMD_TARGET Vec Hi(Vec v, Vec zero) { return _mm_unpackhi_epi8(v, zero); }
SIMD_TARGET Vec Lo16(Vec v, Vec zero) { return _mm_unpacklo_epi16(v, zero); }
SIMD_TARGET Vec Hi16(Vec v, Vec zero) { return _mm_unpackhi_epi16(v, zero); }
SIMD_TARGET Vec Pack(Vec lo, Vec hi) { return _mm_packus_epi16(lo, hi); }
SIMD_TARGET Vec PackSigned32(Vec lo, Vec hi) { return _mm_packs_epi32(lo, hi); }
SIMD_TARGET Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
SIMD_TARGET Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
SIMD_TARGET Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
SIMD_TARGET Vec Sub32(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
SIMD_TARGET Vec MulLo16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
SIMD_TARGET Vec MulHiU16(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
SIMD_TARGET Vec MulHi16(Vec a, Vec b) { return _mm_mulhi_epi16(a, b); }
SIMD_TARGET Vec MulAdd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
SIMD_TARGET Vec Min16(Vec a, Vec b) { return _mm_min_epi16(a, b); }
SIMD_TARGET Vec Max16(Vec a, Vec b) { return _mm_max_epi16(a, b); }
SIMD_TARGET Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
SIMD_TARGET Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
SIMD_TARGET Vec Not(Vec a) { return _mm_xor_si128(a, _mm_set1_epi8(-1)); }
SIMD_TARGET Vec AddSatU8(Vec a, Vec b) { return _mm_adds_epu8(a, b); }
SIMD_TARGET Vec AddSat8(Vec a, Vec b) { return _mm_adds_epi8(a, b); }
SIMD_TARGET Vec SubSatU8(Vec a, Vec b) { return _mm_subs_epu8(a, b); }
SIMD_TARGET Vec MaxU8(Vec a, Vec b) { return _mm_max_epu8(a, b); }
SIMD_TARGET Vec MinU8(Vec a, Vec b) { return _mm_min_epu8(a, b); }
SIMD_TARGET Vec AvgU8(Vec a, Vec b) { return _mm_avg_epu8(a, b); }
SIMD_TARGET Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
SIMD_TARGET Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
SIMD_TARGET Vec CmpEq32(Vec a, Vec b) { return _mm_cmpeq_epi32(a, b); }
// Whether every byte of the comparison result m is set.
SIMD_TARGET bool AllLanes(Vec m) { return _mm_movemask_epi8(m) == 0xFFFF; }
SIMD_TARGET Vec CmpGt32(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
SIMD_TARGET VecF ToFloat(Vec v) { return _mm_cvtepi32_ps(v); }
SIMD_TARGET Vec Truncate(VecF v) { return _mm_cvttps_epi32(v); }
SIMD_TARGET VecF SetF(float v) { return _mm_set1_ps(v); }
SIMD_TARGET VecF MulF(VecF a, VecF b) { return _mm_mul_ps(a, b); }
SIMD_TARGET VecF DivF(VecF a, VecF b) { return _mm_div_ps(a, b); }
SIMD_TARGET VecF MinF(VecF a, VecF b) { return _mm_min_ps(a, b); }
template <int N> SIMD_TARGET Vec Srli32(Vec v) { return _mm_srli_epi32(v, N); }
template <int N> SIMD_TARGET Vec Slli32(Vec v) { return _mm_slli_epi32(v, N); }
// Values below 65536, one per pixel in the 32-bit lanes of v, in all four 16-bit lanes of their
// pixel in the widened low and high halves.
struct PixelWords {
    Vec lo, hi;
};
SIMD_TARGET PixelWords Words(Vec v) {
    Vec both = _mm_or_si128(v, _mm_slli_epi32(v, 16));
    return {_mm_unpacklo_epi32(both, both), _mm_unpackhi_epi32(both, both)};
}
// The bytes of a pixel vector with each pixel's alpha byte replaced by the top byte of alpha's
// lane.
SIMD_TARGET Vec WithAlpha(Vec colour, Vec alpha) {
    Vec colourBytes = _mm_set1_epi32(0x00FFFFFF);
    return _mm_or_si128(_mm_and_si128(colour, colourBytes), _mm_andnot_si128(colourBytes, alpha));
}
// g_ruleWeights of the blue byte of each of the four mask pixels at m.
SIMD_TARGET Vec RuleWeights(const uint8_t* m) {
    return _mm_setr_epi32(g_ruleWeights[m[0]], g_ruleWeights[m[4]], g_ruleWeights[m[8]], g_ruleWeights[m[12]]);
}
template <int N> SIMD_TARGET Vec Srai16(Vec v) { return _mm_srai_epi16(v, N); }
template <int N> SIMD_TARGET Vec Srli16(Vec v) { return _mm_srli_epi16(v, N); }
template <int N> SIMD_TARGET Vec Slli16(Vec v) { return _mm_slli_epi16(v, N); }
template <int N> SIMD_TARGET Vec Srai32(Vec v) { return _mm_srai_epi32(v, N); }
template <int K> SIMD_TARGET Vec Spread(Vec v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, K * 0x55), K * 0x55);
}
// 256a + r in the 16-bit lanes of each pixel of the widened low or high half of v: that is each
// pixel's high word, copied to both words of its pixel and then to the pixel's four lanes.
template <bool HIGH> SIMD_TARGET Vec AlphaRedWords(Vec v) {
    constexpr int HIGH_WORDS = _MM_SHUFFLE(3, 3, 1, 1);
    Vec both = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, HIGH_WORDS), HIGH_WORDS);
    return HIGH ? _mm_unpackhi_epi32(both, both) : _mm_unpacklo_epi32(both, both);
}
// Pixels 0, 2, 4, 6 and 1, 3, 5, 7 of the eight pixels in a, b.
SIMD_TARGET Vec EvenPixels(Vec a, Vec b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
SIMD_TARGET Vec OddPixels(Vec a, Vec b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

#include "compose/kernel_simd.inc"

}  // namespace
}  // namespace sse2
#undef SIMD_TARGET

#define SIMD_TARGET __attribute__((target("avx2")))
namespace avx2 {
namespace {

using Vec = __m256i;
using VecF = __m256;
constexpr size_t W = 32;

// 256-bit unpacks and packs work within each 128-bit half; a Lo/Hi widening followed by Pack
// keeps the byte order, and every pixel stays within one half.
SIMD_TARGET Vec Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
SIMD_TARGET void Store(uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
SIMD_TARGET Vec ZeroVec() { return _mm256_setzero_si256(); }
SIMD_TARGET Vec Set8(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
SIMD_TARGET Vec Set16(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
SIMD_TARGET Vec Set32(int v) { return _mm256_set1_epi32(v); }
SIMD_TARGET Vec Lo(Vec v, Vec zero) { return _mm256_unpacklo_epi8(v, zero); }
SIMD_TARGET Vec Hi(Vec v, Vec zero) { return _mm256_unpackhi_epi8(v, zero); }
SIMD_TARGET Vec Lo16(Vec v, Vec zero) { return _mm256_unpacklo_epi16(v, zero); }
SIMD_TARGET Vec Hi16(Vec v, Vec zero) { return _mm256_unpackhi_epi16(v, zero); }
SIMD_TARGET Vec Pack(Vec lo, Vec hi) { return _mm256_packus_epi16(lo, hi); }
SIMD_TARGET Vec PackSigned32(Vec lo, Vec hi) { return _mm256_packs_epi32(lo, hi); }
SIMD_TARGET Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
SIMD_TARGET Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
SIMD_TARGET Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
SIMD_TARGET Vec Sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
SIMD_TARGET Vec MulLo16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
SIMD_TARGET Vec MulHiU16(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
SIMD_TARGET Vec MulHi16(Vec a, Vec b) { return _mm256_mulhi_epi16(a, b); }
SIMD_TARGET Vec MulAdd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
SIMD_TARGET Vec Min16(Vec a, Vec b) { return _mm256_min_epi16(a, b); }
SIMD_TARGET Vec Max16(Vec a, Vec b) { return _mm256_max_epi16(a, b); }
SIMD_TARGET Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
SIMD_TARGET Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
SIMD_TARGET Vec Not(Vec a) { return _mm256_xor_si256(a, _mm256_set1_epi8(-1)); }
SIMD_TARGET Vec AddSatU8(Vec a, Vec b) { return _mm256_adds_epu8(a, b); }
SIMD_TARGET Vec AddSat8(Vec a, Vec b) { return _mm256_adds_epi8(a, b); }
SIMD_TARGET Vec SubSatU8(Vec a, Vec b) { return _mm256_subs_epu8(a, b); }
SIMD_TARGET Vec MaxU8(Vec a, Vec b) { return _mm256_max_epu8(a, b); }
SIMD_TARGET Vec MinU8(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
SIMD_TARGET Vec AvgU8(Vec a, Vec b) { return _mm256_avg_epu8(a, b); }
SIMD_TARGET Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
SIMD_TARGET Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
SIMD_TARGET Vec CmpEq32(Vec a, Vec b) { return _mm256_cmpeq_epi32(a, b); }
// Whether every byte of the comparison result m is set.
SIMD_TARGET bool AllLanes(Vec m) { return _mm256_movemask_epi8(m) == -1; }
SIMD_TARGET Vec CmpGt32(Vec a, Vec b) { return _mm256_cmpgt_epi32(a, b); }
SIMD_TARGET VecF ToFloat(Vec v) { return _mm256_cvtepi32_ps(v); }
SIMD_TARGET Vec Truncate(VecF v) { return _mm256_cvttps_epi32(v); }
SIMD_TARGET VecF SetF(float v) { return _mm256_set1_ps(v); }
SIMD_TARGET VecF MulF(VecF a, VecF b) { return _mm256_mul_ps(a, b); }
SIMD_TARGET VecF DivF(VecF a, VecF b) { return _mm256_div_ps(a, b); }
SIMD_TARGET VecF MinF(VecF a, VecF b) { return _mm256_min_ps(a, b); }
template <int N> SIMD_TARGET Vec Srli32(Vec v) { return _mm256_srli_epi32(v, N); }
template <int N> SIMD_TARGET Vec Slli32(Vec v) { return _mm256_slli_epi32(v, N); }
// Values below 65536, one per pixel in the 32-bit lanes of v, in all four 16-bit lanes of their
// pixel in the widened low and high halves (pixels 0, 1 and 2, 3 of each 128-bit half).
struct PixelWords {
    Vec lo, hi;
};
SIMD_TARGET PixelWords Words(Vec v) {
    const Vec lo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4,
                                    5, 4, 5, 4, 5);
    const Vec hi = _mm256_add_epi8(lo, _mm256_set1_epi8(8));
    return {_mm256_shuffle_epi8(v, lo), _mm256_shuffle_epi8(v, hi)};
}
// The bytes of a pixel vector with each pixel's alpha byte replaced by the top byte of alpha's
// lane.
SIMD_TARGET Vec WithAlpha(Vec colour, Vec alpha) {
    return _mm256_blendv_epi8(colour, alpha, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}
// g_ruleWeights of the blue byte of each of the eight mask pixels at m, in eight loads: a gather
// instruction took more than twice as long on the processors measured.
SIMD_TARGET Vec RuleWeights(const uint8_t* m) {
    return _mm256_setr_epi32(g_ruleWeights[m[0]], g_ruleWeights[m[4]], g_ruleWeights[m[8]], g_ruleWeights[m[12]],
                             g_ruleWeights[m[16]], g_ruleWeights[m[20]], g_ruleWeights[m[24]], g_ruleWeights[m[28]]);
}
template <int N> SIMD_TARGET Vec Srai16(Vec v) { return _mm256_srai_epi16(v, N); }
template <int N> SIMD_TARGET Vec Srli16(Vec v) { return _mm256_srli_epi16(v, N); }
template <int N> SIMD_TARGET Vec Slli16(Vec v) { return _mm256_slli_epi16(v, N); }
template <int N> SIMD_TARGET Vec Srai32(Vec v) { return _mm256_srai_epi32(v, N); }
template <int K> SIMD_TARGET Vec Spread(Vec v) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, K * 0x55), K * 0x55);
}
// 256a + r in the 16-bit lanes of each pixel of the widened low or high half of v, taken from
// the red and alpha bytes in one byte shuffle.
template <bool HIGH> SIMD_TARGET Vec AlphaRedWords(Vec v) {
    constexpr char P = HIGH ? 8 : 0;
    const Vec index = _mm256_setr_epi8(P + 2, P + 3, P + 2, P + 3, P + 2, P + 3, P + 2, P + 3, P + 6, P + 7, P + 6,
                                       P + 7, P + 6, P + 7, P + 6, P + 7, P + 2, P + 3, P + 2, P + 3, P + 2, P + 3,
                                       P + 2, P + 3, P + 6, P + 7, P + 6, P + 7, P + 6, P + 7, P + 6, P + 7);
    return _mm256_shuffle_epi8(v, index);
}
// The shuffle picks per 128-bit half; the 64-bit permute puts the pixels back in row order.
SIMD_TARGET Vec EvenPixels(Vec a, Vec b) {
    __m256 even = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(even), _MM_SHUFFLE(3, 1, 2, 0));
}
SIMD_TARGET Vec OddPixels(Vec a, Vec b) {
    __m256 odd = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(odd), _MM_SHUFFLE(3, 1, 2, 0));
}

#include "compose/kernel_simd.inc"

}  // namespace
}  // namespace avx2
#undef SIMD_TARGET
#pragma GCC diagnostic pop

void FillSse2(PixelOps* ops) { FillFrom<sse2::Kernels>(ops); }
void FillAvx2(PixelOps* ops) { FillFrom<avx2::Kernels>(ops); }

}  // namespace kernels

#endif
