// sxconvert convert IN OUT [options]: one conversion with a progress bar,
// pause on a key and cancel on Ctrl-C.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "args.h"
#include "commands.h"
#include "content_type.h"
#include "convert_request.h"
#include "exit_status.h"
#include "format_list.h"
#include "input_info.h"
#include "interrupt_guard.h"
#include "option_table.h"
#include "os.h"
#include "replace_question.h"
#include "scratch_folder.h"
#include "sxconvert.h"
#include "tag_settings.h"
#include "util/utf_text.h"

namespace {

// Audio this much shorter than the input's header says is an early end.
constexpr uint64_t kEarlyEndMs = 250;

// Turns milliseconds into M:SS, or H:MM:SS from one hour up, dropping the fraction rather than
// rounding. For 3725000 ms, s is 3725, giving 1 hour, 3725 / 60 % 60 = 2 minutes and 5 seconds:
// "1:02:05". 65999 ms gives "1:05".
std::string clock(uint64_t ms) {
    const uint64_t s = ms / 1000;
    char text[32];
    if (s >= 3600) {
        std::snprintf(
            text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
            static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    }
    return text;
}

// ---- The terminal ----

// ---- The watcher: progress, keys and cancel while the conversion runs ----

struct Watch {
    uint64_t durationMs = 0;
    bool showProgress = false;
    bool keys = false;
    std::atomic<bool> done{false};
    os::Wakeup ended;  // set once done is, so the watcher ends at once
    bool cancelRequested = false;
    bool paused = false;
    size_t lastWidth = 0;
};

// Redraws the progress line in place. The position is in milliseconds like durationMs; with no
// known duration only the converted time is shown.
void draw(Watch& w) {
    const uint32_t position = GetFileStatus();
    std::string line;
    if (w.durationMs > 0) {
        // The clamp keeps the percentage at 100 or less and the count of dashes from going
        // negative when the position runs past the expected duration. The 64-bit type also
        // matters: in 32 bits, at * 100 would overflow after about 11.9 hours.
        const uint64_t at = std::min<uint64_t>(position, w.durationMs);
        const int percent = static_cast<int>(at * 100 / w.durationMs);
        constexpr int kWidth = 30;
        // Integer division rounds down: 50000 of 200000 ms gives 25 percent and 50000 * 30 /
        // 200000 = 7 marks, followed by 23 dashes.
        const int filled = static_cast<int>(at * kWidth / w.durationMs);
        line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "] " +
               std::to_string(percent) + "%  " + clock(at) + " / " + clock(w.durationMs);
    } else {
        line = clock(position) + " converted";
    }
    if (w.paused) {
        line += "  paused (space resumes)";
    }
    if (w.cancelRequested) {
        line += "  cancelling";
    }
    const size_t width = line.size();
    // The carriage return does not erase anything, so a line shorter than the last one, for
    // example after the paused note goes, is padded with spaces to cover the old tail.
    if (width < w.lastWidth) {
        line += std::string(w.lastWidth - width, ' ');
    }
    // Stores the width without the padding: the padded cells are already blank and need no
    // covering next time.
    w.lastWidth = width;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

void watch(Watch& w, const os::Wakeup* interrupt) {
    while (!w.done) {
        // The wake-up stays set once a stop came: left out then, so the loop
        // does not spin on it.
        const int ready = os::waitFor(w.cancelRequested ? nullptr : interrupt,
                                      w.ended.ready() ? &w.ended : nullptr, w.keys, 100);
        if (ready != os::kTimeout) {
            if (InterruptGuard::requested()) {
                w.cancelRequested = true;
            }
            if ((ready & os::kKey) != 0) {
                char key;
                if (os::readKey(&key)) {
                    if (key == ' ' || key == 'p' || key == 'P') {
                        w.paused = Pause() == 1;
                    } else if (key == 'q' || key == 'Q') {
                        w.cancelRequested = true;
                    }
                }
            }
        }
        // Repeated while the call runs, so a cancel that came before the job
        // was ready still reaches it.
        if (w.cancelRequested && !w.done) {
            Cancel(1);
        }
        if (w.showProgress && !w.done) {
            draw(w);
        }
    }
}

// ---- Options ----

bool stopRequested() {
    // Wraps the static check as a plain function that copyStream can call back while it copies.
    return InterruptGuard::requested();
}

// WAV, MP3, Ogg Vorbis and Opus outputs are written in order, with nothing
// to rewrite at the end: they stream to a pipe.
bool streamableType(int type) {
    return type == SX_OUTPUT_WAV || type == SX_OUTPUT_MP3 || type == SX_OUTPUT_OGG ||
           type == SX_OUTPUT_OPUS;
}

// A pipe, a socket or a device: no regular file and no folder.
bool isStreamMode(mode_t mode) {
    return !S_ISREG(mode) && !S_ISDIR(mode);
}
bool isStreamPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && isStreamMode(st.st_mode);
}

// Works out the plan from the positionals and --type/--from; an error text
// on bad usage, else "".
std::string plan(const Args& args, ConvertPlan& p) {
    if (args.positionals().size() != 2) {
        return "convert needs IN and OUT";
    }
    if (args.flag("overwrite") && args.flag("no-clobber")) {
        return "-y (--overwrite) and -n (--no-clobber) exclude each other";
    }
    p.in = args.positionals()[0];
    p.out = args.positionals()[1];
    p.fromStdin = p.in == "-";
    p.toStdout = p.out == "-";
    if (const auto name = args.value("type")) {
        p.type = outputTypeFor(*name);
        if (p.type < 0) {
            return "unknown output type '" + *name + "' (" + fileTypeNames() + ")";
        }
    } else if (p.toStdout) {
        return "writing to standard output needs the output type: give --type (-t)";
    } else {
        const std::string extension = os::utf8(os::fsPath(p.out).extension());
        p.type = outputTypeFor(extension.empty() ? "" : extension.substr(1));
        if (p.type < 0) {
            return "cannot tell the output type from '" + p.out + "'; give --type";
        }
    }
    int inType = -1;
    if (const auto from = args.value("from")) {
        inType = outputTypeFor(*from);
        if (inType < 0) {
            return "unknown input type '" + *from + "' (" + fileTypeNames() + ")";
        }
    } else if (p.fromStdin) {
        p.typeByContent = true;  // told once standard input is saved
    } else {
        // What the file holds decides over its name.
        std::string warning;
        inType = readTypeOf(p.in, &warning);
        if (!warning.empty()) {
            p.warnings.push_back(warning);
        }
        if (inType < 0 && !inspectInput(p.in).known) {
            return p.in +
                   ": unsupported input format (the name must end in wav, mp3, wma, ogg, oga or "
                   "ape, or give --from)";
        }
    }
    // A name the library would not read as its type is read through a link
    // that has the type's own extension.
    // (Through a symbolic link in the private folder: it works across file
    // systems and leaves the input's own links and times as they are.)
    p.libraryIn = p.typeByContent ? std::string("in.saved")
                  : p.fromStdin || args.value("from") || (inType >= 0 && !namedAs(p.in, inType))
                      ? "in." + outputExtension(inType)
                      : p.in;
    p.libraryOut = p.toStdout ? "out." + outputExtension(p.type) : p.out;
    if (!p.toStdout && isStreamPath(p.out)) {
        if (!streamableType(p.type)) {
            return p.out + " is a pipe or a device, and " + typeTitle(p.type) +
                   " output cannot be written in order: name a file, or give - for standard "
                   "output";
        }
        p.streamed = true;
    }
    if (p.toStdout && os::isTerminal(STDOUT_FILENO)) {
        return "standard output is a terminal; redirect it to a file or a pipe";
    }
    return "";
}

}  // namespace

// The folder of a path as a user knows it, with its final '/': the current
// one by its own path.
std::string folderOfPath(const std::string& path) {
    if (path.find('/') != std::string::npos) {
        return path.substr(0, path.find_last_of('/') + 1);
    }
    std::error_code failed;
    const std::string here = os::utf8(std::filesystem::current_path(failed));
    return failed ? std::string("./") : here + "/";
}

// Checks what the library cannot explain when it fails.
std::string checkConversion(const ConvertPlan& p) {
    if (!p.fromStdin) {
        if (access(p.in.c_str(), R_OK) != 0) {
            return "cannot read " + p.in + ": " + std::strerror(errno);
        }
        if (std::filesystem::is_directory(os::fsPath(p.in))) {
            return p.in + " is a folder";
        }
    }
    if (!p.toStdout && !p.streamed) {
        const std::string folder = folderOfPath(p.out);
        if (access(folder.c_str(), W_OK) != 0) {
            return "cannot write into the folder " + folder + ": " + std::strerror(errno);
        }
        if (std::filesystem::is_directory(os::fsPath(p.out))) {
            return p.out + " is a folder";
        }
    }
    // Links, "./" and hard links too: one device and inode.
    if (!p.fromStdin && !p.toStdout && os::sameFile(p.in, p.out)) {
        return "cannot convert " + p.in + " into itself: " + p.out +
               " is the same file; nothing changed";
    }
    if (p.type == SX_OUTPUT_MP3 &&
        !std::filesystem::exists(os::fsPath(encoderFolder() + os::kEncoderFile))) {
        return std::string("the MP3 encoder library ") + os::kEncoderFile + " is not in " +
               encoderFolder();
    }
    return "";
}

namespace {

// What to do about an existing OUT.
Overwrite overwriteDecision(const Args& args, const ConvertPlan& p) {
    if (p.toStdout || p.streamed) {
        return Overwrite::Go;
    }
    return replaceDecision(p.out, args.flag("overwrite"), args.flag("no-clobber"), p.fromStdin);
}

std::string sizeText(uint64_t bytes) {
    char text[32];
    if (bytes >= 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    } else {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    }
    return text;
}

// "out.ogg: 81.2 KiB, 133 kbit/s, 0:05.00, 48.2x real time"
// A stream's size is not known: its line has the duration and the speed.
std::string summary(const std::string& name, uint64_t bytes, uint64_t durationMs, double seconds,
                    bool sized) {
    std::string line = name + ":" + (sized ? " " + sizeText(bytes) : "");
    if (durationMs > 0) {
        char text[96];
        const double audio = static_cast<double>(durationMs) / 1000;
        if (sized) {
            std::snprintf(text, sizeof text, " %.0f kbit/s,", bytes * 8 / audio / 1000);
            line += std::string(",") + text;
        }
        std::snprintf(text, sizeof text, " %s.%02llu", clock(durationMs).c_str(),
                      static_cast<unsigned long long>(durationMs % 1000 / 10));
        line += text;
        if (seconds > 0) {
            std::snprintf(text, sizeof text, ", %.1fx real time", audio / seconds);
            line += text;
        }
    }
    return line;
}

std::string channelWords(unsigned channels) {
    return channels == 1   ? "mono"
           : channels == 2 ? "stereo"
                           : std::to_string(channels) + " channels";
}

// What the request asks of the encoder, in words: "44100 Hz, stereo (joint
// stereo), 128 kbit/s".
std::string settingWords(const ConvertParams& params) {
    const ConvertFormat& f = params.format;
    std::string text = std::to_string(f.nSamplesPerSec) + " Hz, ";
    const std::string bits = std::to_string(f.wBitsPerSample) + "-bit";
    switch (f.outputType) {
        case SX_OUTPUT_MP3: {
            static const char* const kModes[] = {"stereo", "joint stereo", "dual channel", "mono"};
            text += f.nChannels == 3
                        ? std::string("mono, ")
                        : "stereo (" +
                              std::string(kModes[params.mp3Mode < 4 ? params.mp3Mode : 1]) + "), ";
            text += params.vbrEnabled != 0
                        ? "variable bit rate, quality " + std::to_string(params.vbrQuality) + ", " +
                              std::to_string(params.vbrMinBitrate) + " to " +
                              std::to_string(params.vbrMaxBitrate) + " kbit/s"
                        : std::to_string(params.bitrate) + " kbit/s";
            break;
        }
        case SX_OUTPUT_OGG:
            text += channelWords(f.nChannels == 0 ? 2 : f.nChannels) + ", ";
            text += params.bitrate != 0
                        ? "managed, " + std::to_string(params.bitrate / 1000) + " kbit/s nominal"
                        : "quality " + std::to_string(f.nAvgBytesPerSec);
            break;
        case SX_OUTPUT_OPUS:
            text += channelWords(f.nChannels == 0 ? 2 : f.nChannels) + ", ";
            text += params.bitrate != 0 ? std::to_string(params.bitrate / 1000) + " kbit/s"
                                        : "quality " + std::to_string(f.nAvgBytesPerSec);
            break;
        case SX_OUTPUT_WMA:
        case SX_OUTPUT_AAC:
            text += channelWords(f.nChannels == 0 ? 2 : f.nChannels) + ", " +
                    std::to_string(f.nAvgBytesPerSec) + " kbit/s";
            break;
        case SX_OUTPUT_APE:
            text += channelWords(f.nChannels == 0 ? 2 : f.nChannels) + ", " + bits +
                    ", compression level " + std::to_string(f.nAvgBytesPerSec);
            break;
        default:
            text += channelWords(f.nChannels == 0 ? 2 : f.nChannels) + ", " + bits +
                    (formatOfOutput(f.outputType) != nullptr &&
                             formatOfOutput(f.outputType)->floatOutputType == f.outputType
                         ? " float"
                         : " PCM");
            break;
    }
    text += (params.flags & HighQualityResample) != 0 ? "; high-quality resampling"
                                                      : "; fast resampling";
    text += (params.flags & CopyTags) != 0 ? ", tags copied" : ", no tags copied";
    if ((params.flags & DiscardCancelled) != 0) {
        text += ", a cancelled output discarded";
    }
    if ((params.flags & RecycleInput) != 0) {
        text += ", the input moved to the trash after";
    }
    return text;
}

void describe(const ConvertPlan& p, const ConvertRequest& r) {
    const std::string in = p.fromStdin ? "standard input" : p.in;
    if (r.info.known) {
        std::fprintf(stderr, "sxconvert: reading %s: %u Hz, %s, %u-bit, %s\n", in.c_str(),
                     r.info.sampleRate, channelWords(r.info.channels).c_str(), r.info.bitsPerSample,
                     clock(r.info.durationMs).c_str());
    } else {
        std::fprintf(stderr, "sxconvert: reading %s\n", in.c_str());
    }
    std::string type = outputExtension(p.type);
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::fprintf(stderr, "sxconvert: writing %s as %s: %s\n",
                 p.toStdout ? "standard output" : p.out.c_str(), type.c_str(),
                 settingWords(r.params).c_str());
    if (p.libraryIn != p.in || p.libraryOut != p.out) {
        std::fprintf(stderr, "sxconvert: through %s and %s\n", p.libraryIn.c_str(),
                     p.libraryOut.c_str());
    }
    if (p.type == SX_OUTPUT_MP3) {
        std::fprintf(stderr, "sxconvert: the MP3 encoder: %s%s\n", encoderFolder().c_str(),
                     os::kEncoderFile);
    }
}

// Lets a status text continue a line after "name: ". Only A to Z is changed, so empty text and
// text starting with another character pass through as they are.
std::string lowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

// A failed conversion in words: the file the failure concerns, and why.
std::string conversionFailure(int32_t code, const std::string& in, const std::string& out) {
    if (code >= 0) {
        return "converting " + in + " into " + out + " failed";
    }
    const std::string text = statusText(code);
    switch (SXGetErrorCategory(code)) {
        case SX_ERROR_INPUT_CONTENT:
        case SX_ERROR_INPUT_FORMAT:
            return in + ": " + lowerFirst(text);
        case SX_ERROR_INPUT_READ:
            return "cannot read " + in + ": " + text;
        case SX_ERROR_OUTPUT_FORMAT:
            return out + ": " + lowerFirst(text);
        case SX_ERROR_OUTPUT_WRITE:
            return "cannot write " + out + ": " + text;
        case SX_ERROR_ACCESS:
            // The library writes a temporary file in the output's folder.
            return "cannot write into the folder " + folderOfPath(out) + ": " + text;
        case SX_ERROR_ENCODER:
            return text + " (" + encoderFolder() + os::kEncoderFile + ")";
        default:
            return "converting " + in + " into " + out + " failed: " + text;
    }
}

// Puts standard input, or a link to IN, where the library reads it.
std::string prepareInput(const ConvertPlan& p) {
    if (p.libraryIn == p.in) {
        return "";
    }
    if (!p.fromStdin) {
        return linkInput(p.in, p.libraryIn);
    }
    const int fd = ::open(p.libraryIn.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return "cannot save standard input: " + std::string(std::strerror(errno));
    }
    std::string error;
    const bool copied = copyStream(STDIN_FILENO, fd, stopRequested, &error);
    if (close(fd) != 0 && copied) {
        return "cannot save standard input: " + std::string(std::strerror(errno));
    }
    if (!copied) {
        return stopRequested() ? "" : "standard input: " + error;
    }
    return "";
}

// Copies the finished output to standard output.
std::string deliverOutput(const ConvertPlan& p) {
    const int fd = ::open(p.libraryOut.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "cannot read the converted output: " + std::string(std::strerror(errno));
    }
    std::string error;
    bool copied;
    {
        // A reader that stops early gives EPIPE, not a silent death.
        os::BrokenPipeAsError brokenPipe;
        copied = copyStream(fd, STDOUT_FILENO, stopRequested, &error);
    }
    close(fd);
    return copied || stopRequested() ? "" : "standard output: " + error;
}

// What follows a usage error of a planned conversion.
const char kMore[] = "\n(sxconvert convert --help lists the options)";

// Reads the --set values into *settings; a usage error text, or "".
std::string tagSettingsProblem(const Args& args, const ConvertPlan& p,
                               std::vector<TagPair>* settings) {
    std::string problem = parseTagSettings(args.values("set"), settings);
    const TagFormat format = tagFormatOf(toUtf16(p.libraryOut));
    if (problem.empty() && !settings->empty() && format == TagFormat::None) {
        problem = "--set needs OUT named by its type (." + outputExtension(p.type) + ")";
    }
    for (const TagPair& setting : *settings) {
        if (problem.empty()) {
            problem = tagNameRefusal(format, setting.name, p.toStdout ? "standard output" : p.out);
        }
    }
    if (problem.empty() && !settings->empty() && p.streamed) {
        problem = "--set needs OUT to be a file, not a pipe or a device";
    }
    return problem;
}

// Standard output that is a pipe gets the output as it is encoded; a regular
// file there, tags to set, or a type that is rewritten at its end go through
// a file that is copied there at the end.
void chooseStreaming(ConvertPlan& p, bool tagsToSet) {
    struct stat out {};
    if (p.toStdout && streamableType(p.type) && !tagsToSet && fstat(STDOUT_FILENO, &out) == 0 &&
        isStreamMode(out.st_mode) && os::standardOutputName() != nullptr) {
        p.libraryOut = os::standardOutputName();
        p.streamed = true;
    }
}

// Puts the library's input and output names in the scratch folder where
// they are not the user's, and standard input there; the status to exit
// with when that fails.
std::optional<int> placeFiles(ConvertPlan& p, ScratchFolder& scratch) {
    const bool scratchOut = p.libraryOut != p.out && !p.streamed;
    if (p.libraryIn != p.in || scratchOut) {
        std::string error;
        if (!scratch.make(&error)) {
            return fail(error, kExitFailed);
        }
        p.libraryIn = p.libraryIn == p.in ? p.in : scratch.file(p.libraryIn);
        p.libraryOut = scratchOut ? scratch.file(p.libraryOut) : p.libraryOut;
    }
    const std::string inputProblem = prepareInput(p);
    if (!inputProblem.empty() || stopRequested()) {
        return inputProblem.empty() ? fail("cancelled; nothing converted", kExitCancelled)
                                    : fail(inputProblem, kExitFailed);
    }
    if (!p.typeByContent) {
        return std::nullopt;
    }
    const int held = contentTypeOf(p.libraryIn);
    if (held < 0) {
        return fail("cannot tell the type of standard input from what it holds: give --from TYPE",
                    kExitUsage);
    }
    const std::string named = scratch.file("in." + outputExtension(held));
    if (!os::replaceFile(p.libraryIn, named)) {
        return fail("cannot save standard input: " + std::string(std::strerror(errno)),
                    kExitFailed);
    }
    p.libraryIn = named;
    return std::nullopt;
}

// Fills request from the options and the plan, sets the thread count and
// prints the warnings (and, with -v, the settings); the status to exit with
// when the request cannot run.
std::optional<int> makeRequest(Args& args, const ConvertPlan& p, ConvertRequest& request) {
    const std::string usageError = buildRequest(args, p.libraryIn, p.libraryOut, p.type, request);
    if (!usageError.empty()) {
        return fail(usageError + kMore, kExitUsage);
    }
    int32_t threads = 0;
    const std::string threadsError = threadCount(args, 0, &threads);
    if (!threadsError.empty()) {
        return fail(threadsError + kMore, kExitUsage);
    }
    SXSetThreadCount(threads);
    const std::string loudnessError = setLoudnessTarget(args);
    if (!loudnessError.empty()) {
        return fail(loudnessError + kMore, kExitUsage);
    }
    if (p.requiredInput != SX_INPUT_UNKNOWN &&
        (!request.info.known || request.info.inputType != p.requiredInput)) {
        // A file the library refuses for another reason than its content
        // (its rate, a missing module) says so.
        const int32_t why = request.info.known ? SX_E_BAD_INPUT : request.info.error;
        const bool otherReason = SXGetErrorCategory(why) != SX_ERROR_NONE &&
                                 SXGetErrorCategory(why) != SX_ERROR_INPUT_CONTENT;
        return fail(p.in + ": " + (otherReason ? statusText(why) : p.wrongInput), kExitFailed);
    }
    if (p.inputBits) {
        request.params.format.wBitsPerSample = request.info.bitsPerSample;
    }
    request.params.flags |= p.addFlags;
    request.params.flags &= static_cast<uint8_t>(~p.dropFlags);
    if ((request.params.flags & RecycleInput) != 0 && p.libraryIn != p.in) {
        request.params.flags &= static_cast<uint8_t>(~RecycleInput);
        request.warnings.push_back("--recycle-input is ignored for " +
                                   std::string(p.fromStdin ? "standard input" : "this name") +
                                   "; IN is kept");
    }
    request.warnings.insert(request.warnings.begin(), p.warnings.begin(), p.warnings.end());
    for (const std::string& warning : request.warnings) {
        std::fprintf(stderr, "sxconvert: warning: %s\n", warning.c_str());
    }
    if (args.flag("verbose")) {
        describe(p, request);
        setenv("SXCONVERT_FFMPEG_LOG", "1", 0);  // FFmpeg's own messages, too
    }
    return std::nullopt;
}

// Runs the conversion with the watcher beside it: the progress bar, the keys
// and the stop signals. SXConvertFile's result.
int32_t convertWatched(const ConvertPlan& p, ConvertRequest& request, Watch& w,
                       const os::Wakeup* interrupt) {
    os::KeyMode keys;
    w.keys = keys.active() && !p.fromStdin;
    std::thread watcher(watch, std::ref(w), interrupt);
    const std::u16string folder = toUtf16(encoderFolder(), Malformed::Escape);
    int32_t result;
    {
        // A reader of a stream that stops early gives a write error, not a
        // silent death.
        std::optional<os::BrokenPipeAsError> brokenPipe;
        if (p.streamed) {
            brokenPipe.emplace();
        }
        result = SXConvertFile(&request.params, folder.c_str());
    }
    w.done = true;
    w.ended.set();
    watcher.join();
    return result;
}

// The status and the messages of a conversion that did not complete, or of
// one that completed as a stop came; none for a completed one.
std::optional<int> unfinished(int32_t result, bool interrupted, const ConvertPlan& p,
                              const ConvertRequest& request) {
    const std::string shownOut = p.toStdout ? "standard output" : p.out;
    const std::string shownIn = p.fromStdin ? "standard input" : p.in;
    if (result == -1) {
        return fail(conversionFailure(SXGetLastError(), shownIn, shownOut), kExitFailed);
    }
    if (result == 0 && interrupted) {
        // The stop came as the conversion ended.
        std::fprintf(stderr, "sxconvert: interrupted; %s\n",
                     p.toStdout && !p.streamed ? "nothing was written to standard output"
                                               : (shownOut + " is complete").c_str());
        return kExitCancelled;
    }
    if (result == 1) {
        const std::string what =
            p.streamed ? shownOut + " has what was encoded so far"
            : (request.params.flags & DiscardCancelled) != 0 || p.toStdout
                ? "the partial output was discarded, " + shownOut + " is unchanged"
                : p.out + " holds the part converted so far";
        std::fprintf(stderr, "sxconvert: cancelled; %s\n", what.c_str());
        return kExitCancelled;
    }
    return std::nullopt;
}

// After a completed conversion: the tags to set, the copy to standard
// output, the warning of an early end and the summary line.
int finish(const ConvertPlan& p, const ConvertRequest& request,
           const std::vector<TagPair>& tagSettings, const Watch& w, double seconds, bool quiet) {
    const std::string shownOut = p.toStdout ? "standard output" : p.out;
    const std::string shownIn = p.fromStdin ? "standard input" : p.in;
    if (!tagSettings.empty()) {
        const int32_t tagged = mergeTagSettings(p.libraryOut, tagSettings);
        if (tagged != 0) {
            return fail(
                shownOut + " was written, but its tags could not be set: " + statusText(tagged),
                kExitFailed);
        }
    }
    std::error_code ignored;
    const uint64_t bytes =
        p.streamed ? 0 : std::filesystem::file_size(os::fsPath(p.libraryOut), ignored);
    const InputInfo written = p.streamed ? InputInfo{} : inspectInput(p.libraryOut);
    if (p.toStdout && !p.streamed) {
        const std::string error = deliverOutput(p);
        if (!error.empty() || stopRequested()) {
            return error.empty() ? fail("cancelled while writing standard output", kExitCancelled)
                                 : fail(error, kExitFailed);
        }
    }
    // An input shorter than its header says converts what it holds. (The
    // library reads a WAV file's data to its end.)
    const uint64_t declared = request.info.inputType == SX_INPUT_WAV ? declaredWavMs(p.libraryIn)
                                                                     : request.info.durationMs;
    const uint64_t converted = written.durationMs > 0 ? written.durationMs : w.durationMs;
    if (converted > 0 && converted + kEarlyEndMs < declared) {
        std::fprintf(stderr, "sxconvert: warning: %s ends early at %s (its header says %s)\n",
                     shownIn.c_str(), clock(converted).c_str(), clock(declared).c_str());
    }
    if (!quiet) {
        std::fprintf(stderr, "%s\n",
                     summary(shownOut, bytes == static_cast<uint64_t>(-1) ? 0 : bytes, converted,
                             seconds, !p.streamed)
                         .c_str());
    }
    return 0;
}

}  // namespace

int convertCommand(int argc, char** argv, int first) {
    Args args(argc, argv, first, *commandSpec("convert"));
    if (const auto status = args.early(Args::Wording::Hint)) {
        return *status;
    }
    ConvertPlan p;
    const std::string usageError = plan(args, p);
    if (!usageError.empty()) {
        return fail(usageError + args.hint(), kExitUsage);
    }
    const std::string problem = checkConversion(p);
    if (!problem.empty()) {
        return fail(problem, kExitFailed);
    }

    switch (overwriteDecision(args, p)) {
        case Overwrite::Go:
            break;
        case Overwrite::Skip:
            if (!args.flag("quiet")) {
                std::fprintf(stderr, "sxconvert: %s exists; kept as it is (-n)\n", p.out.c_str());
            }
            return 0;
        case Overwrite::Refuse:
            return fail(p.out + " exists; give -y (--overwrite) to replace it or -n " +
                            "(--no-clobber) to keep it",
                        kExitFailed);
        case Overwrite::Declined:
            return fail(p.out + " exists and was kept; nothing converted", kExitCancelled);
    }
    return runPlannedConversion(args, p);
}

int runPlannedConversion(Args& args, ConvertPlan& p) {
    // Tags set on top of the copied ones, checked before anything runs.
    std::vector<TagPair> tagSettings;
    const std::string tagProblem = tagSettingsProblem(args, p, &tagSettings);
    if (!tagProblem.empty()) {
        return fail(tagProblem + kMore, kExitUsage);
    }
    chooseStreaming(p, !tagSettings.empty());
    // Every stop signal, the second as well as the first, cancels the work:
    // the library removes or puts in place its temporary file, the scratch
    // folder goes, and the tool exits with 1.
    InterruptGuard interrupts;
    if (!interrupts.ready()) {
        return fail(std::string("cannot set up: ") + std::strerror(errno), kExitFailed);
    }
    ScratchFolder scratch;
    if (const auto status = placeFiles(p, scratch)) {
        return *status;
    }
    ConvertRequest request;
    if (const auto status = makeRequest(args, p, request)) {
        return *status;
    }
    Watch w;
    w.durationMs = request.info.durationMs;
    w.showProgress = !args.flag("quiet") && os::isTerminal(STDERR_FILENO);
    const auto started = std::chrono::steady_clock::now();
    const int32_t result = convertWatched(p, request, w, &interrupts.wakeup());
    const bool interrupted = InterruptGuard::requested();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (w.showProgress) {
        std::fprintf(stderr, "\r%s\r", std::string(w.lastWidth, ' ').c_str());
    }
    if (const auto status = unfinished(result, interrupted, p, request)) {
        return *status;
    }
    return finish(p, request, tagSettings, w, seconds, args.flag("quiet"));
}
