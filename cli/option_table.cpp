/*
 * Holds the tool's commands and options as constant tables and renders them as text for --help and
 * the man page. Each command points at its own option table and may also point at the shared
 * conversion options. listed() decides which of these are shown and in what order; usageText()
 * lays that list out in columns, while manOptions() turns it into roff. commandSpec() and
 * longNameOf() search the same tables. Nothing here changes at run time, so pointers into the
 * tables stay valid.
 */
#include "option_table.h"

#include <algorithm>
#include <vector>

#include "exit_status.h"

// The tool's usage() and helpText() both print this as it stands, so it has to keep its closing
// newline. The help of play does not show it: that entry writes out its own statuses and sets
// exitStatuses to false.
const char kExitStatusHelp[] =
    "Exit status: 0 done, 1 cancelled, 2 usage error, 3 failed, 4 no sound output\n"
    "(play).\n";

namespace {

// Each command's own table ends with this entry. kConversionOptions leaves it out, since convert
// lists that table together with its own and would show --help twice.
constexpr Option kHelpOption = {"help", 'h', nullptr, "this text"};

// The options of one conversion: convert's, and batch's for each file.
constexpr Option kConversionOptions[] = {
    {"rate", 'r', "HZ", "output sample rate (default: the input's when known,\nelse 44100)"},
    {"channels", 'c', "N",
     "output channels (default: the input's when known, else 2;\nMP3, WMA and M4A take 1 or 2, and "
     "mix more down to stereo)"},
    {"bits", 0, "N",
     "bits per sample of the PCM the encoder gets: 8, 16, 24,\n32, or 32f for IEEE float WAV or "
     "AIFF (WAV, AIFF, APE,\nFLAC, Ogg and Opus; MP3 and WMA take 16); default: WAV,\nAIFF and "
     "FLAC keep the input's width, APE too up to 24,\nthe others 16"},
    {"float", 0, nullptr, "the same as --bits 32f"},
    {"bitrate", 'b', "KBPS",
     "MP3: constant bit rate (default 128); Ogg: nominal bit\nrate, managed mode (default: quality "
     "mode); WMA and M4A (AAC):\nbit rate (default 128); Opus: bit rate (default: quality\nmode)"},
    {"min-bitrate", 0, "KBPS", "Ogg managed mode: minimum bit rate"},
    {"max-bitrate", 0, "KBPS", "Ogg managed mode: maximum bit rate"},
    {"quality", 'q', "N",
     "Ogg and Opus quality mode: 0 (smallest) to 9 (best),\ndefault 4 (Opus: 32 to 176 kbit/s in "
     "stereo)"},
    {"vbr", 0, nullptr, "MP3: variable bit rate"},
    {"vbr-min", 0, "KBPS", "MP3 VBR: minimum bit rate (default 32)"},
    {"vbr-max", 0, "KBPS", "MP3 VBR: maximum bit rate (default 320)"},
    {"vbr-quality", 0, "N", "MP3 VBR: 0 (best) to 9, default 4"},
    {"mp3-mode", 0, "MODE",
     "MP3: stereo, joint, dual or mono (default joint, or mono\nwith one channel)"},
    {"strict", 0, nullptr,
     "refuse an MP3 or WMA rate or bit rate the encoder does\nnot have, rather than take the "
     "nearest"},
    {"level", 0, "N",
     "APE compression level: 1000, 2000, 3000, 4000 or 5000\n(default 2000); FLAC: 0 (fastest) to "
     "8 "
     "(smallest),\ndefault 5"},
    {"trailing-bytes", 0, "N", "MP3 input: bytes of tag at the end of IN"},
    {"keep-partial", 0, nullptr,
     "a cancelled conversion puts the part converted so far\nin place of OUT (by default OUT is "
     "left as it was)"},
    {"discard-cancelled", 0, nullptr,
     "the default: a cancelled conversion writes nothing\n(kept for "
     "older scripts)"},
    {"recycle-input", 0, nullptr, "move IN to the desktop's trash after a completed\nconversion"},
    {"fast-resample", 0, nullptr,
     "change the sample rate with the fast resampler instead\nof the high-quality one"},
    {"no-tags", 0, nullptr, "do not copy IN's tags and pictures to OUT"},
    {"normalize", 0, "LUFS",
     "bring the loudness to LUFS (EBU R128, e.g. -18): IN is\nmeasured first, then converted with "
     "the gain, lowered\nso that the true peak stays under --peak-limit"},
    {"peak-limit", 0, "DBTP", "the highest true peak --normalize allows (default -1)"},
};

// The type and --from, listed before the options of a conversion, then the
// rest.
constexpr Option kConvertOptions[] = {
    {"type", 't', "TYPE", "wav, mp3, ogg, wma, ape, m4a or opus"},
    {"from", 0, "TYPE",
     "the type of IN: wav, mp3, ogg, wma, ape, m4a or opus\n(for standard input whose content does "
     "not "
     "tell)"},
    {"threads", 'T', "N",
     "threads of the conversion: 0 all cores (the default),\n1 one; APE is compressed and decoded "
     "on them, with\nthe same output"},
    {"set", 0, "NAME=VALUE",
     "set a tag of OUT on top of the copied ones (repeatable;\nthe names of sxconvert tags; an "
     "empty "
     "VALUE removes it)"},
    {"overwrite", 'y', nullptr, "replace an existing OUT"},
    {"no-clobber", 'n', nullptr,
     "keep an existing OUT and convert nothing\n(without either, a terminal asks; otherwise an "
     "existing\nOUT is refused with exit status 3)"},
    {"verbose", 'v', nullptr,
     "say what is read and written, and with which settings;\nshow FFmpeg's own messages"},
    {"quiet", 0, nullptr, "no progress bar and no summary line"},
    kHelpOption,
};

// overwrite, no-clobber and threads share convert's names but have other meanings or defaults
// here, so they cannot come from kConversionOptions. --type repeats --to because longNameOf()
// gives a letter one long name for every command: -t becomes type for batch as well, so batch must
// have an option of that name.
constexpr Option kBatchOptions[] = {
    {"to", 0, "TYPE", "wav, mp3, ogg, wma, ape, m4a or opus"},
    {"type", 't', "TYPE", "the same as --to"},
    {"out", 0, "DIR", "the folder of the outputs, made when missing"},
    {"jobs", 'j', "N", "conversions at once (default: the number of cores)"},
    {"threads", 'T', "N", "threads of each conversion (default 1; 0: all cores)"},
    {"overwrite", 'y', nullptr, "convert again even when the output is newer"},
    {"no-clobber", 'n', nullptr, "skip every output that exists, newer or not"},
    {"verbose", 'v', nullptr, "a line for each file done"},
    {"quiet", 0, nullptr, "no progress line and no summary, only failures"},
    kHelpOption,
};

constexpr Option kPlayOptions[] = {
    {"driver", 0, "M",
     "the libout123 output module: pulse, alsa, jack, oss, ...\n(default: SXCONVERT_AUDIO_DRIVER, "
     "else the first that works)"},
    {"device", 0, "D",
     "the module's device, e.g. hw:0 for alsa\n(default: SXCONVERT_AUDIO_DEVICE, else the module's "
     "default)"},
    {"quiet", 0, nullptr, "no progress line"},
    kHelpOption,
};

constexpr Option kInfoOptions[] = {
    {"json", 0, nullptr, "one JSON array with an object per file"},
    kHelpOption,
};

// The order is part of the help: the about text of tags ends with "The changes apply in this
// order:" and these entries follow directly, so clear, from, remove and set have to stay in the
// order the changes are made.
constexpr Option kTagsOptions[] = {
    {"clear", 0, nullptr, "removes every tag and picture"},
    {"from", 0, "OTHER", "copies every tag and picture of OTHER (replacing them)"},
    {"remove", 0, "NAME", "removes every value of NAME"},
    {"set", 0, "NAME=VALUE", "sets NAME (an empty VALUE removes it; any name the type\ncan hold)"},
    {"json", 0, nullptr, "lists the tags as JSON"},
    kHelpOption,
};

// One flat table serves all the actions of picture, so a text that concerns a single action starts
// with its name.
constexpr Option kPictureOptions[] = {
    {"description", 0, "TEXT", "add: the picture's description"},
    {"any", 0, nullptr, "add: store a file that is no JPEG, PNG, GIF or BMP image"},
    {"overwrite", 'y', nullptr, "export: replace an existing OUT"},
    kHelpOption,
};

// -T must keep the long name threads here although it counts files measured at once, since
// longNameOf() resolves a letter the same way for every command.
constexpr Option kGainOptions[] = {
    {"album", 0, nullptr,
     "the files are one album: also write the album's gain and\npeak (measured over all of them)"},
    {"threads", 'T', "N", "files measured at once: 0 all cores (the default), 1 one"},
    {"quiet", 0, nullptr, "no line for each file"},
    kHelpOption,
};

// --level is declared again with only the APE values, because this command has no passedOn and so
// does not take the entry in kConversionOptions that also covers FLAC.
constexpr Option kApeEncodeOptions[] = {
    {"level", 0, "N", "compression level: 1000, 2000, 3000, 4000 or 5000\n(default 2000)"},
    {"threads", 'T', "N", "threads: 0 all cores (the default), 1 one"},
    kHelpOption,
};

constexpr Option kApeDecodeOptions[] = {
    {"threads", 'T', "N", "threads: 0 all cores (the default), 1 one"},
    kHelpOption,
};

// The order here is that of the tool's usage, of the man page and of the search in longNameOf().
// Designated initializers have to follow the member order of CommandSpec, and members left out
// take its defaults: ape-encode gives no about and gets "". about and after are added to strings
// without a check, so they must not be null, whereas passedOnText may be. A new command also needs
// an entry in the dispatch table of cli/main.cpp, or it is listed but not recognised.
constexpr CommandSpec kCommands[] = {
    {.name = "convert",
     .synopsis = "convert IN OUT [options]   convert an audio file",
     .usage = "usage: sxconvert convert IN OUT [options]\n",
     .about = "\n"
              "Converts IN (WAV, MP3, WMA, Ogg Vorbis, APE, FLAC or Opus, known by what it\n"
              "holds, else by its name's suffix; .oga is Ogg Vorbis; a .ogg that holds Opus\n"
              "is Opus; a name that says another type gets a warning) into OUT. The output\n"
              "type is --type, or OUT's extension.\n"
              "IN - reads standard input, OUT - writes standard output (give --type):\n"
              "  sxconvert convert in.wav - -t ogg | ...\n"
              "WAV, MP3, Ogg Vorbis and Opus stream to a pipe as they are encoded (without tags;\n"
              "an interrupt leaves what was encoded); WMA, APE and FLAC are copied there at the\n"
              "end.\n"
              "\n"
              "options:\n",
     .options = kConvertOptions,
     .leading = 2,
     .passedOn = kConversionOptions,
     .after = "\n"
              "A summary line follows each conversion: size, bit rate, duration and speed.\n"
              "A value that the encoder adjusts, or an option OUT's type does not use, gets\n"
              "a warning. While converting on a terminal, space or p pauses and resumes,\n"
              "q or Ctrl-C cancels (an existing OUT stays as it was). OUT is never IN by\n"
              "another name (a link, ./IN).\n"
              "\n"},
    {.name = "batch",
     .synopsis = "batch IN... --to TYPE --out DIR [-j N] [options]  convert many files",
     .usage = "usage: sxconvert batch IN... --to TYPE --out DIR [-j N] [options of convert]\n",
     .about = "\n"
              "Converts every IN file, and every input file (wav, mp3, wma, ogg, oga, ape)\n"
              "in every IN folder and its subfolders, into TYPE under DIR: a folder's\n"
              "layout is mirrored under DIR and each output is named after its input with\n"
              "TYPE's extension. An output newer than its input is skipped. Each input is\n"
              "read as what it holds (a name that says another type gets a warning).\n"
              "\n"
              "options:\n",
     .options = kBatchOptions,
     .passedOn = kConversionOptions,
     .passedOnText = "and the options of sxconvert convert (--rate, --bitrate, --quality, ...).\n",
     .after = "\n"
              "Ctrl-C stops every conversion and removes every partial output. A batch in\n"
              "which one or more conversions failed ends with 3, each named with its\n"
              "reason at the end.\n"
              "\n"},
    {.name = "play",
     .synopsis = "play FILE [--device D] [--driver M]  play an audio file",
     .usage = "usage: sxconvert play FILE [--device D] [--driver M]\n",
     .about = "\n"
              "Plays FILE (WAV, MP3, WMA, Ogg Vorbis, APE or FLAC, known by its name's\n"
              "suffix) on the sound output.\n"
              "\n"
              "options:\n",
     .options = kPlayOptions,
     .after = "\n"
              "On a terminal, space or p pauses and resumes, q or Ctrl-C stops.\n"
              "\n"
              "Exit status: 0 played, 1 stopped, 2 usage error, 3 the file could not be\n"
              "played, 4 no sound output.\n",
     .exitStatuses = false},
    {.name = "info",
     .synopsis = "info FILE... [--json]   show the format, tags and pictures of files",
     .usage = "usage: sxconvert info FILE... [--json]\n",
     .about = "Shows what each file holds as a conversion reads it: its type, codec, sample\n"
              "rate, channels, bits per sample, duration and bit rate, then its tags and\n"
              "pictures (as sxconvert tags lists them).\n",
     .options = kInfoOptions},
    {.name = "tags",
     .synopsis = "tags FILE [--set NAME=VALUE]... [--json]  show or change tags (any type)",
     .usage = "usage: sxconvert tags FILE [--clear] [--from OTHER] [--remove NAME]...\n"
              "                      [--set NAME=VALUE]... [--json]\n",
     .about = "Lists the tags and pictures of an Ogg Vorbis, Windows Media (.wma, .asf, .wmv),\n"
              "MP3, APE, FLAC or WAV file, or changes them. The changes apply in this order:\n",
     .options = kTagsOptions,
     .after = "Common names: title, artist, album, albumartist, tracknumber (track),\n"
              "discnumber (disc), date (year), genre, comment, composer; each type stores them\n"
              "in its own fields (Windows Media: Title, Author, WM/AlbumTitle, ...).\n"},
    {.name = "picture",
     .synopsis =
         "picture FILE list|add PICTURE [--description TEXT]|export N OUT|delete N|delete-all",
     .usage = "usage: sxconvert picture FILE list\n"
              "       sxconvert picture FILE add PICTURE [--description TEXT] [--any]\n"
              "       sxconvert picture FILE export N OUT [-y]\n"
              "       sxconvert picture FILE delete N\n"
              "       sxconvert picture FILE delete-all\n",
     .about = "\n"
              "FILE is an Ogg Vorbis, Windows Media, MP3, APE, FLAC or WAV file. Pictures are\n"
              "numbered from 0, as list shows them (a Windows Media file's picture store\n"
              "after its standard pictures). add takes a JPEG, PNG, GIF or BMP image, as the\n"
              "file's first front cover, or as another picture when it has one; --any stores\n"
              "a file of any other kind. export asks on a terminal before it replaces an\n"
              "existing OUT; -y replaces it, and without a terminal an existing OUT is\n"
              "refused.\n"
              "\n"
              "options:\n",
     .options = kPictureOptions},
    {.name = "gain",
     .synopsis = "gain FILE... [--album]   measure loudness and write ReplayGain tags",
     .usage = "usage: sxconvert gain FILE... [--album] [-T N]\n",
     .about = "\n"
              "Measures the EBU R128 loudness of each FILE (any type convert reads, as it\n"
              "decodes it): integrated loudness and true peak. Then writes its loudness\n"
              "tags, keeping every other tag: REPLAYGAIN_TRACK_GAIN (\"-6.54 dB\", to\n"
              "-18 LUFS) and REPLAYGAIN_TRACK_PEAK, and with --album REPLAYGAIN_ALBUM_GAIN\n"
              "and REPLAYGAIN_ALBUM_PEAK (Opus: R128_TRACK_GAIN and R128_ALBUM_GAIN, to\n"
              "-23 LUFS). A file that cannot be measured is named and left unchanged;\n"
              "with --album no file is changed then.\n"
              "\n"
              "options:\n",
     .options = kGainOptions},
    {.name = "ape-encode",
     .synopsis = "ape-encode IN.wav OUT.ape [--level N]",
     .usage = "usage: sxconvert ape-encode IN.wav OUT.ape [--level N] [-T N]\n",
     .options = kApeEncodeOptions},
    {.name = "ape-decode",
     .synopsis = "ape-decode IN.ape OUT.wav",
     .usage = "usage: sxconvert ape-decode IN.ape OUT.wav [-T N]\n",
     .options = kApeDecodeOptions},
};

// "  -t, --type TYPE"
std::string label(const Option& o) {
    // An option without a letter starts at its dashes, not under the long names of the others: "
    // --from TYPE" is 13 characters, against 17 for "  -t, --type TYPE".
    std::string text = o.letter != 0 ? std::string("  -") + o.letter + ", --" : "  --";
    text += o.name;
    if (o.value != nullptr) {
        text += std::string(" ") + o.value;
    }
    return text;
}

// The lines of an option's text, each after indent (the first after the
// label).
std::string indented(const char* text, size_t column, std::string first) {
    std::string out = std::move(first);
    // The test guards the unsigned subtraction, which would wrap for a label longer than the
    // column; such a label gets one space instead. With column 14, the 8 characters of "  --json"
    // are followed by 6 spaces.
    out += std::string(column > out.size() ? column - out.size() : 1, ' ');
    for (const char* at = text; *at != '\0'; ++at) {
        out += *at;
        // The indent goes in right after each break, so a text that ended in a line break would
        // leave a line of blanks; the last newline is added below.
        if (*at == '\n') {
            out += std::string(column, ' ');
        }
    }
    return out + "\n";
}

// Text for roff: backslashes and hyphens escaped, lines joined.
std::string roff(const std::string& text) {
    std::string out;
    // A bare hyphen may be set as a typographic one, while the escaped form stays the minus of an
    // option name; a bare backslash would start an escape. Line breaks become spaces so that no
    // later part of a text begins an input line, where a leading dot would make it a request.
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// The options in the order --help and the man page list them: a command's
// first `leading` options, those it takes from another command when it lists
// them itself, then the rest of its own.
std::vector<Option> listed(const CommandSpec& command) {
    // For convert leading is 2, so type and from come first, then the conversion options from
    // --rate to --peak-limit, then --threads onwards. leading must not exceed the size of options.
    std::vector<Option> all(command.options.begin(), command.options.begin() + command.leading);
    // With a passedOnText, as batch has, the passed-on options are left out of the list and that
    // sentence stands for them; longNameOf() still searches them.
    if (command.passedOnText == nullptr) {
        all.insert(all.end(), command.passedOn.begin(), command.passedOn.end());
    }
    all.insert(all.end(), command.options.begin() + command.leading, command.options.end());
    return all;
}

std::string manEntry(const Option& o) {
    // This head serves an option without a letter: a flag is one bold word, while a value needs
    // .BR, which alternates bold and roman.
    std::string head = o.value != nullptr ? ".TP\n.BR " : ".TP\n.B ";
    if (o.letter != 0) {
        // With a letter .BR is needed in either case, for the roman comma between the two bold
        // names, so the head is replaced whole. --rate becomes .BR \-r ", " \-\-rate " \fIHZ\fR".
        head = std::string(".TP\n.BR \\-") + o.letter + " \", \" ";
    }
    head += "\\-\\-" + roff(o.name);
    if (o.value != nullptr) {
        // .BR joins its arguments without spaces, so the space before the value stands inside the
        // quotes; \fI and \fR switch to italic and back within that roman argument.
        head += std::string(" \" \\fI") + roff(o.value) + "\\fR\"";
    }
    // .TP takes the next line as the tag and what follows as its indented text, so head and text
    // need a line each.
    return head + "\n" + roff(o.text) + "\n";
}

}  // namespace

std::span<const CommandSpec> commandSpecs() {
    return kCommands;
}

const CommandSpec* commandSpec(const std::string& name) {
    for (const CommandSpec& c : kCommands) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

// The first match in table order wins, so a letter has to stand for the same long name wherever it
// is used, as -T does for threads. letter must not be 0, the mark of an option without a short
// form, or the first such option, from, would be returned.
const char* longNameOf(char letter) {
    for (const CommandSpec& c : kCommands) {
        // passedOn is searched whether or not the help lists it; -r, -c, -b and -q are found only
        // there.
        for (const auto& list : {c.options, c.passedOn}) {
            for (const Option& o : list) {
                if (o.letter == letter) {
                    return o.name;
                }
            }
        }
    }
    return nullptr;
}

std::string usageText(const CommandSpec& command) {
    const std::vector<Option> options = listed(command);
    // The widest label plus two spaces sets the text column for the whole list. The labels of info
    // have 8 characters (--json) and 12 (-h, --help), so its column is 14.
    size_t column = 0;
    for (const Option& o : options) {
        column = std::max(column, label(o).size() + 2);
    }
    // The pieces are joined as they are, so each brings its own line breaks; about starts with one
    // where a blank line is to follow the usage.
    std::string text = std::string(command.usage) + command.about;
    for (const Option& o : options) {
        text += indented(o.text, column, label(o));
    }
    if (command.passedOnText != nullptr) {
        text += command.passedOnText;
    }
    return text + command.after;
}

std::string helpText(const CommandSpec& command) {
    // play turns this off because its after text already ends with statuses worded for playing.
    return usageText(command) + (command.exitStatuses ? kExitStatusHelp : "");
}

// Each piece ends in a newline, the last one too: make_man_page puts this text in place of the
// whole @OPTIONS@ line, newline included.
std::string manOptions() {
    std::string out;
    for (const CommandSpec& c : kCommands) {
        out += ".SS \"sxconvert " + roff(c.name) + "\"\n";
        for (const Option& o : listed(c)) {
            out += manEntry(o);
        }
        if (c.passedOnText != nullptr) {
            // .PP ends the indent of the last .TP entry, so this sentence reads as part of the
            // command and not of --help.
            out += ".PP\n" + roff(c.passedOnText) + "\n";
        }
    }
    return out;
}
