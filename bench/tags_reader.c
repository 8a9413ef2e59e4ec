/* Reads every tag of the files it is given through SXReadTagList, in one
 * process, as a host listing a collection does; prints the files read, the
 * tags and the pictures found.
 *   tags_reader FILE... */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sxconvert.h"

/* File names as UTF-16; the bench's names are ASCII. */
static void widen(const char* text, SXCHAR* out, size_t size) {
    size_t i = 0;
    for (; text[i] != '\0' && i + 1 < size; ++i) {
        out[i] = (SXCHAR)(unsigned char)text[i];
    }
    out[i] = 0;
}

int main(int argc, char** argv) {
    unsigned long files = 0, tags = 0, pictures = 0;
    for (int i = 1; i < argc; ++i) {
        SXCHAR path[4096];
        widen(argv[i], path, sizeof path / sizeof path[0]);
        SXTagList* list = NULL;
        if (SXReadTagList(path, &list) != 0) {
            fprintf(stderr, "%s: cannot read its tags\n", argv[i]);
            return 1;
        }
        ++files;
        tags += list->count;
        pictures += list->pictureCount;
        SXFreeTagList(list);
    }
    printf("%lu files, %lu tags, %lu pictures\n", files, tags, pictures);
    return 0;
}
