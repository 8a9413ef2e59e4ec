// The body of SXConvertFile: one conversion from the host's record, with the
// temporary output file and what happens to the files when the job ends.
#pragma once

#include <cstdint>

#include "convert/conversion_job.h"
#include "convert/type_registry.h"
#include "sxconvert.h"
#include "util/dual_string.h"
#include "util/replacement_file.h"

// Converts params->inputName as params->format asks, with the stages of
// registry, on the calling thread. The output is written to a temporary file
// in the output's folder, created exclusively: "__temp__.wav", or the first
// free "__temp__.N.wav". When the job ends the temporary file is removed
// (failure; result 1 or 2 with DiscardCancelled) or flushed to the disk and
// renamed over the output name; with RecycleInput the input then goes to the
// trash. params->outputName is restored before returning. An output that is
// a pipe or a device (isStreamOutput) is written directly, gets no tags and
// keeps what was written also after a failure or a cancel; only WAV, MP3 and
// Ogg Vorbis go there (others fail with SX_E_UNSUPPORTED_OUTPUT).
// With CopyTags the output gets the input's tags before it is put in place;
// when that fails the last error is SX_W_TAGS_NOT_COPIED and nothing else
// changes.
// Returns -1 on failure (also when another conversion runs, the temporary
// file cannot be created or put in place, or the conversion throws), else the
// last code given to Cancel (0 when none). The job is the process's current
// one while it runs; the calling thread's last error tells the outcome.
int32_t convertFile(ConvertParams* params, const char16_t* encoderDirectory,
                    const TypeRegistry& registry);

// The body of convertFile on a job the caller made (params' names are not
// null): the same files, the same result, and in *lastError what the last
// error becomes. The job's temporaryName is the temporary output.
int32_t convertWithJob(ConversionJob& job, ConvertParams& params, const char16_t* encoderDirectory,
                       const TypeRegistry& registry, HRESULT* lastError);
