// The first two stages of the APE signal path for one channel: a scaled
// first-order filter on each input, then an adaptive predictor from the
// channel's own past (input A) and a companion signal (input B, 0 for mono).
// The arithmetic width follows the decoder the files are checked against:
// 32-bit wrapping sums, or exact 64-bit sums for stereo at the insane level.
#pragma once

#include <cstdint>

class ApePredictor {
  public:
    // Clears the state, as at the start of a frame.
    void reset();
    // The residual of a (this channel's next value) given b (the companion's).
    template <bool kWide>
    int32_t compress(int32_t a, int32_t b);

  private:
    int32_t lastA_;  // previous raw A input
    int32_t lastB_;  // previous raw B input
    int64_t a1_;     // filtered A of the previous step
    int64_t da_[3];  // its last three differences, newest first
    int64_t b1_;     // filtered B of the previous step
    int64_t db_[3];
    int32_t coefA_[4];
    int32_t coefB_[5];
};
