/* Error of decoded PCM against its source, overall and around joins.
 *   pcm_compare SOURCE.raw ONE.raw JOINED.raw CHANNELS JOIN_SAMPLE...
 * The files are 16-bit interleaved PCM; ONE is the one-encoder decode,
 * JOINED the decode of the joined file. Prints the sample counts, the SNR of
 * each against SOURCE, and for windows of 2048 samples: the error energy of
 * JOINED over that of ONE in the window centred on each join, against the
 * same ratio in every other window (tiled). The click test passes when no
 * join's ratio is over the highest elsewhere by more than 0.01 dB (0.2 % of
 * error energy; files that decode nearly the same differ by that much).
 * Exits 1 when the counts differ. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

enum { kWindow = 2048 };

static short* load(const char* name, long* n) {
    FILE* f = fopen(name, "rb");
    if (f == NULL) {
        perror(name);
        exit(2);
    }
    fseek(f, 0, SEEK_END);
    *n = ftell(f) / 2;
    fseek(f, 0, SEEK_SET);
    short* p = malloc(*n * 2 + 2);
    if (fread(p, 2, *n, f) != (size_t)*n)
        exit(2);
    fclose(f);
    return p;
}

/* Error energy of test against ref over frames [a, b). */
static double error(const short* ref, const short* test, int ch, long a, long b) {
    double e = 0;
    for (long i = a * ch; i < b * ch; ++i) {
        double d = (double)ref[i] - test[i];
        e += d * d;
    }
    return e;
}

static int compare(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc < 5)
        return 2;
    long n0, n1, n2;
    short* src = load(argv[1], &n0);
    short* one = load(argv[2], &n1);
    short* joined = load(argv[3], &n2);
    int ch = atoi(argv[4]);
    printf("samples: source %ld, one encoder %ld, joined %ld\n", n0 / ch, n1 / ch, n2 / ch);
    if (n0 != n1 || n0 != n2)
        return 1;
    long frames = n0 / ch;
    double sig = 0;
    for (long i = 0; i < n0; ++i)
        sig += (double)src[i] * src[i];
    double e1 = error(src, one, ch, 0, frames), e2 = error(src, joined, ch, 0, frames);
    printf("SNR: one encoder %.3f dB, joined %.3f dB, difference %.3f dB\n", 10 * log10(sig / e1),
           10 * log10(sig / e2), 10 * log10(sig / e1) - 10 * log10(sig / e2));

    long windows = frames / kWindow;
    double* ratio = malloc(sizeof(double) * windows);
    int joins = argc - 5;
    long used = 0;
    for (long w = 0; w < windows; ++w) {
        long a = w * kWindow, b = a + kWindow;
        int near = 0;
        for (int j = 0; j < joins; ++j) {
            long at = atol(argv[5 + j]);
            near |= at + kWindow / 2 > a && at - kWindow / 2 < b;
        }
        if (!near)
            ratio[used++] = (error(src, joined, ch, a, b) + 1) / (error(src, one, ch, a, b) + 1);
    }
    qsort(ratio, used, sizeof(double), compare);
    printf(
        "windows away from joins: %ld; joined/one error ratio median %.3f dB, 99th percentile "
        "%.3f dB, max %.3f dB\n",
        used, 10 * log10(ratio[used / 2]), 10 * log10(ratio[used * 99 / 100]),
        10 * log10(ratio[used - 1]));
    double worst = -1e9;
    for (int j = 0; j < joins; ++j) {
        long at = atol(argv[5 + j]);
        long a = at - kWindow / 2, b = at + kWindow / 2;
        if (a < 0 || b > frames)
            continue;
        double r = 10 * log10((error(src, joined, ch, a, b) + 1) / (error(src, one, ch, a, b) + 1));
        if (r > worst)
            worst = r;
        if (getenv("COMPARE_VERBOSE"))
            printf("  join at %ld: ratio %.3f dB\n", at, r);
    }
    printf("windows on joins: %d; worst joined/one error ratio %.3f dB\n", joins, worst);
    printf("click test: %s\n",
           joins == 0 || worst <= 10 * log10(ratio[used - 1]) + 0.01 ? "pass" : "FAIL");
    return 0;
}
