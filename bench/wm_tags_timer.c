/* Times Windows Media tag operations in one process, so that start-up costs
 * stay out of the figures, and times a command the same way for comparison.
 *   wm_tags_timer edit FILE N     N edits that fit the padding; median ms
 *   wm_tags_timer once FILE       one edit; ms
 *   wm_tags_timer read FILE N     N reads (operation 0); median ms
 *   wm_tags_timer run N CMD...    N runs of a command; median ms
 */
#define _POSIX_C_SOURCE 200809L
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include "sxconvert.h"

extern char** environ;

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static double median(double* v, int n) {
    qsort(v, (size_t)n, sizeof *v, by_value);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

static void widen(const char* in, SXCHAR* out, size_t room) {
    size_t i = 0;
    for (; in[i] && i + 1 < room; ++i) {
        out[i] = (SXCHAR)(unsigned char)in[i];
    }
    out[i] = 0;
}

static int edit(const SXCHAR* path, int i) {
    SXCHAR names[32], values[32];
    char value[16];
    widen("WM/Composer", names, 32);
    names[12] = 0;
    snprintf(value, sizeof value, "Bench %06d", i % 1000000);
    widen(value, values, 32);
    WmTagRecord r;
    memset(&r, 0, sizeof r);
    r.operation = 1;
    r.path = path;
    r.attributeCount = 1;
    r.names = names;
    r.values = values;
    r.trackNumber = -1;
    return ReadWriteTags(&r);
}

static int readTags(const SXCHAR* path) {
    WmTagRecord r;
    memset(&r, 0, sizeof r);
    r.path = path;
    const int status = ReadWriteTags(&r);
    ReleaseMemory(&r, NULL);
    return status;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: see the comment at the top\n");
        return 2;
    }
    SXCHAR path[4096];
    if (strcmp(argv[1], "run") != 0) {
        widen(argv[2], path, 4096);
    }
    if (strcmp(argv[1], "once") == 0) {
        const double t0 = now_ms();
        const int status = edit(path, 0);
        printf("%.3f\n", now_ms() - t0);
        return status != 0;
    }
    const int n = atoi(argv[strcmp(argv[1], "run") == 0 ? 2 : 3]);
    double* times = calloc((size_t)n, sizeof *times);
    for (int i = 0; i < n; ++i) {
        const double t0 = now_ms();
        int status = 0;
        if (strcmp(argv[1], "edit") == 0) {
            status = edit(path, i);
        } else if (strcmp(argv[1], "read") == 0) {
            status = readTags(path);
        } else {
            pid_t pid;
            if (posix_spawnp(&pid, argv[3], NULL, NULL, argv + 3, environ) != 0 ||
                waitpid(pid, &status, 0) < 0) {
                status = 1;
            }
        }
        times[i] = now_ms() - t0;
        if (status != 0) {
            fprintf(stderr, "failed: %d\n", status);
            return 1;
        }
    }
    printf("%.3f\n", median(times, n));
    free(times);
    return 0;
}
