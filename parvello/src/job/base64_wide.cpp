// Base64 in vector registers. In AVX2 registers each symbol's value comes from its high and low
// nibbles by table look-ups within the register (vpshufb), and a byte outside the alphabet shows
// in the same look-ups. In AVX-512 registers with byte permutes (VBMI) one look-up in a table of
// all 128 ASCII bytes gives the value, or a mark for a byte outside the alphabet. Either way
// multiply-adds then pack four 6-bit values into three bytes.
#include "job/base64_wide.hpp"

#include <array>

#include "pvo-util/cpu_features.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PVO_BASE64_WIDE 1
#endif

namespace parvello {

#ifdef PVO_BASE64_WIDE
namespace {

// A byte is a symbol when its low-nibble class and its high-nibble class share no bit:
//   high nibble 2: "+" (0x2B) and "/" (0x2F) only;  3: "0"-"9";  4: "A"-"O";  5: "P"-"Z";
//   6: "a"-"o";  7: "p"-"z";  0, 1 and 8-15: nothing.
// `add` is what turns a symbol into its value, by its high nibble, with "/" one row lower.
__attribute__((target("avx2"))) std::size_t decode_avx2(const unsigned char* in, std::size_t blocks,
                                                        std::uint8_t* out) noexcept {
    const __m256i low_class = _mm256_setr_epi8(  //
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11,
        0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i high_class = _mm256_setr_epi8(  //
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i add = _mm256_setr_epi8(                          //
        0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
        0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    // Values a, b, c, d of a group (a first): a<<6|b and c<<6|d in 16 bits, then the 24 bits
    // a<<18|b<<12|c<<6|d in 32; the three bytes are then taken high byte first.
    const __m256i pair_weights = _mm256_set1_epi32(0x01400140);
    const __m256i quad_weights = _mm256_set1_epi32(0x00011000);
    const __m256i group_bytes = _mm256_setr_epi8(                //
        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i packed_lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

    std::size_t done = 0;
    for (; done < blocks; ++done, in += kWideBlockSymbols, out += kWideBlockBytes) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
        // A byte above 0x7F has a high nibble of 8 or more, whose class (0x10) every low class
        // shares.
        const __m256i low = _mm256_and_si256(text, nibble);
        const __m256i classes =
            _mm256_and_si256(_mm256_shuffle_epi8(low_class, low), _mm256_shuffle_epi8(high_class, high));
        if (!_mm256_testz_si256(classes, classes)) break;
        const __m256i row = _mm256_add_epi8(high, _mm256_cmpeq_epi8(text, slash));
        const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(add, row));
        const __m256i pairs = _mm256_maddubs_epi16(values, pair_weights);
        const __m256i groups = _mm256_madd_epi16(pairs, quad_weights);
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, group_bytes), packed_lanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
    }
    return done;
}

// Two blocks of 32 symbols at a time: 64 symbols in, 48 bytes out.
constexpr std::size_t kPairSymbols = 2 * kWideBlockSymbols;
constexpr std::size_t kPairBytes = 2 * kWideBlockBytes;

// Each ASCII byte's value, or the mark (the high bit) of a byte outside the alphabet.
constexpr std::array<char, 128> make_ascii_values() {
    std::array<char, 128> values{};
    values.fill(static_cast<char>(0x80));
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<char>(i);
    }
    return values;
}

// Where each of the 48 bytes comes from among the 64 after the multiply-adds: from each group's
// 32 bits a<<18|b<<12|c<<6|d, the three low bytes, high byte first.
constexpr std::array<char, 64> make_pair_bytes() {
    std::array<char, 64> from{};
    for (std::size_t i = 0; i < kPairBytes; ++i) from[i] = static_cast<char>(4 * (i / 3) + 2 - i % 3);
    return from;
}

constexpr std::array<char, 128> kAsciiValues = make_ascii_values();
constexpr std::array<char, 64> kPairBytesFrom = make_pair_bytes();

// The look-up takes a byte's low seven bits as its place in the table, so a byte above 0x7F
// is caught by its own high bit, and any other byte outside the alphabet by its value's mark.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t decode_avx512(const unsigned char* in,
                                                                                 std::size_t pairs,
                                                                                 std::uint8_t* out) noexcept {
    const __m512i values_low = _mm512_loadu_si512(kAsciiValues.data());
    const __m512i values_high = _mm512_loadu_si512(kAsciiValues.data() + 64);
    const __m512i high_bit = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i pair_weights = _mm512_set1_epi32(0x01400140);
    const __m512i quad_weights = _mm512_set1_epi32(0x00011000);
    const __m512i bytes_from = _mm512_loadu_si512(kPairBytesFrom.data());
    constexpr __mmask64 kBytesOut = (__mmask64{1} << kPairBytes) - 1;

    std::size_t done = 0;
    for (; done < pairs; ++done, in += kPairSymbols, out += kPairBytes) {
        const __m512i text = _mm512_loadu_si512(in);
        const __m512i values = _mm512_permutex2var_epi8(values_low, text, values_high);
        if (_mm512_test_epi8_mask(_mm512_or_si512(values, text), high_bit) != 0) break;
        const __m512i groups = _mm512_madd_epi16(_mm512_maddubs_epi16(values, pair_weights), quad_weights);
        // The zeroing form: g++ 12 warns that the plain one's filler is uninitialised.
        _mm512_mask_storeu_epi8(out, kBytesOut, _mm512_maskz_permutexvar_epi8(kBytesOut, bytes_from, groups));
    }
    return done;
}

}  // namespace

bool processor_has(Base64Road road) noexcept {
    switch (road) {
        case Base64Road::scalar:
            return true;
        case Base64Road::avx2:
            return pvo_util::has_avx2();
        case Base64Road::avx512:
            return pvo_util::has_avx512_vbmi();
    }
    return false;
}

std::size_t decode_wide_blocks(Base64Road road, const unsigned char* in, std::size_t blocks,
                               std::uint8_t* out) noexcept {
    std::size_t done = 0;
    if (road == Base64Road::avx512) done = 2 * decode_avx512(in, blocks / 2, out);
    // On the AVX-512 road: the block left over, or the pair's first block when the pair held a
    // fault.
    if (road != Base64Road::scalar && done < blocks && pvo_util::has_avx2()) {
        done += decode_avx2(in + done * kWideBlockSymbols, blocks - done, out + done * kWideBlockBytes);
    }
    return done;
}

#else

bool processor_has(Base64Road road) noexcept { return road == Base64Road::scalar; }

std::size_t decode_wide_blocks(Base64Road, const unsigned char*, std::size_t, std::uint8_t*) noexcept { return 0; }

#endif

std::string_view base64_road_name(Base64Road road) noexcept {
    switch (road) {
        case Base64Road::scalar:
            return "scalar";
        case Base64Road::avx2:
            return "avx2";
        case Base64Road::avx512:
            return "avx512";
    }
    return "unknown";
}

Base64Road widest_base64_road() noexcept {
    if (processor_has(Base64Road::avx512)) return Base64Road::avx512;
    if (processor_has(Base64Road::avx2)) return Base64Road::avx2;
    return Base64Road::scalar;
}

}  // namespace parvello
