#include "convert_request.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

#include "format_list.h"
#include "platform/acm/wma_formats.h"
#include "tags/tag_names.h"
#include "util/utf_text.h"

std::string threadCount(Args& args, long fallback, int32_t* threads) {
    const long n = args.number("threads", fallback);
    if (!args.error().empty()) {
        return args.error();
    }
    if (n < 0 || n > 256) {
        return "--threads must be from 0 (all cores) to 256";
    }
    *threads = static_cast<int32_t>(n);
    return "";
}

std::string setLoudnessTarget(Args& args) {
    const auto decibels = [&](const char* name, double fallback, double low, double high,
                              double* out) {
        const std::optional<std::string> text = args.value(name);
        if (!text) {
            *out = fallback;
            return true;
        }
        char* end = nullptr;
        *out = std::strtod(text->c_str(), &end);
        return !text->empty() && *end == '\0' && *out >= low && *out <= high;
    };
    double target = 0;
    double limit = 0;
    if (!decibels("normalize", 0, -70, 0, &target)) {
        return "--normalize must be a loudness from -70 to 0 LUFS, such as -18";
    }
    if (!decibels("peak-limit", -1, -20, 0, &limit)) {
        return "--peak-limit must be from -20 to 0 dBTP";
    }
    SXSetLoudnessTarget(args.value("normalize").has_value() ? 1 : 0, target, limit);
    return "";
}

