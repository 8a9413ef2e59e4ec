// sxconvert ape-encode / ape-decode: a WAV file into APE and back, as
// conversions that keep the sample format.
#include <cstdio>
#include <string>

#include "args.h"
#include "commands.h"
#include "convert_request.h"
#include "exit_status.h"
#include "option_table.h"

namespace {

// The help on standard output for --help, else the usage lines on standard
// error.
int usage(const Args& args, const CommandSpec& command) {
    if (args.flag("help")) {
        std::fputs(helpText(command).c_str(), stdout);
        return kExitDone;
    }
    std::fputs(command.usage, stderr);
    return kExitUsage;
}

// Converts IN into OUT as type, IN read as inputType: the input's sample
// format, no tags, and no partial output after a cancel. An existing OUT is
// replaced.
int convertKeepingFormat(Args& args, int type, int32_t inputType, const char* wrongInput) {
    ConvertPlan p;
    p.in = args.positionals()[0];
    p.out = args.positionals()[1];
    p.type = type;
    const int inType = inputType == SX_INPUT_APE ? SX_OUTPUT_APE : SX_OUTPUT_WAV;
    p.libraryIn = namedAs(p.in, inType) ? p.in : "in." + outputExtension(inType);
    p.libraryOut = p.out;
    p.requiredInput = inputType;
    p.wrongInput = wrongInput;
    p.inputBits = true;
    p.addFlags = DiscardCancelled;
    p.dropFlags = CopyTags;
    const std::string problem = checkConversion(p);
    if (!problem.empty()) {
        return fail(problem, kExitFailed);
    }
    return runPlannedConversion(args, p);
}

}  // namespace

int apeEncodeCommand(int argc, char** argv, int first) {
    const CommandSpec& command = *commandSpec("ape-encode");
    Args args(argc, argv, first, command);
    const long level = args.number("level", 2000);
    if (args.flag("help") || args.positionals().size() != 2 || !args.error().empty()) {
        if (!args.error().empty()) {
            fail(args.error());
        }
        return usage(args, command);
    }
    if (level < 1000 || level > 5000 || level % 1000 != 0) {
        return fail(args.positionals()[1] + ": the level must be 1000, 2000, 3000, 4000 or 5000",
                    kExitFailed);
    }
    return convertKeepingFormat(args, SX_OUTPUT_APE, SX_INPUT_WAV, "not a WAV file");
}

int apeDecodeCommand(int argc, char** argv, int first) {
    const CommandSpec& command = *commandSpec("ape-decode");
    Args args(argc, argv, first, command);
    if (args.flag("help") || args.positionals().size() != 2) {
        return usage(args, command);
    }
    return convertKeepingFormat(args, SX_OUTPUT_WAV, SX_INPUT_APE, "not an APE file, or damaged");
}
