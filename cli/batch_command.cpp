// sxconvert batch IN... --to TYPE --out DIR [-j N] [options of convert]:
// many conversions at once, N conversion jobs on threads of this process,
// with one progress line for the whole batch.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "args.h"
#include "commands.h"
#include "content_type.h"
#include "convert_request.h"
#include "format_list.h"
#include "interrupt_guard.h"
#include "option_table.h"
#include "os.h"
#include "scratch_folder.h"
#include "sxconvert.h"
#include "util/utf_text.h"

namespace fs = std::filesystem;

namespace {

struct Item {
    std::string input;
    std::string output;
    uint64_t bytes = 0;
    enum State { Waiting, Skipped, Running, Done, Failed, Cancelled } state = Waiting;
    std::string reason;   // why it failed
    int type = -1;        // SX_OUTPUT_* the input is read as; -1 unknown
    std::string warning;  // its name says another type than it holds
};

// ---- Finding the work ----

std::string outputName(const fs::path& relative, const fs::path& out, int type) {
    fs::path name = out / relative;
    name.replace_extension(outputExtension(type));
    return os::utf8(name);
}

// Compares whole path components, so /m/output is not inside /m/out, while /m/out/x and /m/out
// itself are. Both paths must be in the same canonical form for this to hold.
bool inside(const fs::path& path, const fs::path& folder) {
    const auto [end, ignored] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// The item of one input, read as what it holds.
Item itemOf(const fs::path& input, const std::string& output) {
    Item item{os::utf8(input), output};
    item.type = readTypeOf(item.input, &item.warning);
    return item;
}

// The items of every IN: files as they are, folders walked recursively.
std::vector<Item> collect(const std::vector<std::string>& inputs, const fs::path& out, int type) {
    std::vector<Item> items;
    std::error_code error;
    const fs::path outFolder = fs::weakly_canonical(out, error);
    for (const std::string& in : inputs) {
        if (fs::is_directory(os::fsPath(in), error)) {
            std::vector<fs::path> found;
            for (fs::recursive_directory_iterator it(os::fsPath(in), error), end;
                 !error && it != end; it.increment(error)) {
                const fs::path path = it->path();
                if (it->is_directory(error) &&
                    inside(fs::weakly_canonical(path, error), outFolder)) {
                    // The outputs of an earlier run are not inputs.
                    it.disable_recursion_pending();
                } else if (it->is_regular_file(error) && typeOfName(os::utf8(path)) >= 0) {
                    found.push_back(path);
                }
            }
            if (error) {
                items.push_back(
                    {in, "", 0, Item::Failed, "cannot read the folder: " + error.message()});
                error.clear();
            }
            std::sort(found.begin(), found.end());
            for (const fs::path& path : found) {
                items.push_back(
                    itemOf(path, outputName(path.lexically_relative(os::fsPath(in)), out, type)));
            }
        } else {
            Item item = itemOf(os::fsPath(in), outputName(os::fsPath(in).filename(), out, type));
            if (!fs::is_regular_file(os::fsPath(in), error)) {
                item.state = Item::Failed;
                item.reason = fs::exists(os::fsPath(in), error) ? "not a file" : "no such file";
            } else if (item.type < 0 && !inspectInput(in).known) {
                item.state = Item::Failed;
                item.reason =
                    "unknown input type (the name must end in wav, mp3, wma, ogg, oga or ape)";
            }
            items.push_back(item);
        }
    }
    return items;
}

// The file a name stands for (through links), as device and inode; none
// when there is no such file.
std::optional<os::FileId> identity(const std::string& path) {
    os::FileId id;
    return os::fileId(path, &id) ? std::optional(id) : std::nullopt;
}

// Marks what needs no work: outputs newer than their inputs (or any output
// with -n, none with -y). Refuses, before anything runs, every job of a
// clash (inputs that would write one output) and every job whose output is
// one of the batch's inputs, by whatever name.
void plan(std::vector<Item>& items, bool overwrite, bool noClobber) {
    std::map<std::string, std::vector<size_t>> byOutput;
    std::map<os::FileId, std::string> sources;
    for (size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        if (item.state != Item::Waiting) {
            continue;
        }
        std::error_code error;
        item.bytes = fs::file_size(os::fsPath(item.input), error);
        byOutput[os::utf8(fs::weakly_canonical(os::fsPath(item.output), error))].push_back(i);
        if (const auto id = identity(item.input)) {
            sources.emplace(*id, item.input);
        }
    }
    for (const auto& [output, users] : byOutput) {
        for (size_t k = 0; users.size() > 1 && k < users.size(); ++k) {
            Item& item = items[users[k]];
            item.state = Item::Failed;
            item.reason = "its output " + item.output + " is also the output of " +
                          items[users[k == 0 ? 1 : 0]].input + "; neither is converted";
        }
    }
    for (Item& item : items) {
        if (item.state != Item::Waiting) {
            continue;
        }
        std::error_code error;
        if (!overwrite && fs::exists(os::fsPath(item.output), error) &&
            (noClobber || fs::last_write_time(os::fsPath(item.output), error) >=
                              fs::last_write_time(os::fsPath(item.input), error))) {
            item.state = Item::Skipped;
            continue;
        }
        const auto id = identity(item.output);
        const auto source = id ? sources.find(*id) : sources.end();
        if (source != sources.end()) {
            item.state = Item::Failed;
            item.reason = source->second == item.input
                              ? "its output " + item.output + " is the input itself; it is kept"
                              : "its output " + item.output + " is the source file " +
                                    source->second + "; it is kept";
        }
    }
}

// ---- The conversions, on threads of this process ----

// What the conversion threads share: the work, the running jobs (so that a
// stop reaches each of them) and the items that ended, for the main thread.
class Conversions {
  public:
    Conversions(std::vector<Item>& items, const std::vector<size_t>& todo, Args& args, int type,
                os::Wakeup& wake)
        : items_(items), todo_(todo), args_(args), type_(type), wake_(wake) {}
    ~Conversions() { join(); }
    Conversions(const Conversions&) = delete;
    Conversions& operator=(const Conversions&) = delete;

    // Starts up to count threads; returns how many started.
    size_t start(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        return threads_.size();
    }

    // No more work is handed out, and every running job is cancelled.
    void stop() {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        for (SXJob* job : running_) {
            SXJobCancel(job, 1);
        }
    }

    // The items that ended since the last call; true in *over when every
    // thread has ended.
    std::vector<size_t> ended(bool* over) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<size_t> items;
        items.swap(ended_);
        *over = idle_ == threads_.size();
        return items;
    }

    void join() {
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

  private:
    void work() {
        for (;;) {
            size_t index;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (stopping_ || next_ >= todo_.size()) {
                    ++idle_;
                    break;
                }
                index = todo_[next_++];
                items_[index].state = Item::Running;
            }
            std::string reason = convertItem(items_[index], index);
            std::replace(reason.begin(), reason.end(), '\n', ' ');
            {
                std::lock_guard<std::mutex> hold(lock_);
                Item& item = items_[index];
                item.state = reason.empty()          ? Item::Done
                             : reason == "cancelled" ? Item::Cancelled
                                                     : Item::Failed;
                item.reason = item.state == Item::Failed ? reason : "";
                ended_.push_back(index);
            }
            wakeMain();
        }
        wakeMain();
    }

    void wakeMain() { wake_.set(); }

    // Runs job unless the batch is stopping; 1 (cancelled) then.
    int32_t run(SXJob* job) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopping_) {
                return 1;
            }
            running_.insert(job);
        }
        const int32_t result = SXJobRun(job);
        std::lock_guard<std::mutex> hold(lock_);
        running_.erase(job);
        return result;
    }

    // One conversion; "" when done, "cancelled", or the reason it failed.
    std::string convertItem(const Item& item, size_t index) {
        std::error_code error;
        fs::create_directories(os::fsPath(item.output).parent_path(), error);
        if (error) {
            return "cannot make the folder " + os::utf8(os::fsPath(item.output).parent_path()) +
                   ": " + error.message();
        }
        if (access(item.input.c_str(), R_OK) != 0) {
            return std::string("cannot read it: ") + std::strerror(errno);
        }
        // An input whose name the library would not read as its type is read
        // through a link that has the type's name.
        std::string in = item.input;
        if (item.type >= 0 && !namedAs(in, item.type)) {
            std::string problem;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (!scratch_.make(&problem)) {
                    return problem;
                }
                in = scratch_.file(std::to_string(index) + "." + outputExtension(item.type));
            }
            problem = linkInput(item.input, in);
            if (!problem.empty()) {
                return problem;
            }
        }
        ConvertRequest request;
        std::string usage;
        {
            // The options are read by one thread at a time.
            std::lock_guard<std::mutex> hold(lock_);
            usage = buildRequest(args_, in, item.output, type_, request);
        }
        if (!usage.empty()) {
            return usage;
        }
        // A stopped batch leaves no partial output behind.
        request.params.flags |= DiscardCancelled;
        if (in != item.input) {
            request.params.flags &= static_cast<uint8_t>(~RecycleInput);
        }
        const std::u16string folder = toUtf16(encoderFolder(), Malformed::Escape);
        SXJob* job = SXJobCreate(&request.params, folder.c_str());
        const int32_t result = job == nullptr ? -1 : run(job);
        // The text of the failure, on the thread whose last error it is.
        const std::string why = result == -1 ? lastFailureText() : "";
        SXJobFree(job);
        if (in != item.input) {
            unlink(in.c_str());
        }
        if (result == 1) {
            return "cancelled";
        }
        if (result != 0) {
            return why.empty() ? "the conversion failed" : why;
        }
        return "";
    }

    std::vector<Item>& items_;
    const std::vector<size_t>& todo_;
    Args& args_;
    const int type_;
    os::Wakeup& wake_;  // set for each item and thread that ends
    std::vector<std::thread> threads_;
    // Guards what follows, the items' states and reasons, and the options.
    std::mutex lock_;
    size_t next_ = 0;
    size_t idle_ = 0;
    bool stopping_ = false;
    std::set<SXJob*> running_;
    std::vector<size_t> ended_;
    ScratchFolder scratch_;
};

