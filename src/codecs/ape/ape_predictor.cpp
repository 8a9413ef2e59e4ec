/*
 * Turns one input value and its companion into the residual left by a fixed first-order filter and
 * a linear predictor that adapts by sign. reset() loads the starting coefficients and must run
 * before the first value of a frame. compress() then takes the values in order, since each call
 * reads the state the last one left. Narrow and Wide supply the arithmetic, and kWide picks one of
 * them at compile time.
 */
#include "codecs/ape/ape_predictor.h"

#include <type_traits>

namespace {

int sign(int64_t v) {
    return (v > 0) - (v < 0);
}

// Arithmetic of the 32-bit decoder: every sum and product wraps.
struct Narrow {
    using T = int32_t;
    // Goes through uint32_t because signed overflow is undefined while unsigned sums wrap:
    // 2147483647 + 1 gives -2147483648.
    static T add(T x, T y) {
        return static_cast<T>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
    }
    static T sub(T x, T y) {
        return static_cast<T>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
    }
    static T mul(T x, int32_t c) {
        return static_cast<T>(static_cast<uint32_t>(x) * static_cast<uint32_t>(c));
    }
};

// Arithmetic of the 64-bit decoder path; sums of 25-bit values by coefficients
// that move by one a step stay far inside 64 bits.
struct Wide {
    using T = int64_t;
    static T add(T x, T y) { return x + y; }
    static T sub(T x, T y) { return x - y; }
    static T mul(T x, int32_t c) { return x * c; }
};

}  // namespace

void ApePredictor::reset() {
    lastA_ = 0;
    lastB_ = 0;
    a1_ = 0;
    b1_ = 0;
    for (int i = 0; i < 3; ++i) {
        da_[i] = 0;
        db_[i] = 0;
    }
    coefA_[0] = 360;
    coefA_[1] = 317;
    coefA_[2] = -109;
    coefA_[3] = 98;
    for (int32_t& c : coefB_) {
        c = 0;
    }
}

template <bool kWide>
int32_t ApePredictor::compress(int32_t a, int32_t b) {
    using M = std::conditional_t<kWide, Wide, Narrow>;
    using T = typename M::T;

    // Stage 1: x - 31/32 of the previous x.
    const T fa = M::sub(a, static_cast<T>((static_cast<int64_t>(lastA_) * 31) >> 5));
    // The product is taken in 64 bits so it cannot overflow. A previous value of 100 gives 3100 >>
    // 5 = 96, so a new 100 leaves 4.
    const T fb = M::sub(b, static_cast<T>((static_cast<int64_t>(lastB_) * 31) >> 5));
    lastA_ = a;
    lastB_ = b;

    const T a1 = static_cast<T>(a1_);
    const T da1 = static_cast<T>(da_[0]);
    const T da2 = static_cast<T>(da_[1]);
    const T da3 = static_cast<T>(da_[2]);
    const T b1 = static_cast<T>(b1_);
    const T db0 = M::sub(fb, b1);
    const T db1 = static_cast<T>(db_[0]);
    const T db2 = static_cast<T>(db_[1]);
    const T db3 = static_cast<T>(db_[2]);

    // Stage 2: the A prediction uses the past of A, the B prediction the
    // current B and its past.
    T predA = M::mul(a1, coefA_[0]);
    predA = M::add(predA, M::mul(da1, coefA_[1]));
    predA = M::add(predA, M::mul(da2, coefA_[2]));
    predA = M::add(predA, M::mul(da3, coefA_[3]));
    T predB = M::mul(fb, coefB_[0]);
    predB = M::add(predB, M::mul(db0, coefB_[1]));
    predB = M::add(predB, M::mul(db1, coefB_[2]));
    predB = M::add(predB, M::mul(db2, coefB_[3]));
    predB = M::add(predB, M::mul(db3, coefB_[4]));
    // The coefficients carry 10 fraction bits, so 360 weighs a1 by about 0.35. The sum from B is
    // halved before it joins.
    const T residual = M::sub(fa, M::add(predA, predB >> 1) >> 10);

    const int s = sign(residual);
    if (s != 0) {
        // Moves by one at most: with a1 = 50 and a residual of -3, coefA_[0] goes from 360 to 359.
        // A term of zero leaves its coefficient alone.
        coefA_[0] += sign(a1) * s;
        coefA_[1] += sign(da1) * s;
        coefA_[2] += sign(da2) * s;
        coefA_[3] += sign(da3) * s;
        coefB_[0] += sign(fb) * s;
        coefB_[1] += sign(db0) * s;
        coefB_[2] += sign(db1) * s;
        coefB_[3] += sign(db2) * s;
        coefB_[4] += sign(db3) * s;
    }

    da_[2] = da2;
    da_[1] = da1;
    da_[0] = M::sub(fa, a1);
    a1_ = fa;
    db_[2] = db2;
    db_[1] = db1;
    db_[0] = db0;
    b1_ = fb;
    return static_cast<int32_t>(residual);
}

template int32_t ApePredictor::compress<false>(int32_t, int32_t);
template int32_t ApePredictor::compress<true>(int32_t, int32_t);
