/* Preloaded into a program under test: a kill() of a process group or of
 * every process (a pid of 0 or below) is not sent, only written as a line to
 * the file $SXTEST_KILL_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>

__attribute__((visibility("default"))) int kill(pid_t pid, int sig) {
    if (pid <= 0) {
        const char* log = getenv("SXTEST_KILL_LOG");
        FILE* file = log != NULL ? fopen(log, "a") : NULL;
        if (file != NULL) {
            fprintf(file, "kill(%d, %d)\n", (int)pid, sig);
            fclose(file);
        }
        return 0;
    }
    int (*next)(pid_t, int) = (int (*)(pid_t, int))dlsym(RTLD_NEXT, "kill");
    return next(pid, sig);
}
