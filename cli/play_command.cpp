// sxconvert play FILE [--device D] [--driver M]: plays a file on the sound
// output with a progress line; space pauses, q or Ctrl-C stops.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "args.h"
#include "commands.h"
#include "input_info.h"
#include "interrupt_guard.h"
#include "option_table.h"
#include "os.h"
#include "sxconvert.h"
#include "util/utf_text.h"

namespace {

// Plays one file by running a conversion with playback as its output on the calling thread, while
// a second thread reads keys, notices stop requests and draws the progress line. The two threads
// share the atomic done, which the main thread sets when SXConvertFile returns, and the control
// thread steers the job through Pause and Cancel. The command's driver and device options travel
// as environment variables, which noSoundOutput also reads to say what was tried. The result of
// the conversion, with the last error's category, decides the exit status.
std::string minutes(uint64_t ms) {
    char text[32];
    // Minutes are not carried into hours: 754321 ms gives 12:34 and 3661000 ms gives 61:01.
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60));
    return text;
}

// The player's terminal: single keys without echo while it plays, and the
// progress line on standard error.
class PlayerTerminal {
  public:
    PlayerTerminal() = default;
    PlayerTerminal(const PlayerTerminal&) = delete;
    PlayerTerminal& operator=(const PlayerTerminal&) = delete;

    bool keys() const { return keyMode_.active(); }

    // Draws over the previous line after a carriage return. With a length of 0, only the elapsed
    // time is shown, without a bar.
    void show(uint64_t at, uint64_t length, bool paused) {
        std::string line = minutes(at);
        if (length > 0) {
            constexpr uint64_t kBar = 30;
            // Limiting at to length keeps done within 30, as kBar - done is unsigned and would
            // wrap. At 45 s of 3 minutes, 45000 * 30 / 180000 gives 7 marks and 23 spaces.
            const uint64_t done = std::min(at, length) * kBar / length;
            line = "[" + std::string(done, '=') + std::string(kBar - done, ' ') + "] " + line +
                   " / " + minutes(length);
        }
        if (paused) {
            line += "  (paused)";
        }
        // Padding to the widest line so far wipes leftovers, such as the paused note after
        // playback resumes.
        std::fprintf(stderr, "\r%-*s", static_cast<int>(width_), line.c_str());
        std::fflush(stderr);
        width_ = std::max(width_, line.size());
    }
    void clear() {
        if (width_ > 0) {
            std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        }
    }

  private:
    os::KeyMode keyMode_;
    // Used without a lock: the control thread changes it in show, and clear reads it only after
    // that thread has been joined.
    size_t width_ = 0;
};

// Reads keys and stop signals, and shows the position, until `done`.
void controlPlayback(PlayerTerminal& terminal, bool progress, uint64_t length,
                     const os::Wakeup* interrupt, const std::atomic<bool>& done) {
    bool paused = false;
    bool stopping = false;
    while (!done) {
        // The 100 ms limit lets the loop notice done and refresh the position even when no key or
        // signal comes.
        const int ready = os::waitFor(interrupt, nullptr, terminal.keys(), 100);
        if (ready != os::kTimeout) {
            char key = 0;
            stopping = stopping || InterruptGuard::requested();
            if ((ready & os::kKey) != 0 && os::readKey(&key)) {
                if (key == ' ' || key == 'p' || key == 'P') {
                    // The mark follows what Pause returns instead of being flipped here, so it
                    // shows the job's own state.
                    paused = Pause() == 1;
                } else if (key == 'q' || key == 'Q') {
                    stopping = true;
                }
            }
        }
        if (stopping) {
            Cancel(1);  // again each round, in case the job was not ready yet
        }
        if (progress && !done) {
            terminal.show(GetFileStatus(), length, paused);
        }
    }
}

