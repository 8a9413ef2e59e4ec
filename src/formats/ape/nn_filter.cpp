/*
 * Turns each value into the error of an adaptive FIR prediction, with the inner product run by a
 * scalar, SSE2 or AVX2 kernel. The constructor resolves the kernel once into two function
 * pointers, and compress and compressPair go through them to one shared loop template. For every
 * value the loop makes room in the buffers, lets the kernel apply the coefficient update still
 * owed from the previous value and form the dot product, then has finish emit the error and record
 * the state the next value needs. That order matters, because sign_ and pendingStep_ carry over
 * from one value to the next, also across calls, until reset.
 */
#include "formats/ape/nn_filter.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Gates the intrinsic kernels at build time only; whether the processor runs them is tested at run
// time by supported().
#define SX_NN_X86 1
#endif

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {

// 32-byte aligned blocks (the Windows C library has no aligned_alloc).
void* allocateAligned(size_t bytes) {
#if defined(_WIN32)
    // Takes the size first and the alignment second, the reverse of aligned_alloc.
    return _aligned_malloc(bytes, 32);
#else
    return std::aligned_alloc(32, bytes);
#endif
}

// The deleter of storage_. It has to pair with allocateAligned, since memory from _aligned_malloc
// must not go to plain free.
void freeAligned(void* memory) {
#if defined(_WIN32)
    _aligned_free(memory);
#else
    std::free(memory);
#endif
}

// Values the roll buffers take between two moves of their tails.
constexpr int kWindow = 4096;

// Each dot kernel adds sign * adapt[j] to coef[j] (sign in -1..1), then
// returns the dot product of the new coefficients with history, wrapped to
// 32 bits.
int32_t dotScalar(int16_t* coef, const int16_t* adapt, const int16_t* history, int order,
                  int sign) {
    // The sum is unsigned because it may pass 32 bits: unsigned wrap is defined and matches the
    // wrapping adds of the vector kernels.
    uint32_t dot = 0;
    for (int j = 0; j < order; ++j) {
        // The cast wraps the coefficient to 16 bits instead of saturating it, as the epi16 adds
        // do; a saturating add in any one kernel would change the output.
        const int16_t c = static_cast<int16_t>(coef[j] + sign * adapt[j]);
        coef[j] = c;
        dot += static_cast<uint32_t>(c * history[j]);
    }
    return static_cast<int32_t>(dot);
}

#ifdef SX_NN_X86

// The sign is a template argument, so the loop needs no multiply by it, and with sign 0 the
// coefficients are neither changed nor stored.
template <int kSign>
int32_t dotSse2(int16_t* coef, const int16_t* adapt, const int16_t* history, int order) {
    __m128i sum = _mm_setzero_si128();
    for (int j = 0; j < order; j += 8) {
        // Aligned access works for coef because it starts the 32-byte aligned block. The adapt and
        // history windows slide by one entry per value, so they need unaligned loads.
        __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(coef + j));
        if constexpr (kSign != 0) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(adapt + j));
            c = kSign > 0 ? _mm_add_epi16(c, a) : _mm_sub_epi16(c, a);
            _mm_store_si128(reinterpret_cast<__m128i*>(coef + j), c);
        }
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(history + j));
        // madd multiplies eight 16-bit pairs and adds neighbouring products, giving four 32-bit
        // sums; the order of the additions does not matter modulo 2^32.
        sum = _mm_add_epi32(sum, _mm_madd_epi16(c, h));
    }
    // Folds four lanes into one: 0x4E swaps the 64-bit halves, then 0xB1 swaps neighbouring lanes,
    // leaving the total in lane 0.
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return _mm_cvtsi128_si32(sum);
}

inline int32_t dotSse2Any(int16_t* coef, const int16_t* adapt, const int16_t* history, int order,
                          int sign) {
    if (sign > 0) {
        return dotSse2<1>(coef, adapt, history, order);
    }
    if (sign < 0) {
        return dotSse2<-1>(coef, adapt, history, order);
    }
    return dotSse2<0>(coef, adapt, history, order);
}

