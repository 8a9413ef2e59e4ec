/*
 * Holds one process-wide path, built on first use; references handed out see later assignments.
 */
#include "convert/job_settings.h"

namespace {

DualString& temporaryPathValue() {
    static DualString value;
    return value;
}

}  // namespace

const DualString& temporaryPath() {
    return temporaryPathValue();
}

void setTemporaryPath(const DualString& path) {
    temporaryPathValue() = path;
}
