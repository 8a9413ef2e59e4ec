/*
 * Checks that NNFilter gives the same 32-bit results whichever kernel computes them, and that a
 * reset filter behaves like a new one. The helper makes a fixed pseudo-random input, sends it
 * through two filters in place and returns both outputs end to end, so one comparison covers both.
 * Filters carry history from call to call, so pieces must be fed in order.
 */
#include "formats/ape/nn_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Kernel = NNFilter::Kernel;

// Prediction errors of a filter over values of several sizes: small, far past
// 16 bits (saturated in the history) and at the ends of 32 bits.
std::vector<int32_t> run(int order, int shift, Kernel kernel, int count, bool paired) {
    std::vector<int32_t> a(static_cast<size_t>(count));
    std::vector<int32_t> b(a.size());
    // The fixed seed gives each run the same input, without which the results could not be
    // compared. It must not be zero, as the shifts and XORs below would then give only zeros.
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The range changes every 3000 values, so 12000 values pass through the four once: -2048
        // to 2047, 24 bits, 32 bits, and -800 to 700.
        const int range = i / 3000 % 4;
        const auto r = static_cast<int32_t>(x);
        a[i] = range == 0 ? r >> 20 : range == 1 ? r >> 8 : range == 2 ? r : (r >> 28) * 100;
        b[i] = a[i] / 3 + (i & 63);
    }
    NNFilter first(order, shift, kernel);
    NNFilter second(order, shift, kernel);
    // Uneven pieces, as frames and chunks give them.
    for (int done = 0, piece = 1; done < count; done += piece, piece = piece * 3 % 2047 + 1) {
        const int n = std::min(piece, count - done);
        if (paired) {
            NNFilter::compressPair(first, a.data() + done, second, b.data() + done, n);
        } else {
            first.compress(a.data() + done, n);
            second.compress(b.data() + done, n);
        }
    }
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The vector kernels, one or two filters at a time, give the plain loop's bits.
TEST(NNFilter, KernelsAgreeBitForBit) {
    const int shapes[][2] = {{16, 11}, {32, 10}, {64, 11}, {256, 13}, {1280, 15}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape[0]);
        const std::vector<int32_t> reference =
            run(shape[0], shape[1], Kernel::Scalar, 12000, false);
        // Scalar is listed again because its paired form has to match too.
        for (const Kernel kernel : {Kernel::Scalar, Kernel::Sse2, Kernel::Avx2}) {
            if (!NNFilter::supported(kernel)) {
                continue;
            }
            SCOPED_TRACE(static_cast<int>(kernel));
            EXPECT_TRUE(run(shape[0], shape[1], kernel, 12000, true) == reference);
            EXPECT_TRUE(run(shape[0], shape[1], kernel, 12000, false) == reference);
        }
    }
}

TEST(NNFilter, ResetStartsOver) {
    std::vector<int32_t> values(5000);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<int32_t>((i * 7919) % 2001) - 1000;
    }
    NNFilter filter(256, 13);
    std::vector<int32_t> once = values;
    filter.compress(once.data(), static_cast<int>(once.size()));
    std::vector<int32_t> again = values;
    filter.reset();
    filter.compress(again.data(), static_cast<int>(again.size()));
    EXPECT_EQ(once, again);
    // Without this, a filter that left the values alone would pass the check above.
    EXPECT_NE(once, values);
}

}  // namespace