template <int kSign>
__attribute__((target("avx2"), always_inline)) inline int32_t dotAvx2(int16_t* coef,
                                                                      const int16_t* adapt,
                                                                      const int16_t* history,
                                                                      int order) {
    // Two accumulators hide the latency of the multiply-add.
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = _mm256_setzero_si256();
    int j = 0;
    // Takes 32 entries per pass; the loop below takes what is left in 16s. Order 48 is one pass
    // here and one there, order 16 only one there. An order that is not a multiple of 16 would run
    // past the coefficients.
    for (; j + 32 <= order; j += 32) {
        __m256i c0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(coef + j));
        __m256i c1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(coef + j + 16));
        if constexpr (kSign != 0) {
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adapt + j));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adapt + j + 16));
            c0 = kSign > 0 ? _mm256_add_epi16(c0, a0) : _mm256_sub_epi16(c0, a0);
            c1 = kSign > 0 ? _mm256_add_epi16(c1, a1) : _mm256_sub_epi16(c1, a1);
            _mm256_store_si256(reinterpret_cast<__m256i*>(coef + j), c0);
            _mm256_store_si256(reinterpret_cast<__m256i*>(coef + j + 16), c1);
        }
        const __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(history + j));
        const __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(history + j + 16));
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(c0, h0));
        sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(c1, h1));
    }
    for (; j < order; j += 16) {
        __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(coef + j));
        if constexpr (kSign != 0) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(adapt + j));
            c = kSign > 0 ? _mm256_add_epi16(c, a) : _mm256_sub_epi16(c, a);
            _mm256_store_si256(reinterpret_cast<__m256i*>(coef + j), c);
        }
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(history + j));
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(c, h));
    }
    sum0 = _mm256_add_epi32(sum0, sum1);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sum0), _mm256_extracti128_si256(sum0, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    return _mm_cvtsi128_si32(sum);
}

// Not always_inline: the loop template that calls it is built for any
// processor; the AVX2 entry points flatten both into AVX2 code.
__attribute__((target("avx2"))) inline int32_t dotAvx2Any(int16_t* coef, const int16_t* adapt,
                                                          const int16_t* history, int order,
                                                          int sign) {
    if (sign > 0) {
        return dotAvx2<1>(coef, adapt, history, order);
    }
    if (sign < 0) {
        return dotAvx2<-1>(coef, adapt, history, order);
    }
    return dotAvx2<0>(coef, adapt, history, order);
}

#endif

// Clamps instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536 and flip
// the sign in the history.
int16_t saturate16(int32_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

}  // namespace

bool NNFilter::supported(Kernel kernel) {
    switch (kernel) {
        case Kernel::Automatic:
        case Kernel::Scalar:
            return true;
#ifdef SX_NN_X86
        // Without the x86 kernels these cases do not exist, and both names fall to the default,
        // false.
        case Kernel::Sse2:
            return __builtin_cpu_supports("sse2");
        case Kernel::Avx2:
            return __builtin_cpu_supports("avx2");
#endif
        default:
            return false;
    }
}

NNFilter::NNFilter(int order, int shift, Kernel kernel)
    : order_(order), shift_(shift), kernel_(kernel), storage_(nullptr, freeAligned) {
    if (kernel_ == Kernel::Automatic) {
        kernel_ = supported(Kernel::Avx2)   ? Kernel::Avx2
                  : supported(Kernel::Sse2) ? Kernel::Sse2
                                            : Kernel::Scalar;
    } else if (!supported(kernel_)) {
        // An explicitly requested kernel that cannot run falls back to the scalar one, not to the
        // next best; kernel() reports the result.
        kernel_ = Kernel::Scalar;
    }
    switch (kernel_) {
#ifdef SX_NN_X86
        case Kernel::Avx2:
            run_ = &NNFilter::compressAvx2;
            runPair_ = &NNFilter::pairAvx2;
            break;
        case Kernel::Sse2:
            run_ = &NNFilter::compressSse2;
            runPair_ = &NNFilter::pairSse2;
            break;
#endif
        default:
            run_ = &NNFilter::compressScalar;
            runPair_ = &NNFilter::pairScalar;
            break;
    }
    // The adaptation window of the previous value starts one entry before the
    // history window; the step decay reaches back 9 entries.
    keep_ = order_ + 16;
    size_ = keep_ + kWindow;
    // One block holds the coefficients, then the history, then the steps. For order 16, keep_ is
    // 32, size_ is 4128 and the block has 16 + 2 * 4128 = 8272 entries.
    const size_t entries = static_cast<size_t>(order_) + 2 * static_cast<size_t>(size_);
    void* memory = allocateAligned(((entries * sizeof(int16_t)) + 31) / 32 * 32);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    // storage_ alone owns the block; coef_, history_ and adapt_ only point into it.
    storage_.reset(static_cast<int16_t*>(memory));
    coef_ = storage_.get();
    history_ = coef_ + order_;
    adapt_ = history_ + size_;
    reset();
}

