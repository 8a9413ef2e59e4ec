#include "convert/job_settings.h"

namespace {

DualString& temporaryPathValue() {
    static DualString value;
    return value;
}

DualString& encoderDirectoryValue() {
    static DualString value;
    return value;
}

bool highQualityResampleValue = false;

}  // namespace

const DualString& temporaryPath() {
    return temporaryPathValue();
}

void setTemporaryPath(const DualString& path) {
    temporaryPathValue() = path;
}

const DualString& encoderDirectory() {
    return encoderDirectoryValue();
}

void setEncoderDirectory(const DualString& directory) {
    encoderDirectoryValue() = directory;
}

bool highQualityResample() {
    return highQualityResampleValue;
}

void setHighQualityResample(bool enabled) {
    highQualityResampleValue = enabled;
}