// The message for a file that played into nothing: which output module and
// device were tried, and for what audio.
std::string noSoundOutput(const std::string& file, const InputInfo& info) {
    // playCommand has already copied its options into these variables, so they cover both the
    // options and the user's environment. An empty value counts as unset.
    const char* driver = std::getenv("SXCONVERT_AUDIO_DRIVER");
    const char* device = std::getenv("SXCONVERT_AUDIO_DEVICE");
    std::string which =
        driver != nullptr && *driver != '\0'
            ? std::string("the output module ") + driver
            : std::string("no output module (pulse, alsa, oss, jack, portaudio, nas)");
    if (device != nullptr && *device != '\0') {
        which += std::string(" with the device ") + device;
    }
    const std::string audio =
        std::to_string(info.sampleRate) + " Hz " + std::to_string(info.channels) + "-channel audio";
    return "no sound output for " + file + ": " + which +
           (driver != nullptr && *driver != '\0' ? " cannot play " : " can play ") + audio +
           " (choose one with --driver and --device)";
}

}  // namespace

int playCommand(int argc, char** argv, int first) {
    const CommandSpec& command = *commandSpec("play");
    // Help is looked for before the arguments are parsed, so it is shown even when other arguments
    // are wrong.
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(helpText(command).c_str(), stdout);
            return 0;
        }
    }
    Args args(argc, argv, first, command);
    if (const auto status = args.early(Args::Wording::Hint)) {
        return *status;
    }
    if (args.positionals().size() != 1) {
        return fail("play needs one FILE" + args.hint(), kExitUsage);
    }
    const std::string& file = args.positionals()[0];
    if (access(file.c_str(), R_OK) != 0) {
        return fail("cannot read " + file + ": " + std::strerror(errno), kExitFailed);
    }
    // A readable folder passes the access check, so it needs its own message.
    if (std::filesystem::is_directory(os::fsPath(file))) {
        return fail(file + " is a folder", kExitFailed);
    }
    const InputInfo info = inspectInput(file);
    if (!info.known) {
        return fail(file + ": not a playable WAV, MP3, WMA, Ogg Vorbis or APE file", kExitFailed);
    }
    if (const auto driver = args.value("driver")) {
        // The 1 lets the option override a value already in the environment. This is done before
        // the control thread starts, as changing the environment is not thread-safe.
        setenv("SXCONVERT_AUDIO_DRIVER", driver->c_str(), 1);
    }
    if (const auto device = args.value("device")) {
        setenv("SXCONVERT_AUDIO_DEVICE", device->c_str(), 1);
    }
    InterruptGuard interrupts;
    if (!interrupts.ready()) {
        return fail(std::string("cannot set up: ") + std::strerror(errno), kExitFailed);
    }

    // params keeps only pointers into input and output, so both strings must outlive the
    // conversion.
    const std::u16string input = toUtf16(file, Malformed::Escape);
    // Nothing is written; the output name only has to name a folder.
    const std::u16string output = toUtf16(file + ".play", Malformed::Escape);
    ConvertParams params{};
    params.inputName = input.c_str();
    params.outputName = output.c_str();
    params.format.outputType = SX_OUTPUT_PLAYBACK;
    int32_t result;
    bool progress;
    {
        // The enclosing block ends the terminal's life before any message below, so the user's
        // terminal mode is back by then.
        PlayerTerminal terminal;
        progress = !args.flag("quiet") && os::isTerminal(STDERR_FILENO);
        std::atomic<bool> done{false};
        std::thread control(controlPlayback, std::ref(terminal), progress, info.durationMs,
                            &interrupts.wakeup(), std::cref(done));
        result = SXConvertFile(&params, nullptr);
        // The control thread runs until it sees this, and it must be joined before done, terminal
        // and interrupts go away.
        done = true;
        control.join();
        if (progress) {
            terminal.clear();
        }
    }

    if (result == -1) {
        return fail("playing " + file + " failed: it could not be read or decoded", kExitFailed);
    }
    // A result of 0 alone does not prove that anything was heard; the last error's category tells
    // a missing sound output from normal playback.
    if (result == 0 && SXGetErrorCategory(SXGetLastError()) == SX_ERROR_SOUND_OUTPUT) {
        return fail(noSoundOutput(file, info), kExitNoSound);
    }
    return result == 1 ? kExitCancelled : 0;
}
