// sxconvert convert IN OUT [options]: one conversion with a progress bar,
// pause on a key and cancel on Ctrl-C.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "args.h"
#include "commands.h"
#include "input_info.h"
#include "interrupt_guard.h"
#include "sxconvert.h"
#include "util/dual_string.h"

namespace {

constexpr int kCancelled = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

const char kHelp[] =
    "usage: sxconvert convert IN OUT [options]\n"
    "\n"
    "Converts IN (WAV, MP3, WMA, Ogg Vorbis or APE, known by its last three\n"
    "letters) into OUT. The output type is --type, or OUT's extension.\n"
    "\n"
    "options:\n"
    "  --type TYPE          wav, mp3, ogg, wma or ape\n"
    "  --rate HZ            output sample rate (default: the input's when known,\n"
    "                       else 44100)\n"
    "  --channels N         output channels (default: the input's when known, else 2;\n"
    "                       MP3 takes 1 or 2)\n"
    "  --bits N             bits per sample of the PCM the encoder gets: 8, 16, 24\n"
    "                       or 32 (WAV, APE and Ogg; MP3 takes 16)\n"
    "                       (default 16)\n"
    "  --bitrate KBPS       MP3: constant bit rate (default 128); Ogg: nominal bit\n"
    "                       rate, managed mode (default: quality mode); WMA: bit rate\n"
    "                       (default 128)\n"
    "  --min-bitrate KBPS   Ogg managed mode: minimum bit rate\n"
    "  --max-bitrate KBPS   Ogg managed mode: maximum bit rate\n"
    "  --quality N          Ogg quality mode: 0 (smallest) to 9 (best), default 4\n"
    "  --vbr                MP3: variable bit rate\n"
    "  --vbr-min KBPS       MP3 VBR: minimum bit rate (default 32)\n"
    "  --vbr-max KBPS       MP3 VBR: maximum bit rate (default 320)\n"
    "  --vbr-quality N      MP3 VBR: 0 (best) to 9, default 4\n"
    "  --mp3-mode MODE      MP3: stereo, joint, dual or mono (default joint, or mono\n"
    "                       with one channel)\n"
    "  --level N            APE compression level: 1000, 2000, 3000, 4000 or 5000\n"
    "                       (default 2000)\n"
    "  --trailing-bytes N   MP3 input: bytes of tag at the end of IN\n"
    "  --discard-cancelled  delete the partial output of a cancelled conversion\n"
    "                       (by default it replaces OUT)\n"
    "  --recycle-input      move IN to the desktop's trash after a completed\n"
    "                       conversion\n"
    "  --fast-resample      change the sample rate with the fast resampler instead\n"
    "                       of the high-quality one\n"
    "  --no-tags            do not copy IN's tags and pictures to OUT\n"
    "  --quiet              no progress bar\n"
    "  -h, --help           this text\n"
    "\n"
    "While converting on a terminal, space or p pauses and resumes, q or Ctrl-C\n"
    "cancels.\n"
    "\n"
    "Exit status: 0 converted, 1 cancelled, 2 usage error, 3 conversion failed.\n";

const std::vector<std::string> kValueOptions = {
    "type",    "rate",    "channels", "bits",        "bitrate",  "min-bitrate", "max-bitrate",
    "quality", "vbr-min", "vbr-max",  "vbr-quality", "mp3-mode", "level",       "trailing-bytes",
};
const std::vector<std::string> kFlags = {
    "vbr", "discard-cancelled", "recycle-input", "fast-resample", "no-tags", "quiet", "help"};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The output type code for a name or an extension; -1 when unknown.
int outputTypeFor(const std::string& name) {
    const std::string n = lower(name);
    if (n == "wav") {
        return SX_OUTPUT_WAV;
    }
    if (n == "mp3") {
        return SX_OUTPUT_MP3;
    }
    if (n == "ogg") {
        return SX_OUTPUT_OGG;
    }
    if (n == "wma") {
        return SX_OUTPUT_WMA;
    }
    if (n == "ape") {
        return SX_OUTPUT_APE;
    }
    return -1;
}

bool knownInput(const std::string& path) {
    if (path.size() < 3) {
        return false;
    }
    const std::string last = lower(path.substr(path.size() - 3));
    return last == "wav" || last == "mp3" || last == "wma" || last == "ogg" || last == "ape";
}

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

termios savedTerminal;
std::atomic<bool> terminalChanged{false};

// Puts the terminal into single-key mode for the life of the object.
class KeyMode {
  public:
    KeyMode() {
        if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
            return;
        }
        termios raw = savedTerminal;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            terminalChanged = true;
        }
    }
    ~KeyMode() {
        if (terminalChanged) {
            tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
            terminalChanged = false;
        }
    }
    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;
    bool active() const { return terminalChanged; }
};

// ---- The watcher: progress, keys and cancel while the conversion runs ----