// ---- The parent: hands out the work and shows the progress ----

std::string clockText(double seconds) {
    // Rounds to the nearest second, so 89.6 gives 1:30. Minutes are not carried into hours: 3700
    // seconds give 61:40.
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string mib(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    return text;
}

// Covers only the items left to convert after planning. bytesDone also grows for failed and
// cancelled items, since it measures how much input is dealt with and not how much succeeded.
struct Progress {
    size_t total = 0;  // items to convert
    size_t done = 0;
    size_t failed = 0;
    uint64_t bytesTotal = 0;
    uint64_t bytesDone = 0;
    size_t lastWidth = 0;
};

void draw(Progress& p, std::chrono::steady_clock::time_point started) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string line = std::to_string(p.done + p.failed) + "/" + std::to_string(p.total) +
                       " files, " + std::to_string(p.failed) + " failed, " + mib(p.bytesDone) +
                       " of " + mib(p.bytesTotal);
    // The time left assumes a steady rate of input bytes: 10 of 40 MiB after 20 seconds gives 20 *
    // 30 / 10 = 60, shown as 1:00. Without a finished item there is no rate, and the test also
    // keeps the division from having a zero divisor.
    if (p.bytesDone > 0 && p.bytesDone < p.bytesTotal) {
        line += ", " +
                clockText(elapsed * static_cast<double>(p.bytesTotal - p.bytesDone) /
                          static_cast<double>(p.bytesDone)) +
                " left";
    }
    const size_t width = line.size();
    // A carriage return does not erase, so a shorter line is padded with spaces to cover the end
    // of the previous one.
    if (width < p.lastWidth) {
        line += std::string(p.lastWidth - width, ' ');
    }
    p.lastWidth = width;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

// What batch reads of its options beyond those of each conversion.
struct BatchSettings {
    int type = -1;  // SX_OUTPUT_*
    std::string out;
    size_t jobs = 1;
    bool quiet = false;
    bool verbose = false;
};

// Reads and checks batch's own options; the status to exit with on a usage
// error.
std::optional<int> readSettings(Args& args, BatchSettings& settings) {
    const std::string more = args.hint();
    if (args.flag("keep-partial")) {
        return fail(
            "--keep-partial is for convert: a stopped batch removes every partial output" + more,
            kExitUsage);
    }
    const auto typeName = args.value("to") ? args.value("to") : args.value("type");
    if (args.positionals().empty() || !typeName || !args.value("out")) {
        return fail("batch needs IN..., --to TYPE and --out DIR" + more, kExitUsage);
    }
    if (std::find(args.positionals().begin(), args.positionals().end(), "-") !=
        args.positionals().end()) {
        return fail(
            "batch reads files and folders, not standard input (sxconvert convert - "
            "OUT --from TYPE does)" +
                more,
            kExitUsage);
    }
    settings.type = outputTypeFor(*typeName);
    if (settings.type < 0) {
        return fail("unknown output type '" + *typeName + "' (" + fileTypeNames() + ")" + more,
                    kExitUsage);
    }
    if (args.flag("overwrite") && args.flag("no-clobber")) {
        return fail("-y (--overwrite) and -n (--no-clobber) exclude each other" + more, kExitUsage);
    }
    const long cores = std::max(1u, std::thread::hardware_concurrency());
    const long jobs = args.number("jobs", cores);
    if (!args.error().empty() || jobs < 1 || jobs > 1024) {
        return fail("--jobs must be a number from 1 to 1024" + more, kExitUsage);
    }
    settings.jobs = static_cast<size_t>(jobs);
    int32_t threads = 1;
    const std::string threadsError = threadCount(args, 1, &threads);
    if (!threadsError.empty()) {
        return fail(threadsError + more, kExitUsage);
    }
    // Each conversion reads it when it starts.
    SXSetThreadCount(threads);
    const std::string loudnessError = setLoudnessTarget(args);
    if (!loudnessError.empty()) {
        return fail(loudnessError + more, kExitUsage);
    }
    settings.out = *args.value("out");
    settings.quiet = args.flag("quiet");
    settings.verbose = args.flag("verbose");
    return std::nullopt;
}

// The items still to convert, their warnings printed; the options are
// checked once, on the first of them, before any work. The status to exit
// with when they are wrong.
std::optional<int> itemsToDo(Args& args, const BatchSettings& settings,
                             const std::vector<Item>& items, std::vector<size_t>* todo) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].state != Item::Waiting) {
            continue;
        }
        todo->push_back(i);
        if (!items[i].warning.empty()) {
            std::fprintf(stderr, "sxconvert: warning: %s\n", items[i].warning.c_str());
        }
    }
    if (todo->empty()) {
        return std::nullopt;
    }
    ConvertRequest probe;
    const Item& item = items[todo->front()];
    const std::string usage = buildRequest(args, item.input, item.output, settings.type, probe);
    if (!usage.empty()) {
        return fail(usage + args.hint(), kExitUsage);
    }
    for (const std::string& warning : probe.warnings) {
        std::fprintf(stderr, "sxconvert: warning: %s\n", warning.c_str());
    }
    return std::nullopt;
}