NNFilter::~NNFilter() = default;

void NNFilter::reset() {
    // Clears all three arrays at once, which relies on their lying back to back. With zero history
    // the first prediction is 0, so the first output equals the first input.
    std::memset(coef_, 0, sizeof(int16_t) * (static_cast<size_t>(order_) + 2 * size_));
    // Writing starts at keep_, not 0, so that the windows of the first value already have a full
    // length of zeros behind them.
    pos_ = keep_;
    average_ = 0;
    sign_ = 0;
    pendingStep_ = 0;
}

// Moves the last keep_ entries to the front, so the windows see the same values as before. Both
// buffers share pos_ and must move together; memmove allows for overlap when keep_ exceeds
// kWindow.
void NNFilter::roll() {
    std::memmove(history_, history_ + pos_ - keep_, sizeof(int16_t) * keep_);
    std::memmove(adapt_, adapt_ + pos_ - keep_, sizeof(int16_t) * keep_);
    pos_ = keep_;
}

void NNFilter::compress(int32_t* data, int count) {
    (this->*run_)(data, count);
}

void NNFilter::compressPair(NNFilter& first, int32_t* firstData, NNFilter& second,
                            int32_t* secondData, int count) {
    // One kernel call pattern serves both filters in the paired loop, so unlike filters run one
    // after the other, with the same results.
    if (first.kernel_ != second.kernel_ || first.order_ != second.order_) {
        first.compress(firstData, count);
        second.compress(secondData, count);
        return;
    }
    first.runPair_(first, firstData, second, secondData, count);
}

// Must run before the windows are taken, since rolling changes pos_. With order 16, pos_ goes from
// 32 to 4127 and the roll comes at 4128, once every 4096 values.
inline void NNFilter::prepare() {
    if (pos_ == size_) {
        roll();
    }
}

// The decoder adapts the coefficients right after each value; here the update
// of the previous value is folded into this value's product (the kernels'
// `sign`), over the steps as they stood before the previous value's step was
// stored. So a value's step is stored one value late, here.
__attribute__((always_inline)) inline int32_t NNFilter::finish(int32_t input, int32_t dot) {
    // Adding half a unit before the shift rounds to nearest, in 64 bits so that it cannot
    // overflow. With shift 11, a dot of 3072 (1.5) gives 2 and -3072 gives -1. The shift must be
    // at least 1.
    const int32_t prediction = static_cast<int32_t>((dot + (int64_t{1} << (shift_ - 1))) >> shift_);
    const int32_t output =
        static_cast<int32_t>(static_cast<uint32_t>(input) - static_cast<uint32_t>(prediction));
    // Opposite to the output's sign, as the steps are opposite to the input's: a positive error
    // after a positive input gives -1 * -step, which raises that coefficient.
    sign_ = (output < 0) - (output > 0);

    // Stores the previous value's step, then ages older ones. A step of 32 is halved as the next
    // two steps are stored and once more at the eighth, going 32, 16, 8, 4.
    adapt_[pos_ - 1] = pendingStep_;
    adapt_[pos_ - 2] = static_cast<int16_t>(adapt_[pos_ - 2] >> 1);
    adapt_[pos_ - 3] = static_cast<int16_t>(adapt_[pos_ - 3] >> 1);
    adapt_[pos_ - 9] = static_cast<int16_t>(adapt_[pos_ - 9] >> 1);

    history_[pos_] = saturate16(input);
    const uint32_t magnitude =
        input < 0 ? 0u - static_cast<uint32_t>(input) : static_cast<uint32_t>(input);
    if (input == 0) {
        pendingStep_ = 0;
    } else {
        // 32 for a value far above the running average, 16 above it, else 8.
        const int64_t avg = average_;
        // The two tests add up to 0, 1 or 2. With an average of 100 the limits are 133 and 300:
        // 133 gives step 8, 134 gives 16 and 301 gives 32. The average is the one before this
        // value.
        const int big = (static_cast<int64_t>(magnitude) > avg * 3) +
                        (static_cast<int64_t>(magnitude) > avg + avg / 3);
        const auto step = static_cast<int16_t>(8 << big);
        pendingStep_ = input > 0 ? static_cast<int16_t>(-step) : step;
    }
    // Moves a sixteenth of the way to the magnitude, truncated towards zero: from 0, an input of
    // 1600 gives 100. A difference below 16 leaves it unchanged.
    average_ += static_cast<int32_t>(magnitude - static_cast<uint32_t>(average_)) / 16;
    ++pos_;
    return output;
}