struct Watch {
    uint64_t durationMs = 0;
    bool showProgress = false;
    bool keys = false;
    std::atomic<bool> done{false};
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

void watch(Watch& w, int interruptFd) {
    while (!w.done) {
        pollfd fds[2] = {{interruptFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int count = w.keys ? 2 : 1;
        if (poll(fds, count, 100) > 0) {
            if (InterruptGuard::requested()) {
                w.cancelRequested = true;
            }
            if (count > 1 && (fds[1].revents & POLLIN) != 0) {
                char key;
                if (read(STDIN_FILENO, &key, 1) == 1) {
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

struct Request {
    ConvertParams params{};
    std::u16string input;
    std::u16string output;
    uint64_t durationMs = 0;
    bool quiet = false;
};

// Reads a number option within [low, high]; sets *error on a bad value.
long numberIn(Args& args, const std::string& name, long fallback, long low, long high,
              std::string* error) {
    const long value = args.number(name, fallback);
    if (!args.error().empty()) {
        *error = args.error();
    } else if (args.value(name) && (value < low || value > high)) {
        *error = "--" + name + " must be between " + std::to_string(low) + " and " +
                 std::to_string(high);
    }
    return value;
}

// Fills the request from the arguments; an error text on bad usage.
std::string parse(Args& args, Request& request) {
    if (args.positionals().size() != 2) {
        return "convert needs IN and OUT";
    }
    for (const std::string& flag : args.flags()) {
        if (std::find(kFlags.begin(), kFlags.end(), flag) == kFlags.end()) {
            return "unknown option --" + flag;
        }
    }
    const std::string& in = args.positionals()[0];
    const std::string& out = args.positionals()[1];
    if (!knownInput(in)) {
        return in + ": unknown input type (the name must end in wav, mp3, wma, ogg or ape)";
    }
    int type = -1;
    if (const auto name = args.value("type")) {
        type = outputTypeFor(*name);
        if (type < 0) {
            return "unknown output type '" + *name + "' (wav, mp3, ogg, wma or ape)";
        }
    } else {
        const std::string extension = std::filesystem::path(out).extension().string();
        type = outputTypeFor(extension.empty() ? "" : extension.substr(1));
        if (type < 0) {
            return "cannot tell the output type from '" + out + "'; give --type";
        }
    }

    const InputInfo info = inspectInput(in);
    std::string error;
    ConvertParams& p = request.params;
    const long rate =
        numberIn(args, "rate", info.known ? info.sampleRate : 44100, 1000, 384000, &error);
    const long channels = numberIn(args, "channels", info.known ? info.channels : 0, 1,
                                   type == SX_OUTPUT_MP3 ? 2 : 8, &error);
    const long bits = numberIn(args, "bits", 16, 8, 32, &error);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        error = "--bits must be 8, 16, 24 or 32";
    }
    const long bitrate =
        numberIn(args, "bitrate", type == SX_OUTPUT_OGG ? 0 : 128, 8, 1000, &error);
    const long minBitrate = numberIn(args, "min-bitrate", 0, 8, 1000, &error);
    const long maxBitrate = numberIn(args, "max-bitrate", 0, 8, 1000, &error);
    const long quality = numberIn(args, "quality", 4, 0, 9, &error);
    const long vbrMin = numberIn(args, "vbr-min", 32, 8, 320, &error);
    const long vbrMax = numberIn(args, "vbr-max", 320, 8, 320, &error);
    const long vbrQuality = numberIn(args, "vbr-quality", 4, 0, 9, &error);
    const long level = numberIn(args, "level", 2000, 1000, 5000, &error);
    if (level % 1000 != 0) {
        error = "--level must be 1000, 2000, 3000, 4000 or 5000";
    }
    const long trailing = numberIn(args, "trailing-bytes", 0, 0, 0x7FFFFFFF, &error);
    long mode = channels == 1 ? 3 : 1;
    if (const auto name = args.value("mp3-mode")) {
        const std::string m = lower(*name);
        mode = m == "stereo" ? 0 : m == "joint" ? 1 : m == "dual" ? 2 : m == "mono" ? 3 : -1;
        if (mode < 0) {
            error = "unknown --mp3-mode '" + *name + "' (stereo, joint, dual or mono)";
        }
    }
    if (!error.empty()) {
        return error;
    }

    request.input = toUtf16(in);
    request.output = toUtf16(out);
    request.durationMs = info.durationMs;
    request.quiet = args.flag("quiet");
    p.inputName = request.input.c_str();
    p.outputName = request.output.c_str();
    p.format.outputType = static_cast<uint16_t>(type);
    p.format.nSamplesPerSec = static_cast<uint32_t>(rate);
    p.format.wBitsPerSample = static_cast<uint16_t>(bits);
    p.format.nChannels = static_cast<uint16_t>(channels);
    switch (type) {
        case SX_OUTPUT_MP3:
            // The channel field of an MP3 request is an MPEG mode: 3 is one
            // channel. Mono encoding wants one channel of PCM.
            if (mode == 3 && !args.value("channels")) {
                p.format.nChannels = 3;
            } else {
                p.format.nChannels = channels == 1 ? 3 : 0;
            }
            p.bitrate = static_cast<uint32_t>(bitrate);
            p.mp3Mode = static_cast<uint16_t>(mode);
            p.vbrEnabled = args.flag("vbr") ? 1 : 0;
            p.vbrMinBitrate = static_cast<uint32_t>(vbrMin);
            p.vbrMaxBitrate = static_cast<uint32_t>(vbrMax);
            p.vbrQuality = static_cast<uint32_t>(vbrQuality);
            break;
        case SX_OUTPUT_OGG:
            p.format.nAvgBytesPerSec = static_cast<uint32_t>(quality);
            p.bitrate = static_cast<uint32_t>(bitrate) * 1000;
            p.oggMinBitrate = static_cast<uint32_t>(minBitrate) * 1000;
            p.oggMaxBitrate = static_cast<uint32_t>(maxBitrate) * 1000;
            break;
        case SX_OUTPUT_WMA:
            p.format.nAvgBytesPerSec = static_cast<uint32_t>(bitrate);
            break;
        case SX_OUTPUT_APE:
            p.format.nAvgBytesPerSec = static_cast<uint32_t>(level);
            break;
        default:
            break;
    }
    p.mp3TrailingBytes = static_cast<uint32_t>(trailing);
    p.flags = HighQualityResample | CopyTags;
    if (args.flag("no-tags")) {
        p.flags &= static_cast<uint8_t>(~CopyTags);
    }
    if (args.flag("fast-resample")) {
        p.flags &= static_cast<uint8_t>(~HighQualityResample);
    }
    if (args.flag("discard-cancelled")) {
        p.flags |= DiscardCancelled;
    }
    if (args.flag("recycle-input")) {
        p.flags |= RecycleInput;
    }
    return "";
}

// Checks what the library cannot explain when it fails; an error text or "".
std::string preflight(const std::string& in, const std::string& out, uint16_t type) {
    if (access(in.c_str(), R_OK) != 0) {
        return "cannot read " + in + ": " + std::strerror(errno);
    }
    if (std::filesystem::is_directory(in)) {
        return in + " is a folder";
    }
    const std::string folder = out.find('/') == std::string::npos
                                   ? std::string(".")
                                   : out.substr(0, out.find_last_of('/') + 1);
    if (access(folder.c_str(), W_OK) != 0) {
        return "cannot write into " + folder + ": " + std::strerror(errno);
    }
    if (std::filesystem::is_directory(out)) {
        return out + " is a folder";
    }
    if (type == SX_OUTPUT_MP3 && !std::filesystem::exists(encoderFolder() + "lame_enc.so")) {
        return "the MP3 encoder library lame_enc.so is not in " + encoderFolder();
    }
    return "";
}

}  // namespace

int runConvert(int argc, char** argv, int first) {
    Args args(argc, argv, first, kValueOptions);
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    if (!args.error().empty()) {
        return fail(args.error() + "\n(sxconvert convert --help lists the options)", kUsage);
    }
    Request request;
    const std::string usageError = parse(args, request);
    if (!usageError.empty()) {
        return fail(usageError + "\n(sxconvert convert --help lists the options)", kUsage);
    }
    const std::string& in = args.positionals()[0];
    const std::string& out = args.positionals()[1];
    const std::string problem = preflight(in, out, request.params.format.outputType);
    if (!problem.empty()) {
        return fail(problem, kFailed);
    }

    Watch w;
    w.durationMs = request.durationMs;
    w.showProgress = !request.quiet && isatty(STDERR_FILENO) != 0;
    int32_t result;
    bool interrupted;
    {
        // Every stop signal, the second as well as the first, cancels the
        // conversion; the library then removes or puts in place its
        // temporary file, and the tool exits with 1.
        InterruptGuard interrupts;
        if (!interrupts.ready()) {
            return fail(std::string("cannot set up: ") + std::strerror(errno), kFailed);
        }
        KeyMode keys;
        w.keys = keys.active();
        std::thread watcher(watch, std::ref(w), interrupts.fd());
        const std::u16string folder = toUtf16(encoderFolder());
        result = SXConvertFile(&request.params, folder.c_str());
        w.done = true;
        watcher.join();
        interrupted = InterruptGuard::requested();
    }
    if (w.showProgress) {
        std::fprintf(stderr, "\r%s\r", std::string(w.lastWidth, ' ').c_str());
    }

    if (result == -1) {
        return fail("converting " + in + " into " + out +
                        " failed: the input could not be read or decoded, or the output "
                        "could not be written (OUT is unchanged)",
                    kFailed);
    }
    if (result == 0 && interrupted) {
        // The stop came as the conversion ended.
        std::fprintf(stderr, "sxconvert: interrupted; %s is complete\n", out.c_str());
        return kCancelled;
    }
    if (result == 1) {
        const std::string what = (request.params.flags & DiscardCancelled) != 0
                                     ? "the partial output was discarded, " + out + " is unchanged"
                                     : out + " holds the part converted so far";
        std::fprintf(stderr, "sxconvert: cancelled; %s\n", what.c_str());
        return kCancelled;
    }
    return 0;
}
