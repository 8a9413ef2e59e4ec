/*
 * Passes a path to GIO's trash call and reduces the outcome to a bool; an empty path fails
 * beforehand.
 */
#include "platform/shell/trash.h"

#include <gio/gio.h>

bool moveToTrash(const DualString& path) {
    if (path.empty()) {
        return false;
    }
    GFile* file = g_file_new_for_path(path.path());
    GError* error = nullptr;
    const gboolean moved = g_file_trash(file, nullptr, &error);
    if (error != nullptr) {
        g_error_free(error);
    }
    g_object_unref(file);
    return moved != FALSE;
}