template <NNFilter::Dot dot>
void NNFilter::compressWith(int32_t* data, int count) {
    for (int i = 0; i < count; ++i) {
        prepare();
        // The kernel runs first and changes coef_ using the previous value's sign_; finish then
        // replaces sign_ and advances pos_.
        data[i] = finish(data[i], dot(coef_, adaptWindow(), historyWindow(), order_, sign_));
    }
}

template <NNFilter::Dot dot>
void NNFilter::pairWith(NNFilter& a, int32_t* da, NNFilter& b, int32_t* db, int count) {
    for (int i = 0; i < count; ++i) {
        a.prepare();
        b.prepare();
        // Both products are formed before either finish. Each filter touches only its own state,
        // so the results equal two separate runs, provided a and b are different objects.
        const int32_t dotA = dot(a.coef_, a.adaptWindow(), a.historyWindow(), a.order_, a.sign_);
        const int32_t dotB = dot(b.coef_, b.adaptWindow(), b.historyWindow(), b.order_, b.sign_);
        da[i] = a.finish(da[i], dotA);
        db[i] = b.finish(db[i], dotB);
    }
}

void NNFilter::compressScalar(int32_t* data, int count) {
    compressWith<dotScalar>(data, count);
}

void NNFilter::pairScalar(NNFilter& a, int32_t* da, NNFilter& b, int32_t* db, int count) {
    pairWith<dotScalar>(a, da, b, db, count);
}

#ifdef SX_NN_X86

void NNFilter::compressSse2(int32_t* data, int count) {
    compressWith<dotSse2Any>(data, count);
}

void NNFilter::pairSse2(NNFilter& a, int32_t* da, NNFilter& b, int32_t* db, int count) {
    pairWith<dotSse2Any>(a, da, b, db, count);
}

// flatten: the loop and the kernel are inlined here, where AVX2 code may go.
__attribute__((target("avx2"), flatten)) void NNFilter::compressAvx2(int32_t* data, int count) {
    compressWith<dotAvx2Any>(data, count);
}

// Reached through runPair_, which the constructor points here only if supported() found AVX2;
// elsewhere the instructions would fault.
__attribute__((target("avx2"), flatten)) void NNFilter::pairAvx2(NNFilter& a, int32_t* da,
                                                                 NNFilter& b, int32_t* db,
                                                                 int count) {
    pairWith<dotAvx2Any>(a, da, b, db, count);
}

#else

// The class declares the vector forms on every platform, so here they are defined as the scalar
// loop, which gives the same bits.
void NNFilter::compressSse2(int32_t* data, int count) {
    compressScalar(data, count);
}

void NNFilter::compressAvx2(int32_t* data, int count) {
    compressScalar(data, count);
}

void NNFilter::pairSse2(NNFilter& a, int32_t* da, NNFilter& b, int32_t* db, int count) {
    pairScalar(a, da, b, db, count);
}

void NNFilter::pairAvx2(NNFilter& a, int32_t* da, NNFilter& b, int32_t* db, int count) {
    pairScalar(a, da, b, db, count);
}

#endif