// Counts the items that ended into progress, with a line for each one done
// when verbose.
void count(const std::vector<size_t>& ended, const std::vector<Item>& items, Progress& progress,
           bool verbose, bool showProgress) {
    for (const size_t index : ended) {
        const Item& item = items[index];
        if (item.state == Item::Done) {
            ++progress.done;
            if (verbose) {
                std::fprintf(stderr, "%s%s -> %s\n", showProgress ? "\r" : "", item.input.c_str(),
                             item.output.c_str());
            }
        } else if (item.state == Item::Failed) {
            ++progress.failed;
        }
        progress.bytesDone += item.bytes;
    }
}

// Runs the items of todo on settings.jobs threads until all ended or a stop
// signal cancelled them, with the progress line; the status to exit with
// when they cannot start.
std::optional<int> convertAll(Args& args, const BatchSettings& settings, std::vector<Item>& items,
                              const std::vector<size_t>& todo, const os::Wakeup* interrupt) {
    Progress progress;
    progress.total = todo.size();
    for (const size_t i : todo) {
        progress.bytesTotal += items[i].bytes;
    }
    // Set when an item or a thread ended.
    os::Wakeup wake;
    if (!wake.ready()) {
        return fail(std::string("cannot set up: ") + std::strerror(errno), kExitFailed);
    }
    const auto started = std::chrono::steady_clock::now();
    const bool showProgress = !settings.quiet && os::isTerminal(STDERR_FILENO);
    std::optional<int> status;
    {
        Conversions conversions(items, todo, args, settings.type, wake);
        if (conversions.start(std::min(settings.jobs, todo.size())) == 0 && !todo.empty()) {
            status = fail(std::string("cannot start the conversions: ") + std::strerror(errno),
                          kExitFailed);
        }
        bool stopSent = false;
        for (bool over = status.has_value(); !over;) {
            if (InterruptGuard::requested() && !stopSent) {
                conversions.stop();
                stopSent = true;
            }
            // The guard's wake-up stays set once a stop came.
            os::waitFor(&wake, stopSent ? nullptr : interrupt, false, 200);
            wake.clear();
            count(conversions.ended(&over), items, progress, settings.verbose, showProgress);
            if (showProgress) {
                draw(progress, started);
            }
        }
    }
    if (showProgress && !status) {
        std::fprintf(stderr, "\r%s\r", std::string(progress.lastWidth, ' ').c_str());
    }
    return status;
}