namespace {

std::string lower(std::string text) {
    // tolower is undefined for negative values, so each byte passes through unsigned char first; a
    // plain char may be negative for non-ASCII text.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Reads a number option within [low, high]; sets *error on a bad value.
long numberIn(Args& args, const std::string& name, long fallback, long low, long high,
              std::string* error) {
    const long value = args.number(name, fallback);
    // The range binds only a value the user typed, so a fallback may lie outside it: min-bitrate
    // falls back to 0 although 8 is the lowest it accepts. A later bad option replaces the text of
    // an earlier one: --rate 500 --level 9000 reports --level.
    if (!args.error().empty()) {
        *error = args.error();
    } else if (args.value(name) && (value < low || value > high)) {
        *error = "--" + name + " must be between " + std::to_string(low) + " and " +
                 std::to_string(high);
    }
    // A value out of range is returned as it is, so the caller must look at *error before using
    // it.
    return value;
}

// "8000, 11025 or 16000"
template <typename List>
std::string listed(const List& values) {
    std::string text;
    const size_t count = std::size(values);
    for (size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::to_string(values[i]);
    }
    return text;
}

// The value of values nearest to wanted, the higher one of two as near.
template <typename List>
long nearestOf(const List& values, long wanted) {
    long best = static_cast<long>(values[0]);
    for (const auto v : values) {
        const long value = static_cast<long>(v);
        if (std::labs(value - wanted) < std::labs(best - wanted) ||
            (std::labs(value - wanted) == std::labs(best - wanted) && value > best)) {
            best = value;
        }
    }
    return best;
}

// A value the encoder cannot take: what is wrong, and what the tool uses
// instead.
struct Adjustment {
    std::string problem;
    std::string change;
};

// ---- MP3 rates and bit rates, as the encoder takes them ----

// MPEG-1 rates, then MPEG-2, then MPEG-2.5.
constexpr long kMpegRates[3][3] = {
    {32000, 44100, 48000}, {16000, 22050, 24000}, {8000, 11025, 12000}};
constexpr long kAllMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// Layer III bit rates of MPEG-1, and of MPEG-2 and 2.5.
constexpr long kMpeg1Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// Both bit rate tables must keep 14 entries in rising order: the lookups below use 14 as the
// length of either, and nearestBitrate relies on the order for its ties.
constexpr long kMpeg2Bitrates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// 0 for an MPEG-1 rate, 1 for MPEG-2, 2 for MPEG-2.5; -1 for none.
int mpegVersionOf(long rate) {
    // The row number is the version code, which the bit rate helpers use to choose their table.
    for (int v = 0; v < 3; ++v) {
        if (std::find(std::begin(kMpegRates[v]), std::end(kMpegRates[v]), rate) !=
            std::end(kMpegRates[v])) {
            return v;
        }
    }
    return -1;
}

// Tells whether the version's table lists kbps exactly: 320 is found only for version 0, 144 only
// for the others. Any version but 0 selects the second table, even -1, so callers pass a rate that
// is already an MPEG rate.
bool hasBitrate(int version, long kbps) {
    const long* table = version == 0 ? kMpeg1Bitrates : kMpeg2Bitrates;
    return std::find(table, table + 14, kbps) != table + 14;
}

// The bit rate the encoder uses for kbps at an MPEG version: the nearest of
// its table, the lower one of two as near.
long nearestBitrate(int version, long kbps) {
    const long* table = version == 0 ? kMpeg1Bitrates : kMpeg2Bitrates;
    long best = table[0];
    for (int i = 1; i < 14; ++i) {
        // The strict comparison keeps the earlier, lower entry on a tie: 120 at version 0 is 8
        // away from both 112 and 128 and gives 112. Values beyond the table end at its last entry.
        if (std::labs(table[i] - kbps) < std::labs(best - kbps)) {
            best = table[i];
        }
    }
    return best;
}

// The rate of the MPEG version that has kbps, nearest to rate; 0 when none.
long rateWithBitrate(long rate, long kbps) {
    long best = 0;
    for (int v = 0; v < 3; ++v) {
        if (!hasBitrate(v, kbps)) {
            continue;
        }
        for (const long r : kMpegRates[v]) {
            // The start value 0 needs its own test, because it could win as a distance: for rate
            // 8000 and 320 kbit/s, 0 is only 8000 away while 32000, the nearest real candidate, is
            // 24000 away.
            if (best == 0 || std::labs(r - rate) < std::labs(best - rate)) {
                best = r;
            }
        }
    }
    return best;
}

// Adjusts the rate and the bit rate of a CBR MP3 request as the encoder
// would, with a warning for each change. A rate the user gave stays when it
// is an MPEG rate; the bit rate is then rounded.
void fitMp3(bool rateGiven, long* rate, long* kbps, bool cbr, std::vector<Adjustment>* changes) {
    if (mpegVersionOf(*rate) < 0) {
        const long fitted = nearestOf(kAllMpegRates, *rate);
        changes->push_back({std::to_string(*rate) + " Hz is not an MP3 sample rate (" +
                                listed(kAllMpegRates) + " Hz)",
                            "the output has " + std::to_string(fitted) + " Hz"});
        *rate = fitted;
    }
    if (!cbr) {
        return;
    }
    if (!rateGiven && !hasBitrate(mpegVersionOf(*rate), *kbps)) {
        const long fitted = rateWithBitrate(*rate, *kbps);
        if (fitted != 0) {
            changes->push_back({"MP3 has " + std::to_string(*kbps) + " kbit/s only at other rates",
                                "the output has " + std::to_string(fitted) + " Hz instead of " +
                                    std::to_string(*rate) + " Hz"});
            *rate = fitted;
        }
    }
    const int version = mpegVersionOf(*rate);
    if (!hasBitrate(version, *kbps)) {
        const long fitted = nearestBitrate(version, *kbps);
        const long* table = version == 0 ? kMpeg1Bitrates : kMpeg2Bitrates;
        changes->push_back({std::to_string(*kbps) + " kbit/s is not an MP3 bit rate at " +
                                std::to_string(*rate) + " Hz (" +
                                listed(std::vector<long>(table, table + 14)) + " kbit/s)",
                            "the encoder uses " + std::to_string(fitted) + " kbit/s"});
        *kbps = fitted;
    }
}

// Brings a WMA request to the nearest rate and bit rate the codec has, with a
// warning that names the values it takes.
void fitWma(long* rate, long* kbps, std::vector<Adjustment>* changes) {
    if (nearestOf(kWmaRates, *rate) != *rate) {
        const long fitted = nearestOf(kWmaRates, *rate);
        changes->push_back(
            {std::to_string(*rate) + " Hz is not a WMA sample rate (" + listed(kWmaRates) + " Hz)",
             "the output has " + std::to_string(fitted) + " Hz"});
        *rate = fitted;
    }
    if (nearestOf(kWmaKbps, *kbps) != *kbps) {
        const long fitted = nearestOf(kWmaKbps, *kbps);
        changes->push_back({std::to_string(*kbps) + " kbit/s is not a WMA bit rate (" +
                                listed(kWmaKbps) + " kbit/s)",
                            "the encoder uses " + std::to_string(fitted) + " kbit/s"});
        *kbps = fitted;
    }
}

// The sample width without --bits: a WAV or AIFF output keeps the input's (a
// float input decodes to 32-bit integers), a FLAC output too, an APE output up
// to the 24 bits it holds; a lossy output takes 16.
long defaultBits(int type, const InputInfo& info) {
    const long bits = info.known ? info.bitsPerSample : 16;
    if ((type != SX_OUTPUT_WAV && type != SX_OUTPUT_AIFF && type != SX_OUTPUT_APE &&
         type != SX_OUTPUT_FLAC) ||
        bits % 8 != 0 || bits < 8 || bits > 32) {
        return 16;
    }
    return type == SX_OUTPUT_APE ? std::min(bits, 24L) : bits;
}

// The options each output type reads; an option given for another type is
// ignored with a warning.
struct OptionUse {
    const char* name;
    std::vector<int> types;
};
const OptionUse kOptionUses[] = {
    {"bitrate", {SX_OUTPUT_MP3, SX_OUTPUT_OGG, SX_OUTPUT_WMA, SX_OUTPUT_AAC, SX_OUTPUT_OPUS}},
    {"min-bitrate", {SX_OUTPUT_OGG}},
    {"max-bitrate", {SX_OUTPUT_OGG}},
    {"quality", {SX_OUTPUT_OGG, SX_OUTPUT_OPUS}},
    {"vbr", {SX_OUTPUT_MP3}},
    {"vbr-min", {SX_OUTPUT_MP3}},
    {"vbr-max", {SX_OUTPUT_MP3}},
    {"vbr-quality", {SX_OUTPUT_MP3}},
    {"mp3-mode", {SX_OUTPUT_MP3}},
    {"level", {SX_OUTPUT_APE, SX_OUTPUT_FLAC}},
    {"bits",
     {SX_OUTPUT_WAV, SX_OUTPUT_OGG, SX_OUTPUT_APE, SX_OUTPUT_FLAC, SX_OUTPUT_AIFF, SX_OUTPUT_OPUS}},
    {"float", {SX_OUTPUT_WAV, SX_OUTPUT_AIFF}},
};

void warnUnused(const Args& args, int type, const std::string& input, const InputInfo& info,
                std::vector<std::string>* warnings) {
    const std::string typeName = lower(outputExtension(type));
    for (const OptionUse& use : kOptionUses) {
        const bool given = args.value(use.name).has_value() || args.flag(use.name);
        if (given && std::find(use.types.begin(), use.types.end(), type) == use.types.end()) {
            std::string upper = typeName;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            warnings->push_back(std::string("--") + use.name + " is ignored for " + upper +
                                " output");
        }
    }
    if (type == SX_OUTPUT_OGG && args.value("bitrate") && args.value("quality")) {
        warnings->push_back("--quality is ignored with --bitrate (managed mode)");
    }
    if (type == SX_OUTPUT_OPUS && args.value("bitrate") && args.value("quality")) {
        warnings->push_back("--quality is ignored with --bitrate");
    }
    if (type == SX_OUTPUT_MP3 && args.flag("vbr") && args.value("bitrate")) {
        warnings->push_back("--bitrate is ignored with --vbr (--vbr-min and --vbr-max bound it)");
    }
    const bool mp3 =
        info.known ? info.inputType == SX_INPUT_MP3 : typeOfName(input) == SX_OUTPUT_MP3;
    if (args.value("trailing-bytes") && !mp3) {
        warnings->push_back("--trailing-bytes is ignored for input that is not MP3");
    }
}

std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, so music.d/track has no extension. A name
    // ending in a dot also gives "", through the empty substr below.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    return lower(path.substr(dot + 1));
}

}  // namespace

