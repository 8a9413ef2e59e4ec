/*
 * Copies the request's values unchanged into one record, so a zero stays zero for the stage that
 * reads it.
 */
#include "convert/stage_settings.h"

StageSettings StageSettings::fromRequest(const ConvertParams& params,
                                         const DualString& encoderDirectory) {
    StageSettings settings;
    settings.encoderDirectory = encoderDirectory;
    settings.channels = params.format.nChannels;
    settings.sampleRate = params.format.nSamplesPerSec;
    settings.bitsPerSample = params.format.wBitsPerSample;
    // The output type is not checked: a value of 5 lands in all three settings.
    settings.wmaKbps = params.format.nAvgBytesPerSec;
    settings.apeLevel = params.format.nAvgBytesPerSec;
    settings.oggQuality = params.format.nAvgBytesPerSec;
    settings.oggBitrate = params.bitrate;
    settings.oggMinBitrate = params.oggMinBitrate;
    settings.oggMaxBitrate = params.oggMaxBitrate;
    return settings;
}
