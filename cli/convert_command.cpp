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
#include "input_info.h"
#include "interrupt_guard.h"
#include "os.h"
#include "replace_question.h"
#include "scratch_folder.h"
#include "sxconvert.h"
#include "tag_settings.h"
#include "util/hresult.h"
#include "util/utf_text.h"

namespace {

const char kHelp[] =
    "usage: sxconvert convert IN OUT [options]\n"
    "\n"
    "Converts IN (WAV, MP3, WMA, Ogg Vorbis or APE, known by what it holds, else\n"
    "by its last three letters; .oga is Ogg Vorbis; a name that says another type\n"
    "gets a warning) into OUT. The output type is --type, or OUT's extension.\n"
    "IN - reads standard input, OUT - writes standard output (give --type):\n"
    "  sxconvert convert in.wav - -t ogg | ...\n"
    "WAV, MP3 and Ogg Vorbis stream to a pipe as they are encoded (without tags;\n"
    "an interrupt leaves what was encoded); WMA and APE are copied there at the\n"
    "end.\n"
    "\n"
    "options:\n"
    "  -t, --type TYPE      wav, mp3, ogg, wma or ape\n"
    "  --from TYPE          the type of IN: wav, mp3, ogg, wma or ape (for standard\n"
    "                       input whose content does not tell)\n"
    "  -r, --rate HZ        output sample rate (default: the input's when known,\n"
    "                       else 44100)\n"
    "  -c, --channels N     output channels (default: the input's when known, else 2;\n"
    "                       MP3 and WMA take 1 or 2, and mix more down to stereo)\n"
    "  --bits N             bits per sample of the PCM the encoder gets: 8, 16, 24,\n"
    "                       32, or 32f for IEEE float WAV (WAV, APE and Ogg; MP3\n"
    "                       and WMA take 16); default: WAV keeps the input's\n"
    "                       width, APE too up to 24, the others 16\n"
    "  --float              the same as --bits 32f\n"
    "  -b, --bitrate KBPS   MP3: constant bit rate (default 128); Ogg: nominal bit\n"
    "                       rate, managed mode (default: quality mode); WMA: bit rate\n"
    "                       (default 128)\n"
    "  --min-bitrate KBPS   Ogg managed mode: minimum bit rate\n"
    "  --max-bitrate KBPS   Ogg managed mode: maximum bit rate\n"
    "  -q, --quality N      Ogg quality mode: 0 (smallest) to 9 (best), default 4\n"
    "  --vbr                MP3: variable bit rate\n"
    "  --vbr-min KBPS       MP3 VBR: minimum bit rate (default 32)\n"
    "  --vbr-max KBPS       MP3 VBR: maximum bit rate (default 320)\n"
    "  --vbr-quality N      MP3 VBR: 0 (best) to 9, default 4\n"
    "  --mp3-mode MODE      MP3: stereo, joint, dual or mono (default joint, or mono\n"
    "                       with one channel)\n"
    "  --strict             refuse an MP3 or WMA rate or bit rate the encoder does\n"
    "                       not have, rather than take the nearest\n"
    "  --level N            APE compression level: 1000, 2000, 3000, 4000 or 5000\n"
    "                       (default 2000)\n"
    "  --trailing-bytes N   MP3 input: bytes of tag at the end of IN\n"
    "  -T, --threads N      threads of the conversion: 0 all cores (the default),\n"
    "                       1 one; APE is compressed and decoded on them, with\n"
    "                       the same output\n"
    "  --keep-partial       a cancelled conversion puts the part converted so far\n"
    "                       in place of OUT (by default OUT is left as it was)\n"
    "  --recycle-input      move IN to the desktop's trash after a completed\n"
    "                       conversion\n"
    "  --fast-resample      change the sample rate with the fast resampler instead\n"
    "                       of the high-quality one\n"
    "  --no-tags            do not copy IN's tags and pictures to OUT\n"
    "  --set NAME=VALUE     set a tag of OUT on top of the copied ones (repeatable;\n"
    "                       the names of sxconvert tags; an empty VALUE removes it)\n"
    "  -y, --overwrite      replace an existing OUT\n"
    "  -n, --no-clobber     keep an existing OUT and convert nothing\n"
    "                       (without either, a terminal asks; otherwise an existing\n"
    "                       OUT is refused with exit status 3)\n"
    "  -v, --verbose        say what is read and written, and with which settings;\n"
    "                       show FFmpeg's own messages\n"
    "  --quiet              no progress bar and no summary line\n"
    "  -h, --help           this text\n"
    "\n"
    "A summary line follows each conversion: size, bit rate, duration and speed.\n"
    "A value that the encoder adjusts, or an option OUT's type does not use, gets\n"
    "a warning. While converting on a terminal, space or p pauses and resumes,\n"
    "q or Ctrl-C cancels (an existing OUT stays as it was). OUT is never IN by\n"
    "another name (a link, ./IN).\n"
    "\n";

// Audio this much shorter than the input's header says is an early end.
constexpr uint64_t kEarlyEndMs = 250;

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

void draw(Watch& w) {
    const uint32_t position = GetFileStatus();
    std::string line;
    if (w.durationMs > 0) {
        const uint64_t at = std::min<uint64_t>(position, w.durationMs);
        const int percent = static_cast<int>(at * 100 / w.durationMs);
        constexpr int kWidth = 30;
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
    if (width < w.lastWidth) {
        line += std::string(w.lastWidth - width, ' ');
    }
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
    return InterruptGuard::requested();
}

// The options convert reads beyond those of a conversion.
const std::vector<std::string> kOwnValueOptions = {"type", "from", "set"};
const std::vector<std::string> kOwnFlags = {"overwrite", "no-clobber", "verbose", "quiet", "help"};

std::vector<std::string> joined(const std::vector<std::string>& a,
                                const std::vector<std::string>& b) {
    std::vector<std::string> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// WAV, MP3 and Ogg Vorbis outputs are written in order, with nothing to
// rewrite at the end: they stream to a pipe.
bool streamableType(int type) {
    return type == SX_OUTPUT_WAV || type == SX_OUTPUT_MP3 || type == SX_OUTPUT_OGG;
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
    const auto own = joined(kConvertFlags, kOwnFlags);
    for (const std::string& flag : args.flags()) {
        if (std::find(own.begin(), own.end(), flag) == own.end()) {
            return "unknown option --" + flag;
        }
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
            return "unknown output type '" + *name + "' (wav, mp3, ogg, wma or ape)";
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
            return "unknown input type '" + *from + "' (wav, mp3, ogg, wma or ape)";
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
        case SX_OUTPUT_WMA:
            text += channelWords(f.nChannels == 0 ? 2 : f.nChannels) + ", " +
                    std::to_string(f.nAvgBytesPerSec) + " kbit/s";
            break;
        case SX_OUTPUT_APE:
            text += channelWords(f.nChannels == 0 ? 2 : f.nChannels) + ", " + bits +
                    ", compression level " + std::to_string(f.nAvgBytesPerSec);
            break;
        default:
            text += channelWords(f.nChannels == 0 ? 2 : f.nChannels) + ", " + bits +
                    (f.outputType == SX_OUTPUT_WAV_FLOAT ? " float" : " PCM");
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
    switch (code) {
        case SX_E_UNSUPPORTED_INPUT:
        case SX_E_BAD_INPUT:
        case SX_E_UNSUPPORTED_RATE:
        case NS_E_INVALID_INPUT_FORMAT:
        case AVIERR_UNSUPPORTED:
        case AVIERR_BADFORMAT:
        case AVIERR_NODATA:
            return in + ": " + lowerFirst(text);
        case E_READ_FAULT:
        case NS_E_FILE_READ:
        case AVIERR_FILEREAD:
        case AVIERR_FILEOPEN:
            return "cannot read " + in + ": " + text;
        case SX_E_UNSUPPORTED_OUTPUT:
            return out + ": " + lowerFirst(text);
        case E_DISK_FULL:
        case E_WRITE_FAULT:
        case E_WRITE_PROTECT:
        case NS_E_FILE_WRITE:
            return "cannot write " + out + ": " + text;
        case E_ACCESSDENIED:
            // The library writes a temporary file in the output's folder.
            return "cannot write into the folder " + folderOfPath(out) + ": " + text;
        case SX_E_ENCODER_NOT_LOADED:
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

}  // namespace

int runConvert(int argc, char** argv, int first) {
    Args args(argc, argv, first, joined(kConvertValueOptions, kOwnValueOptions));
    if (args.flag("help")) {
        std::fputs(kHelp, stdout);
        std::fputs(kExitStatusHelp, stdout);
        return kExitDone;
    }
    if (!args.error().empty()) {
        return fail(args.error() + "\n(sxconvert convert --help lists the options)", kExitUsage);
    }
    ConvertPlan p;
    const std::string usageError = plan(args, p);
    if (!usageError.empty()) {
        return fail(usageError + "\n(sxconvert convert --help lists the options)", kExitUsage);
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
    std::string tagProblem = parseTagSettings(args.values("set"), &tagSettings);
    const TagFormat tagFormat = TagNames::formatOf(toUtf16(p.libraryOut));
    if (tagProblem.empty() && !tagSettings.empty() && tagFormat == TagFormat::None) {
        tagProblem = "--set needs OUT named by its type (." + outputExtension(p.type) + ")";
    }
    for (const TagPair& setting : tagSettings) {
        if (tagProblem.empty()) {
            tagProblem =
                tagNameRefusal(tagFormat, setting.name, p.toStdout ? "standard output" : p.out);
        }
    }
    if (tagProblem.empty() && !tagSettings.empty() && p.streamed) {
        tagProblem = "--set needs OUT to be a file, not a pipe or a device";
    }
    if (!tagProblem.empty()) {
        return fail(tagProblem + "\n(sxconvert convert --help lists the options)", kExitUsage);
    }
    // Standard output that is a pipe gets the output as it is encoded; a
    // regular file there, tags to set, or a type that is rewritten at its end
    // go through a file that is copied there at the end.
    struct stat out {};
    if (p.toStdout && streamableType(p.type) && tagSettings.empty() &&
        fstat(STDOUT_FILENO, &out) == 0 && isStreamMode(out.st_mode) &&
        os::standardOutputName() != nullptr) {
        p.libraryOut = os::standardOutputName();
        p.streamed = true;
    }
    // Every stop signal, the second as well as the first, cancels the work:
    // the library removes or puts in place its temporary file, the scratch
    // folder goes, and the tool exits with 1.
    InterruptGuard interrupts;
    if (!interrupts.ready()) {
        return fail(std::string("cannot set up: ") + std::strerror(errno), kExitFailed);
    }
    ScratchFolder scratch;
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
    if (p.typeByContent) {
        const int held = contentTypeOf(p.libraryIn);
        if (held < 0) {
            return fail(
                "cannot tell the type of standard input from what it holds: give --from "
                "TYPE",
                kExitUsage);
        }
        const std::string named = scratch.file("in." + outputExtension(held));
        if (!os::replaceFile(p.libraryIn, named)) {
            return fail("cannot save standard input: " + std::string(std::strerror(errno)),
                        kExitFailed);
        }
        p.libraryIn = named;
    }

    ConvertRequest request;
    const std::string usageError = buildRequest(args, p.libraryIn, p.libraryOut, p.type, request);
    if (!usageError.empty()) {
        return fail(usageError + "\n(sxconvert convert --help lists the options)", kExitUsage);
    }
    int32_t threads = 0;
    const std::string threadsError = threadCount(args, 0, &threads);
    if (!threadsError.empty()) {
        return fail(threadsError + "\n(sxconvert convert --help lists the options)", kExitUsage);
    }
    SXSetThreadCount(threads);
    if (p.requiredInput != SX_INPUT_UNKNOWN &&
        (!request.info.known || request.info.inputType != p.requiredInput)) {
        // A file the library refuses for another reason than its content
        // (its rate, a missing module) says so.
        const int32_t why = request.info.known ? SX_E_BAD_INPUT : request.info.error;
        const bool otherReason =
            failed(why) && why != SX_E_BAD_INPUT && why != SX_E_UNSUPPORTED_INPUT;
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
    const bool quiet = args.flag("quiet");
    if (args.flag("verbose")) {
        describe(p, request);
        setenv("SXCONVERT_FFMPEG_LOG", "1", 0);  // FFmpeg's own messages, too
    }

    Watch w;
    w.durationMs = request.info.durationMs;
    w.showProgress = !quiet && os::isTerminal(STDERR_FILENO);
    int32_t result;
    const auto started = std::chrono::steady_clock::now();
    {
        os::KeyMode keys;
        w.keys = keys.active() && !p.fromStdin;
        std::thread watcher(watch, std::ref(w), &interrupts.wakeup());
        const std::u16string folder = toUtf16(encoderFolder(), Malformed::Escape);
        {
            // A reader of a stream that stops early gives a write error, not
            // a silent death.
            std::optional<os::BrokenPipeAsError> brokenPipe;
            if (p.streamed) {
                brokenPipe.emplace();
            }
            result = SXConvertFile(&request.params, folder.c_str());
        }
        w.done = true;
        w.ended.set();
        watcher.join();
    }
    const bool interrupted = InterruptGuard::requested();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (w.showProgress) {
        std::fprintf(stderr, "\r%s\r", std::string(w.lastWidth, ' ').c_str());
    }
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
        const uint64_t duration = written.durationMs > 0 ? written.durationMs : w.durationMs;
        std::fprintf(stderr, "%s\n",
                     summary(shownOut, bytes == static_cast<uint64_t>(-1) ? 0 : bytes, duration,
                             seconds, !p.streamed)
                         .c_str());
    }
    return 0;
}