// The type names the tool knows, for --type and --from and for the
// extensions of output and input names, are the library's suffixes; the
// first suffix of a format is its own extension.
int outputTypeFor(const std::string& name) {
    const FormatEntry* format = formatOfSuffix(name);
    return format != nullptr ? format->outputType : -1;
}

std::string outputExtension(int type) {
    const FormatEntry* format = formatOfOutput(type);
    return format != nullptr && !format->suffixes.empty() ? format->suffixes.front() : "";
}

int typeOfName(const std::string& path) {
    return outputTypeFor(extensionOf(path));
}

bool namedAs(const std::string& path, int type) {
    // Without the check on type, a path with no extension would match an unknown type, since both
    // sides would be "".
    return type >= 0 && extensionOf(path) == outputExtension(type);
}

namespace {

// The values of a conversion's options, defaults filled in.
struct Settings {
    long rate = 0;
    long channels = 0;
    long bits = 16;
    bool floatSamples = false;
    long bitrate = 0;
    long minBitrate = 0;
    long maxBitrate = 0;
    long quality = 0;
    long vbrMin = 0;
    long vbrMax = 0;
    long vbrQuality = 0;
    long level = 0;
    long trailing = 0;
    long mode = 0;  // MPEG mode: 0 stereo, 1 joint, 2 dual, 3 mono
};

// The type that writes type's format with float samples; -1 when none does.
int floatOutputOf(int type) {
    const FormatEntry* format = formatOfOutput(type);
    return format != nullptr && format->outputType == type ? format->floatOutputType : -1;
}

// --bits and --float for type: the sample width and whether it is float;
// sets *error on a bad value.
void readSampleFormat(Args& args, int type, const InputInfo& info, Settings& s,
                      std::string* error) {
    const int floatType = floatOutputOf(type);
    s.floatSamples = args.flag("float") && floatType >= 0;
    s.bits = defaultBits(type, info);
    if (args.value("bits") == "32f") {
        s.floatSamples = type != SX_OUTPUT_MP3 && type != SX_OUTPUT_WMA;
        s.bits = 32;
    } else if (args.value("bits")) {
        s.bits = numberIn(args, "bits", 16, 8, 32, error);
        if (s.bits != 8 && s.bits != 16 && s.bits != 24 && s.bits != 32) {
            *error = "--bits must be 8, 16, 24, 32 or 32f (float)";
        }
    }
    if (type == SX_OUTPUT_APE && (s.bits > 24 || s.floatSamples)) {
        *error = "APE holds integer samples of 8, 16 or 24 bits, not --bits " +
                 args.value("bits").value_or("32");
    } else if (s.floatSamples && floatType < 0) {
        *error = "float samples (--bits 32f, --float) are written to WAV and AIFF only";
    }
    if (s.floatSamples) {
        s.bits = 32;
    }
    if (type == SX_OUTPUT_MP3 || type == SX_OUTPUT_WMA || type == SX_OUTPUT_AAC) {
        s.bits = 16;  // what the encoder takes; a --bits given is ignored with a warning
    }
}

// Reads every option of a conversion into s; an error text for a bad value,
// else "".
std::string readSettings(Args& args, const std::string& in, int type, const InputInfo& info,
                         Settings& s, std::vector<std::string>* warnings) {
    std::string error;
    s.rate = numberIn(args, "rate", info.known ? info.sampleRate : 44100, 1000, 384000, &error);
    const bool stereoAtMost =
        type == SX_OUTPUT_MP3 || type == SX_OUTPUT_WMA || type == SX_OUTPUT_AAC;
    s.channels =
        numberIn(args, "channels", info.known ? info.channels : 0, 1, stereoAtMost ? 2 : 8, &error);
    if (stereoAtMost && s.channels > 2 && !args.value("channels")) {
        warnings->push_back(in + " has " + std::to_string(s.channels) + " channels and " +
                            TagNames::upper(outputExtension(type)) +
                            " holds two: they are mixed down to stereo (-c 1 for mono)");
        s.channels = 2;
    }
    readSampleFormat(args, type, info, s, &error);
    const bool qualityMode = type == SX_OUTPUT_OGG || type == SX_OUTPUT_OPUS;
    s.bitrate = numberIn(args, "bitrate", qualityMode ? 0 : 128, 6, 1000, &error);
    s.minBitrate = numberIn(args, "min-bitrate", 0, 8, 1000, &error);
    s.maxBitrate = numberIn(args, "max-bitrate", 0, 8, 1000, &error);
    s.quality = numberIn(args, "quality", 4, 0, 9, &error);
    s.vbrMin = numberIn(args, "vbr-min", 32, 8, 320, &error);
    s.vbrMax = numberIn(args, "vbr-max", 320, 8, 320, &error);
    s.vbrQuality = numberIn(args, "vbr-quality", 4, 0, 9, &error);
    if (type == SX_OUTPUT_FLAC) {
        s.level = numberIn(args, "level", 5, 0, 8, &error);
    } else {
        s.level = numberIn(args, "level", 2000, 1000, 5000, &error);
        if (s.level % 1000 != 0) {
            error = "--level must be 1000, 2000, 3000, 4000 or 5000";
        }
    }
    s.trailing = numberIn(args, "trailing-bytes", 0, 0, 0x7FFFFFFF, &error);
    s.mode = s.channels == 1 ? 3 : 1;
    if (const auto name = args.value("mp3-mode")) {
        const std::string m = lower(*name);
        s.mode = m == "stereo" ? 0 : m == "joint" ? 1 : m == "dual" ? 2 : m == "mono" ? 3 : -1;
        if (s.mode < 0) {
            error = "unknown --mp3-mode '" + *name + "' (stereo, joint, dual or mono)";
        }
    }
    return error;
}

// The fields of the request for the output type, and the flags.
void fillParams(const Args& args, int type, const Settings& s, ConvertParams& p) {
    p.format.outputType = static_cast<uint16_t>(s.floatSamples ? floatOutputOf(type) : type);
    p.format.nSamplesPerSec = static_cast<uint32_t>(s.rate);
    p.format.wBitsPerSample = static_cast<uint16_t>(s.bits);
    p.format.nChannels = static_cast<uint16_t>(s.channels);
    switch (type) {
        case SX_OUTPUT_MP3:
            // The channel field of an MP3 request is an MPEG mode: 3 is one
            // channel. Mono encoding wants one channel of PCM.
            if (s.mode == 3 && !args.value("channels")) {
                p.format.nChannels = 3;
            } else {
                p.format.nChannels = s.channels == 1 ? 3 : 0;
            }
            p.bitrate = static_cast<uint32_t>(s.bitrate);
            p.mp3Mode = static_cast<uint16_t>(s.mode);
            p.vbrEnabled = args.flag("vbr") ? 1 : 0;
            p.vbrMinBitrate = static_cast<uint32_t>(s.vbrMin);
            p.vbrMaxBitrate = static_cast<uint32_t>(s.vbrMax);
            p.vbrQuality = static_cast<uint32_t>(s.vbrQuality);
            break;
        case SX_OUTPUT_OGG:
            p.format.nAvgBytesPerSec = static_cast<uint32_t>(s.quality);
            p.bitrate = static_cast<uint32_t>(s.bitrate) * 1000;
            p.oggMinBitrate = static_cast<uint32_t>(s.minBitrate) * 1000;
            p.oggMaxBitrate = static_cast<uint32_t>(s.maxBitrate) * 1000;
            break;
        case SX_OUTPUT_OPUS:
            p.format.nAvgBytesPerSec = static_cast<uint32_t>(s.quality);
            p.bitrate = static_cast<uint32_t>(s.bitrate) * 1000;
            break;
        case SX_OUTPUT_WMA:
        case SX_OUTPUT_AAC:
            p.format.nAvgBytesPerSec = static_cast<uint32_t>(s.bitrate);
            break;
        case SX_OUTPUT_APE:
        case SX_OUTPUT_FLAC:
            p.format.nAvgBytesPerSec = static_cast<uint32_t>(s.level);
            break;
        default:
            break;
    }
    p.mp3TrailingBytes = static_cast<uint32_t>(s.trailing);
    // A cancelled conversion leaves an existing OUT as it was, unless asked.
    p.flags = HighQualityResample | CopyTags | DiscardCancelled;
    if (args.flag("no-tags")) {
        p.flags &= static_cast<uint8_t>(~CopyTags);
    }
    if (args.flag("fast-resample")) {
        p.flags &= static_cast<uint8_t>(~HighQualityResample);
    }
    if (args.flag("keep-partial")) {
        p.flags &= static_cast<uint8_t>(~DiscardCancelled);
    }
    if (args.flag("recycle-input")) {
        p.flags |= RecycleInput;
    }
}

}  // namespace

std::string buildRequest(Args& args, const std::string& in, const std::string& out, int type,
                         ConvertRequest& request) {
    const InputInfo info = inspectInput(in);
    Settings s;
    const std::string error = readSettings(args, in, type, info, s, &request.warnings);
    if (!error.empty()) {
        return error;
    }
    warnUnused(args, type, in, info, &request.warnings);
    std::vector<Adjustment> changes;
    if (type == SX_OUTPUT_MP3) {
        fitMp3(args.value("rate").has_value(), &s.rate, &s.bitrate, !args.flag("vbr"), &changes);
    } else if (type == SX_OUTPUT_WMA) {
        fitWma(&s.rate, &s.bitrate, &changes);
    }
    for (const Adjustment& change : changes) {
        if (args.flag("strict")) {
            return change.problem + "; with --strict nothing is changed";
        }
        request.warnings.push_back(change.problem + "; " + change.change);
    }
    request.info = info;
    request.input = toUtf16(in, Malformed::Escape);
    request.output = toUtf16(out, Malformed::Escape);
    request.params.inputName = request.input.c_str();
    request.params.outputName = request.output.c_str();
    fillParams(args, type, s, request.params);
    return "";
}
