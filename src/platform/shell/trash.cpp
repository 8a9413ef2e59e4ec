/*
 * Passes one file to the desktop's trash, through the Windows shell or GIO, and reduces the
 * outcome to a bool.
 */
#include "platform/shell/trash.h"

#if defined(_WIN32)
#include "platform/win32/win32_shell.h"
#else
#include <gio/gio.h>
#endif

bool moveToTrash(const DualString& path) {
    if (path.empty()) {
        return false;
    }
#if defined(_WIN32)
    return win32RecycleFile(path.wide());
#else
    GFile* file = g_file_new_for_path(path.path());
    GError* error = nullptr;
    const gboolean moved = g_file_trash(file, nullptr, &error);
    // error is set only on failure and belongs to the caller, as does file.
    if (error != nullptr) {
        g_error_free(error);
    }
    g_object_unref(file);
    return moved != FALSE;
#endif
}