// The summary and the failed files with their reasons; the exit status.
int report(const std::vector<Item>& items, bool quiet, double seconds) {
    size_t done = 0, skipped = 0, failed = 0, cancelled = 0;
    for (const Item& item : items) {
        done += item.state == Item::Done ? 1 : 0;
        skipped += item.state == Item::Skipped ? 1 : 0;
        failed += item.state == Item::Failed ? 1 : 0;
        cancelled += item.state == Item::Cancelled || item.state == Item::Waiting ? 1 : 0;
    }
    if (!quiet) {
        std::fprintf(stderr, "sxconvert: %zu converted, %zu skipped, %zu failed%s in %.1f s\n",
                     done, skipped, failed,
                     InterruptGuard::requested()
                         ? (", " + std::to_string(cancelled) + " not converted").c_str()
                         : "",
                     seconds);
    }
    if (failed > 0) {
        std::fprintf(stderr, "sxconvert: failed:\n");
        for (const Item& item : items) {
            if (item.state == Item::Failed) {
                std::fprintf(stderr, "  %s: %s\n", item.input.c_str(), item.reason.c_str());
            }
        }
    }
    if (InterruptGuard::requested()) {
        std::fprintf(stderr, "sxconvert: cancelled; no partial output is left\n");
        return kExitCancelled;
    }
    return failed > 0 ? kExitFailed : 0;
}

}  // namespace

