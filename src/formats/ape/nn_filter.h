// One adaptive FIR stage of the APE signal path ("NN filter"): predicts each
// value from the last `order` inputs (saturated to 16 bits) with 16-bit
// coefficients, emits the prediction error, and adapts the coefficients by
// sign as the version 3980+ decoders do. The inner loop has SSE2 and AVX2
// forms beside the plain one; all give the same bits.
#pragma once

#include <cstdint>
#include <memory>

class NNFilter {
  public:
    enum class Kernel { Automatic, Scalar, Sse2, Avx2 };

    // order: a multiple of 16; shift: the fraction bits of the coefficients.
    NNFilter(int order, int shift, Kernel kernel = Kernel::Automatic);
    ~NNFilter();
    NNFilter(const NNFilter&) = delete;
    NNFilter& operator=(const NNFilter&) = delete;

    // Whether this machine runs the kernel.
    static bool supported(Kernel kernel);
    // The kernel in use (Automatic resolved).
    Kernel kernel() const { return kernel_; }

    // Clears the coefficients and histories, as at the start of a frame.
    void reset();
    // Replaces each of the count values by its prediction error.
    void compress(int32_t* data, int count);
    // The same for two filters of one order, kernel and shift at once (the
    // two channels of a frame): their dependency chains then overlap.
    static void compressPair(NNFilter& first, int32_t* firstData, NNFilter& second,
                             int32_t* secondData, int count);

  private:
    // A dot kernel: adds sign * adapt[j] to coef[j], then returns the dot
    // product of the new coefficients with history.
    using Dot = int32_t (*)(int16_t* coef, const int16_t* adapt, const int16_t* history, int order,
                            int sign);
    // The loop over the values with a kernel, of one filter and of two.
    template <Dot dot>
    void compressWith(int32_t* data, int count);
    template <Dot dot>
    static void pairWith(NNFilter& a, int32_t* da, NNFilter& b, int32_t* db, int count);
    // The loop over the values, one for each kernel.
    void compressScalar(int32_t* data, int count);
    void compressSse2(int32_t* data, int count);
    void compressAvx2(int32_t* data, int count);
    static void pairScalar(NNFilter& a, int32_t* da, NNFilter& b, int32_t* db, int count);
    static void pairSse2(NNFilter& a, int32_t* da, NNFilter& b, int32_t* db, int count);
    static void pairAvx2(NNFilter& a, int32_t* da, NNFilter& b, int32_t* db, int count);
    // The dot kernel's arguments for the next value.
    const int16_t* adaptWindow() const { return adapt_ + pos_ - 1 - order_; }
    const int16_t* historyWindow() const { return history_ + pos_ - order_; }
    // Rolls the buffers when they are full.
    void prepare();
    void roll();
    // Takes a value's prediction and stores what the value leaves behind;
    // returns the prediction error.
    int32_t finish(int32_t input, int32_t dot);

    int order_;
    int shift_;
    Kernel kernel_;
    void (NNFilter::*run_)(int32_t*, int);
    void (*runPair_)(NNFilter&, int32_t*, NNFilter&, int32_t*, int);
    int keep_;  // entries kept before the write position when the buffers roll
    int size_;  // entries in each roll buffer
    int16_t* coef_;
    int16_t* history_;
    int16_t* adapt_;
    std::unique_ptr<int16_t[], void (*)(void*)> storage_;
    int pos_ = 0;  // where the next value's history and step go
    int32_t average_ = 0;
    int sign_ = 0;             // the last output's sign for the coefficient update still due
    int16_t pendingStep_ = 0;  // the last input's adaptation step, not yet stored
};
