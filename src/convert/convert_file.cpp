#include "convert/convert_file.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "convert/content_type.h"
#include "convert/conversion_job.h"
#include "convert/last_error.h"
#include "convert/run_job.h"
#include "convert/tag_copy.h"
#include "platform/shell/trash.h"
#include "util/file_ops.h"
#include "util/replacement_file.h"

namespace {

bool sameFile(const DualString& a, const DualString& b) {
    struct stat first;
    struct stat second;
    return ::stat(a.path(), &first) == 0 && ::stat(b.path(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Flushes the finished temporary file to the disk and renames it over the
// final name, with the permission bits of the output it replaces (a new one
// keeps those the umask gave it); with recycle the input goes to the trash. False when the output
// could not be put in place; the temporary file is then removed and the input
// and the old output are where they were (or, when they are one file, the
// input is in the trash). The job keeps why.
bool putInPlace(ConversionJob& job, ReplacementFile& output, const DualString& input,
                bool recycle) {
    if (!output.flush() || !output.keepMode()) {
        job.noteFailure(output.error());
        return false;
    }
    // When the output replaces the input, the input must reach the trash
    // first; if the trash refuses it, it is kept and the output is not put in
    // place. Otherwise the output is put in place first, so that a failing
    // rename leaves the input where it is.
    // An output that is the input by another name (a hard link) takes that
    // name alone: written in place, it would overwrite the input under every
    // name, the trash's too.
    const bool isInput = sameFile(input, output.target());
    if (isInput) {
        output.renameOverLinks();
    }
    const bool replacesInput = recycle && isInput;
    if (replacesInput && !moveToTrash(input)) {
        job.noteFailure(E_ACCESSDENIED);
        output.discard();
        return false;
    }
    if (!output.commit()) {
        job.noteFailure(output.error());
        return false;
    }
    if (recycle && !replacesInput) {
        moveToTrash(input);  // a refusal leaves the input where it is
    }
    return true;
}

// After the pump: removes, keeps or puts in place the temporary output and
// recycles the input, as the pump's result and the request's flags say.
// Returns the final result (-1 when the output could not be put in place).
// output is null for playback, which writes no file, and for a stream output,
// written as the stages went.
int32_t handleFiles(ConversionJob& job, int32_t result, const ConvertParams& params,
                    const TypeRegistry& registry, ReplacementFile* output, HRESULT* tagResult) {
    const bool cancelled = result == 1 || result == 2;
    if (result == -1 || (cancelled && (params.flags & DiscardCancelled) != 0)) {
        if (output != nullptr) {
            output->discard();
        }
        return result;
    }
    const bool recycle = !cancelled && (params.flags & RecycleInput) != 0;
    const DualString input(params.inputName);
    if (output == nullptr) {
        // The file at the final name stays as it is.
        if (recycle) {
            moveToTrash(input);
        }
        return result;
    }
    if ((params.flags & CopyTags) != 0) {
        // The tag library opens the file by name.
        output->close();
        const FormatDescriptor* from = formatOfFile(input, registry);
        const FormatDescriptor* to = registry.formatOfOutput(params.format.outputType);
        *tagResult = TagCopy::run(input, from != nullptr ? from->tags : nullptr, output->name(),
                                  to != nullptr ? to->tags : nullptr, job.gainDb != 0);
    }
    return putInPlace(job, *output, input, recycle) ? result : -1;
}

}  // namespace

int32_t convertWithJob(ConversionJob& job, ConvertParams& params, const char16_t* encoderDirectory,
                       const TypeRegistry& registry, HRESULT* lastError) {
    const char16_t* hostOutputName = params.outputName;
    int32_t result = -1;
    // The outcome of CopyTags: a warning, never the job's result.
    HRESULT tagResult = S_OK;
    std::optional<ReplacementFile> output;
    try {
        const DualString finalName(hostOutputName);
        const OutputEntry* entry = registry.output(params.format.outputType);
        const OutputFile file = entry != nullptr ? entry->file : OutputFile::Seekable;
        DualString temp;
        if (file == OutputFile::None) {
            // Nothing is written, so no name is taken.
            temp = ReplacementFile::conversionName(finalName);
        } else if (isStreamOutput(finalName)) {
            // A pipe or a device is written as the stages go: nothing to put
            // in place, remove or tag afterwards. Only the outputs written in
            // order from their start can go there.
            if (file == OutputFile::Streamable) {
                temp = finalName;
            } else {
                job.noteFailure(SX_E_UNSUPPORTED_OUTPUT);
            }
        } else {
            output.emplace(finalName);
            // Read too: a WAV writer moves its data to widen the header.
            if (output->create(ReplacementFile::TemporaryName::Conversion,
                               GENERIC_READ | GENERIC_WRITE)) {
                temp = output->name();
            } else {
                job.noteFailure(output->error());  // the output's folder cannot be written
            }
        }
        if (!temp.empty()) {
            job.temporaryName = temp;
            params.outputName = job.temporaryName.wide();
            // The writer is given the file created here; a stream it opens.
            result = RunJob(job, params, registry, DualString(encoderDirectory),
                            output ? &output->file() : nullptr);
            result =
                handleFiles(job, result, params, registry, output ? &*output : nullptr, &tagResult);
        }
    } catch (...) {
        // A fault inside the conversion: the stages are gone (RunJob released
        // them), so the temporary file can go too.
        job.releaseStages();
        output.reset();
        result = -1;
    }
    params.outputName = hostOutputName;
    if (result == -1) {
        const HRESULT code = job.failure().code;
        *lastError = failed(code) ? code : E_FAIL;
    } else {
        // S_OK, or the warning of a CopyTags that failed, else a stage's.
        *lastError = tagResult != S_OK ? tagResult : job.warning();
    }
    return result;
}

int32_t convertFile(ConvertParams* params, const char16_t* encoderDirectory,
                    const TypeRegistry& registry) {
    if (params == nullptr || params->inputName == nullptr || params->outputName == nullptr) {
        setLastError(E_INVALIDARG);
        return -1;
    }
    std::unique_ptr<ConversionJob> job;
    try {
        job = std::make_unique<ConversionJob>();
    } catch (...) {
        setLastError(E_OUTOFMEMORY);
        return -1;
    }
    // One conversion at a time: a second call changes nothing.
    if (!job->makeCurrent()) {
        setLastError(SX_E_BUSY);
        return -1;
    }
    HRESULT code = S_OK;
    const int32_t result = convertWithJob(*job, *params, encoderDirectory, registry, &code);
    setLastError(code);
    job->leaveCurrent();
    job.reset();
    return result;
}
