// The first two stages of the APE signal path for one channel: a scaled
// first-order filter on each input, then an adaptive predictor from the
// channel's own past (input A) and a companion signal (input B, 0 for mono).
// The arithmetic width follows the decoder the files are checked against:
// T = int32_t wraps every sum and product at 32 bits as its 32-bit path does;
// T = int64_t sums exactly, as its stereo path does at the insane level.
#pragma once

#include <cstdint>
#include <type_traits>

template <typename T>
class ApePredictor {
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>);

  public:
    // Clears the state, as at the start of a frame.
    void reset() {
        lastA_ = lastB_ = 0;
        a1_ = b1_ = 0;
        for (int i = 0; i < 3; ++i) {
            da_[i] = db_[i] = 0;
        }
        coefA_[0] = 360;
        coefA_[1] = 317;
        coefA_[2] = -109;
        coefA_[3] = 98;
        for (int32_t& c : coefB_) {
            c = 0;
        }
    }

    // The residuals of count values a[i] (this channel's) given b[i] (the
    // companion's), into out.
    void compress(const int32_t* a, const int32_t* b, int32_t* out, int count) {
        // The state lives in locals for the loop: out may alias nothing here,
        // but the compiler cannot know that of members.
        int32_t lastA = lastA_, lastB = lastB_;
        T a1 = a1_, da1 = da_[0], da2 = da_[1], da3 = da_[2];
        T b1 = b1_, db1 = db_[0], db2 = db_[1], db3 = db_[2];
        int32_t cA0 = coefA_[0], cA1 = coefA_[1], cA2 = coefA_[2], cA3 = coefA_[3];
        int32_t cB0 = coefB_[0], cB1 = coefB_[1], cB2 = coefB_[2], cB3 = coefB_[3], cB4 = coefB_[4];
        for (int i = 0; i < count; ++i) {
            // Stage 1: x - 31/32 of the previous x.
            const T fa = sub(a[i], static_cast<T>((static_cast<int64_t>(lastA) * 31) >> 5));
            const T fb = sub(b[i], static_cast<T>((static_cast<int64_t>(lastB) * 31) >> 5));
            lastA = a[i];
            lastB = b[i];

            // Stage 2: A is predicted from its past, B from its present and past.
            const T db0 = sub(fb, b1);
            T predA = mul(a1, cA0);
            predA = add(predA, mul(da1, cA1));
            predA = add(predA, mul(da2, cA2));
            predA = add(predA, mul(da3, cA3));
            T predB = mul(fb, cB0);
            predB = add(predB, mul(db0, cB1));
            predB = add(predB, mul(db1, cB2));
            predB = add(predB, mul(db2, cB3));
            predB = add(predB, mul(db3, cB4));
            const T residual = sub(fa, add(predA, predB >> 1) >> 10);
            out[i] = static_cast<int32_t>(residual);

            // Each coefficient moves one step towards shrinking the residual.
            const int s = sign(residual);
            cA0 += sign(a1) * s;
            cA1 += sign(da1) * s;
            cA2 += sign(da2) * s;
            cA3 += sign(da3) * s;
            cB0 += sign(fb) * s;
            cB1 += sign(db0) * s;
            cB2 += sign(db1) * s;
            cB3 += sign(db2) * s;
            cB4 += sign(db3) * s;

            da3 = da2;
            da2 = da1;
            da1 = sub(fa, a1);
            a1 = fa;
            db3 = db2;
            db2 = db1;
            db1 = db0;
            b1 = fb;
        }
        lastA_ = lastA;
        lastB_ = lastB;
        a1_ = a1;
        da_[0] = da1;
        da_[1] = da2;
        da_[2] = da3;
        b1_ = b1;
        db_[0] = db1;
        db_[1] = db2;
        db_[2] = db3;
        coefA_[0] = cA0;
        coefA_[1] = cA1;
        coefA_[2] = cA2;
        coefA_[3] = cA3;
        coefB_[0] = cB0;
        coefB_[1] = cB1;
        coefB_[2] = cB2;
        coefB_[3] = cB3;
        coefB_[4] = cB4;
    }

  private:
    using U = std::make_unsigned_t<T>;
    static T add(T x, T y) { return static_cast<T>(static_cast<U>(x) + static_cast<U>(y)); }
    static T sub(T x, T y) { return static_cast<T>(static_cast<U>(x) - static_cast<U>(y)); }
    static T mul(T x, int32_t c) {
        return static_cast<T>(static_cast<U>(x) * static_cast<U>(static_cast<T>(c)));
    }
    static int sign(T v) { return (v > 0) - (v < 0); }

    int32_t lastA_;  // previous raw inputs
    int32_t lastB_;
    T a1_;     // filtered A of the previous step
    T da_[3];  // its last three differences, newest first
    T b1_;     // filtered B of the previous step
    T db_[3];
    int32_t coefA_[4];
    int32_t coefB_[5];
};
