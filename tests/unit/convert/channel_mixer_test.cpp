/*
 * Pins the gains that ChannelMixer uses between channel counts and checks that mixing down does
 * not exceed full scale. Both tests configure the mixer first, then read single gains by output
 * and input channel or mix one frame.
 */
#include "convert/channel_mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(ChannelMixer, Coefficients) {
    const double c = std::sqrt(0.5);
    struct Case {
        uint32_t in, out;
        std::vector<std::vector<double>> rows;
    };
    // About 2.414, so the front gain is 0.414 and the centre and surround gains 0.293 each; a row
    // adds up to 1. The fourth channel is left out of this mix.
    const double n51 = 1 + 2 * c;  // the larger row of 5.1 to stereo, before scaling
    // Mixing up from 2 to 6 fills only the first two outputs and leaves the others silent.
    const Case cases[] = {
        {2, 1, {{0.5, 0.5}}},
        {1, 2, {{1}, {1}}},
        {6, 2, {{1 / n51, 0, c / n51, 0, c / n51, 0}, {0, 1 / n51, c / n51, 0, 0, c / n51}}},
        {6,
         1,
         {{c / (2 * c + 1 + 1), c / (2 * c + 1 + 1), 1 / (2 * c + 1 + 1), 0, 0.5 / (2 * c + 1 + 1),
           0.5 / (2 * c + 1 + 1)}}},
        {8,
         2,
         {{1 / (1 + 3 * c), 0, c / (1 + 3 * c), 0, c / (1 + 3 * c), 0, c / (1 + 3 * c), 0},
          {0, 1 / (1 + 3 * c), c / (1 + 3 * c), 0, 0, c / (1 + 3 * c), 0, c / (1 + 3 * c)}}},
        {4, 2, {{1 / (1 + c), 0, c / (1 + c), 0}, {0, 1 / (1 + c), 0, c / (1 + c)}}},
        {2, 6, {{1, 0}, {0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {3, 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.in) + " to " + std::to_string(k.out));
        ChannelMixer mixer;
        mixer.configure(k.in, k.out);
        ASSERT_EQ(k.rows.size(), k.out);
        for (uint32_t o = 0; o < k.out; ++o) {
            for (uint32_t i = 0; i < k.in; ++i) {
                EXPECT_NEAR(mixer.coefficient(o, i), k.rows[o][i], 1e-12) << o << "," << i;
            }
        }
    }
}

TEST(ChannelMixer, FullScaleStaysInRange) {
    ChannelMixer mixer;
    mixer.configure(6, 2);
    const std::vector<double> loud(6, 1.0);
    double out[2];
    mixer.mix(loud.data(), 1, out);
    EXPECT_LE(out[0], 1.0 + 1e-12);
    EXPECT_LE(out[1], 1.0 + 1e-12);
    // Rules out a mixer that stays in range merely by being too quiet.
    EXPECT_GT(out[0], 0.99);
}

}  // namespace