int batchCommand(int argc, char** argv, int first) {
    Args args(argc, argv, first, *commandSpec("batch"));
    if (const auto status = args.early(Args::Wording::Hint)) {
        return *status;
    }
    BatchSettings settings;
    if (const auto status = readSettings(args, settings)) {
        return *status;
    }
    std::error_code error;
    fs::create_directories(os::fsPath(settings.out), error);
    if (error || !fs::is_directory(os::fsPath(settings.out))) {
        return fail("cannot make the folder " + settings.out + ": " +
                        (error ? error.message() : std::string("a file has that name")),
                    kExitFailed);
    }
    std::vector<Item> items = collect(args.positionals(), os::fsPath(settings.out), settings.type);
    plan(items, args.flag("overwrite"), args.flag("no-clobber"));
    std::vector<size_t> todo;
    if (const auto status = itemsToDo(args, settings, items, &todo)) {
        return *status;
    }
    // A stop signal cancels every conversion; each removes its own temporary
    // file.
    InterruptGuard interrupts;
    if (!interrupts.ready()) {
        return fail(std::string("cannot set up: ") + std::strerror(errno), kExitFailed);
    }
    const auto started = std::chrono::steady_clock::now();
    if (const auto status = convertAll(args, settings, items, todo, &interrupts.wakeup())) {
        return *status;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report(items, settings.quiet, seconds);
}
