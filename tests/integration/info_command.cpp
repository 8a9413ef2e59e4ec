// sxconvert info, the one tag view of sxconvert tags, and sxconvert picture on
// every type, checked with ffprobe, mutagen and exiftool on fixtures made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sxconvert.h"
#include "tag_fixture.h"
#include "test_support.h"
#include "wma_fixture.h"

namespace {

using sxtest::quote;
using sxtest::TempDir;
using Strings = std::vector<std::string>;

// Splits text at each newline and keeps empty lines between others. A closing newline adds no
// empty entry: "a\nb\n" gives {"a", "b"}, and empty text gives an empty list.
Strings lines(const std::string& text) {
    Strings out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // The last piece may have no newline. Then end is npos, and end + 1 would wrap round to 0
        // and start the loop over, so at goes to the end of the text instead.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Compares whole entries, not parts of them, so "channels=2" is not found in a list that holds
// only "channels=24".
bool has(const Strings& list, const std::string& line) {
    return std::find(list.begin(), list.end(), line) != list.end();
}

// The quoted path of the command line tool with a space after it, so that callers append the
// subcommand directly.
std::string tool() {
    return quote(sxtest::cliPath()) + " ";
}

// The JSON a command prints, flattened by Python's json module into lines:
// "key=value" for each scalar, "tag NAME=VALUE" for each tag and
// "picture TYPE:MIME:BYTES:STORE" for each picture, per object.
Strings flatJson(const TempDir& dir, const std::string& command) {
    // Each call overwrites out.json in dir, so a caller that needs the raw JSON of an earlier
    // command must have read it by then.
    const std::string file = dir.file("out.json");
    // Uses run and not mustRun because a listing that includes an unreadable file is flattened
    // here too, and its JSON is still wanted.
    sxtest::writeFile(file, sxtest::run(command));
    // The script takes either an array or a single object, so info and tags can share it. Values
    // are printed raw: a tag value holding a newline would fall apart into several entries, which
    // is why the escaping tests below read their values in Python instead.
    return lines(sxtest::runPython(
        "import json\n"
        "d = json.load(open(" +
        quote(file) +
        ", encoding='utf-8'))\n"
        "for o in (d if isinstance(d, list) else [d]):\n"
        "    for k, v in o.items():\n"
        "        if k == 'tags':\n"
        "            for t in v: print('tag %s=%s' % (t['name'], t['value']))\n"
        "        elif k == 'pictures':\n"
        "            for p in v: print('picture %d:%s:%d:%s' % (p['type'], p['mime'], p['bytes'], "
        "p['store']))\n"
        "        else: print('%s=%s' % (k, v))\n"));
}

// An untagged 1.37-second tone of each type, made by the type's own encoder.
std::string plainFixture(const TempDir& dir, const std::string& ext) {
    // Every type starts from the same 44100 Hz, stereo, 16-bit tone, so the tests can expect the
    // same rate, channels and length whatever the extension.
    const std::string tone = "-r 44100 -c 2 -b 16";
    // This command has the tool's path in it and is built at run time, so it can't sit among the
    // literals below.
    if (ext == "ape") {
        return sxtest::encodeTone(dir, "plain.ape", tone, tool() + "ape-encode IN OUT -q");
    }
    // The last branch takes every other extension, so "wav" is a plain copy of the tone. A new
    // type needs its own branch here, or it would get WAV data under its name.
    const char* encoder = ext == "mp3"   ? "lame --quiet -b 128 IN OUT"
                          : ext == "ogg" ? "oggenc -Q -q 4 -o OUT IN"
                          : ext == "wma" ? "ffmpeg -v error -i IN -c:a wmav2 -b:a 128k OUT"
                                         : "cp IN OUT";
    return sxtest::encodeTone(dir, "plain." + ext, tone, encoder);
}

// Copies path into dir under a new name and returns the full path of the copy. Both paths are
// quoted, so the names may hold spaces, double quotes or bytes that are not UTF-8.
std::string copyOf(const TempDir& dir, const std::string& path, const std::string& name) {
    sxtest::mustRun("cp " + quote(path) + " " + quote(dir.file(name)));
    return dir.file(name);
}

// One row per file type: ext picks the fixture and names the copy, while type and codec are the
// exact strings that info --json must print for it.
struct TypeCase {
    const char* ext;
    const char* type;
    const char* codec;
};

const TypeCase kTypes[] = {
    {"wav", "wav", "PCM"},
    {"mp3", "mp3", "MPEG audio"},
    {"ogg", "ogg", "Vorbis"},
    {"wma", "wma", "Windows Media Audio"},
    {"ape", "ape", "Monkey's Audio"},
};

// info gives what ffprobe gives, and the tags and pictures that mutagen reads;
// tags lists the same tags, and nothing that is not a tag.
TEST(InfoCommand, DescribesEveryTypeAsTheOtherReadersDo) {
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(c.ext);
        TempDir dir;
        const std::string path =
            copyOf(dir, sxtest::taggedFixture(c.ext), std::string("t.") + c.ext);
        const Strings info = flatJson(dir, tool() + "info --json " + quote(path));
        EXPECT_TRUE(has(info, "file=" + path));
        EXPECT_TRUE(has(info, std::string("type=") + c.type));
        EXPECT_TRUE(has(info, std::string("codec=") + c.codec));
        // With these options ffprobe prints one key=value line per entry, the sample rate first
        // and then the channels. The checks below rely on that order.
        const Strings probed = lines(sxtest::mustRun(
            "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels "
            "-of default=nw=1 " +
            quote(path)));
        // Cuts the 12 characters of "sample_rate=", so "sample_rate=44100" leaves "44100". The
        // channels line below loses the 9 characters of "channels=" in the same way.
        EXPECT_TRUE(has(info, "sample_rate=" + probed.at(0).substr(12))) << probed.at(0);
        EXPECT_TRUE(has(info, "channels=" + probed.at(1).substr(9))) << probed.at(1);
        EXPECT_TRUE(has(info, "bits_per_sample=16"));
        // What ffmpeg decodes, in seconds.
        const double duration =
            std::stod(sxtest::mustRun("ffmpeg -v error -i " + quote(path) +
                                      " -map 0:a -f s16le -ac 1 -ar 44100 - | wc -c")) /
            (2 * 44100.0);
        // The prefix ends in "=", so the duration_ms line does not match. The figure it is held
        // against comes from mono 16-bit samples at 44100 Hz, where 88200 bytes make one second.
        const auto at = std::find_if(info.begin(), info.end(), [](const std::string& l) {
            return l.rfind("duration=", 0) == 0;
        });
        // Must stop the test here, because the next check dereferences the iterator.
        ASSERT_NE(at, info.end());
        // One codec frame (the first WMA frame FFmpeg drops), or an MP3
        // encoder's padding, at most.
        EXPECT_NEAR(std::stod(at->substr(9)), duration, 0.08) << *at;
        // Asks for the rate under two names, since file types differ in which one they report.
        // With -s3 only values are printed, so looking for the digits in the output is enough.
        const std::string exif =
            sxtest::mustRun("exiftool -s3 -SampleRate -AudioSampleRate " + quote(path));
        EXPECT_NE(exif.find(probed.at(0).substr(12)), std::string::npos) << exif;

        // The tags mutagen reads, and its pictures, are listed.
        Strings ours;
        Strings pictures;
        // Strips the "tag " and "picture " prefixes but keeps the listed order, which the
        // comparison with the text view further down depends on.
        for (const std::string& line : info) {
            if (line.rfind("tag ", 0) == 0) {
                ours.push_back(line.substr(4));
            } else if (line.rfind("picture ", 0) == 0) {
                pictures.push_back(line.substr(8));
            }
        }
        // Gathered only for the failure message of the tag check below.
        std::string all;
        for (const std::string& tag : ours) {
            all += tag + "\n";
        }
        // Numbers without their leading zeros, as mutagenTags gives them.
        Strings numbers = ours;
        // Works on a copy, as the text view is later compared with the values as listed.
        // "TRACKNUMBER=03/12" has eq at 11, so the zero at 12 is erased and "TRACKNUMBER=3/12"
        // remains. The bound eq + 2 leaves the last character alone: "TRACKNUMBER=0" is 13 long
        // and stays as it is.
        for (std::string& tag : numbers) {
            const size_t eq = tag.find('=');
            if (tag.rfind("TRACKNUMBER=", 0) == 0 || tag.rfind("DISCNUMBER=", 0) == 0) {
                while (tag.size() > eq + 2 && tag[eq + 1] == '0') {
                    tag.erase(eq + 1, 1);
                }
            }
        }
        // Checks one direction only: each fixture tag must be listed, but a tag beyond those does
        // not fail here.
        for (const std::string& tag : sxtest::fixtureTags()) {
            EXPECT_TRUE(has(numbers, tag)) << tag << " in\n" << all;
        }
        Strings theirs;
        for (const std::string& line : sxtest::mutagenTags(path)) {
            if (line.rfind("PICTURE=", 0) == 0) {
                // type:mime:bytes:md5 -> bytes
                const std::string fields = line.substr(8);
                // The byte count lies between the last two colons. In "3:image/png:1234:abcd" they
                // are at 16 and 11, so 4 characters from 12 on are taken, "1234". Counting from
                // the end keeps the fields before it out of the matter.
                const size_t last = fields.rfind(':');
                theirs.push_back(fields.substr(fields.rfind(':', last - 1) + 1,
                                               last - fields.rfind(':', last - 1) - 1));
            }
        }
        // Equal sizes are required before the loop, which uses one index for both lists.
        ASSERT_EQ(pictures.size(), theirs.size());
        for (size_t i = 0; i < pictures.size(); ++i) {
            // The colons on both sides make the whole number match, so 234 is not found in 1234,
            // and the ending demands that the picture comes from the tags and not from another
            // store.
            EXPECT_NE(pictures[i].find(":" + theirs[i] + ":tags"), std::string::npos)
                << pictures[i];
        }

        // tags shows the same tags and pictures, in JSON and as text.
        Strings tagsJson;
        for (const std::string& line : flatJson(dir, tool() + "tags --json " + quote(path))) {
            if (line.rfind("tag ", 0) == 0 || line.rfind("picture ", 0) == 0) {
                tagsJson.push_back(line);
            }
        }
        // Keeps tags and pictures in the order info gave them. The comparison below is of whole
        // lists, so the two commands must agree in order as well as in content.
        Strings infoLists;
        std::copy_if(info.begin(), info.end(), std::back_inserter(infoLists),
                     [](const std::string& l) {
                         return l.rfind("tag ", 0) == 0 || l.rfind("picture ", 0) == 0;
                     });
        EXPECT_EQ(tagsJson, infoLists);
        const Strings text = lines(sxtest::mustRun(tool() + "tags " + quote(path)));
        Strings textTags;
        // Picture lines have their own wording in the text view, so only the others can be
        // compared with the NAME=VALUE entries from the JSON.
        for (const std::string& line : text) {
            if (line.rfind("picture ", 0) != 0) {
                textTags.push_back(line);
            }
        }
        EXPECT_EQ(textTags, ours);
        for (const std::string& line : text) {
            // A picture line is compared with its own result and so is exempt. On any other line
            // ": ", which the text view of info puts after its labels, must not occur, so no
            // stream property has slipped in among the tags.
            EXPECT_EQ(line.find(": "),
                      line.rfind("picture ", 0) == 0 ? line.find(": ") : std::string::npos)
                << line;
            EXPECT_EQ(line.rfind("Duration=", 0), std::string::npos) << line;
        }
    }
}

// Several files: one JSON array, a file that cannot be read named in it and
// on standard error, and exit status 3; the text view names each file.
TEST(InfoCommand, SeveralFilesAndOneThatFails) {
    TempDir dir;
    const std::string ogg = plainFixture(dir, "ogg");
    const std::string wav = plainFixture(dir, "wav");
    // This file is not created. It is passed between two good ones, so the test also shows that
    // the file after a failure is still described.
    const std::string missing = dir.file("missing.mp3");
    int status = 0;
    // Standard error is joined to the output so that the message and the descriptions can be
    // sought in one string.
    const std::string shown = sxtest::run(
        tool() + "info " + quote(ogg) + " " + quote(missing) + " " + quote(wav) + " 2>&1", &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(shown.find("cannot read " + missing + ": No such file or directory"),
              std::string::npos)
        << shown;
    // Matched as one block, which pins the order, labels and indentation of the fields. The
    // 1.37-second tone must show as 0:01.370 here and as 1370 in the JSON below.
    EXPECT_NE(shown.find(ogg + "\n  type: Ogg Vorbis\n  codec: Vorbis\n  sample rate: 44100 Hz\n"
                               "  channels: 2\n  bits per sample: 16\n  duration: 0:01.370\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(wav + "\n  type: WAV\n  codec: PCM\n"), std::string::npos) << shown;
    const Strings json = flatJson(dir, tool() + "info --json " + quote(ogg) + " " + quote(missing) +
                                           " " + quote(wav) + " 2>/dev/null");
    // Three and not two: the unreadable file has an object of its own, with its name and an error
    // text in place of the audio fields.
    EXPECT_EQ(std::count_if(json.begin(), json.end(),
                            [](const std::string& l) { return l.rfind("file=", 0) == 0; }),
              3);
    EXPECT_TRUE(has(json, "error=cannot read " + missing + ": No such file or directory"));
    EXPECT_TRUE(has(json, "duration_ms=1370"));
}

// Every text a JSON listing holds comes back whole through Python's json
// module: quotes, backslashes, control characters, accents, a character
// outside the BMP, and a file name with a quote in it.
TEST(InfoCommand, JsonEscapesEveryText) {
    TempDir dir;
    // The result of quote() serves both as a shell word and as a Python string literal in the
    // scripts below, so a name used here must read the same in both.
    const std::string path = copyOf(dir, plainFixture(dir, "ogg"), "a \"quoted\" name.ogg");
    const std::string value =
        "say \"hi\" \\ back\nslash\ttab\x01\x1f\x7f \xc3\xa9t\xc3\xa9 \xf0\x9d\x84\x9e";
    // The value travels in a file, since its quotes, backslash and line break would not survive
    // being pasted into Python source. The script opens it with newline='' so that Python leaves
    // line ends as they are.
    sxtest::writeFile(dir.file("value.txt"), value);
    sxtest::runPython("from mutagen.oggvorbis import OggVorbis\nf = OggVorbis(" + quote(path) +
                      ")\nf['title'] = [open(" + quote(dir.file("value.txt")) +
                      ", encoding='utf-8', newline='').read()]\nf.save()\n");
    for (const char* command : {"tags --json ", "info --json "}) {
        SCOPED_TRACE(command);
        sxtest::writeFile(dir.file("out.json"), sxtest::mustRun(tool() + command + quote(path)));
        int status = 0;
        // A separate check of syntax: Python's parser rejects raw control characters inside
        // strings, so an unescaped \x01 fails here.
        sxtest::run("python3 -m json.tool " + quote(dir.file("out.json")) + " >/dev/null", &status);
        EXPECT_EQ(status, 0);
        // The name is checked by the assert inside the script, and the title is sent back with
        // write, not print, so no newline is added and the comparison can be exact.
        const std::string back = sxtest::runPython(
            "import json, sys\nd = json.load(open(" + quote(dir.file("out.json")) +
            ", encoding='utf-8'))\nd = d[0] if isinstance(d, list) else d\n"
            "assert d['file'] == " +
            quote(path) +
            ", d['file']\nsys.stdout.write([t['value'] for t in d['tags'] if t['name'] == "
            "'TITLE'][0])\n");
        EXPECT_EQ(back, value);
    }
    // A name that is not UTF-8 (Latin-1) comes back as Python's
    // surrogateescape gives it, even where the file cannot be read.
    const std::string latin = dir.file("lat\xe9.mp3");
    // No file of this name is made, so the command fails and run is used. The listing must still
    // carry the name.
    sxtest::writeFile(dir.file("out.json"),
                      sxtest::run(tool() + "info --json " + quote(latin) + " 2>/dev/null"));
    // The expected name is put together from bytes, because the lone byte \xe9 can't stand in
    // UTF-8 source. fsdecode turns it into the surrogate U+DCE9, and the JSON must load to the
    // same string.
    EXPECT_EQ(sxtest::runPython("import json, os, sys\nd = json.load(open(" +
                                quote(dir.file("out.json")) +
                                "))\nsys.stdout.write(str(d[0]['file'] == os.fsdecode(" +
                                "os.fsencode(" + quote(dir.path()) + ") + b'/lat\\xe9.mp3')))\n"),
              "True");
}

// The JSON library takes only UTF-8: a name with a byte that is not UTF-8
// beside U+10FFFD (the last private-use character) and a tag holding
// U+10FFFD come back as Python's surrogateescape and json read them.
TEST(InfoCommand, JsonKeepsNamesThatAreNotUtf8) {
    TempDir dir;
    const std::string tagged = plainFixture(dir, "ogg");
    const std::string value = "a \xf4\x8f\xbf\xbd\xf4\x8f\xbf\xbd b";
    sxtest::writeFile(dir.file("value.txt"), value);
    sxtest::runPython("from mutagen.oggvorbis import OggVorbis\nf = OggVorbis(" + quote(tagged) +
                      ")\nf['title'] = [open(" + quote(dir.file("value.txt")) +
                      ", encoding='utf-8').read()]\nf.save()\n");
    // The tag is written under a plain name first, so mutagen need not open this one. The name
    // puts the stray bytes ff and e9 around a real U+10FFFD: they must load as U+DCFF and U+DCE9,
    // with the character between them unchanged.
    const std::string path = copyOf(dir, tagged, "x\xff\xf4\x8f\xbf\xbd\xe9.ogg");
    for (const char* command : {"tags --json ", "info --json "}) {
        SCOPED_TRACE(command);
        sxtest::writeFile(dir.file("out.json"), sxtest::mustRun(tool() + command + quote(path)));
        // Prints both comparisons as a pair, so a failure shows whether the name or the title
        // differs.
        EXPECT_EQ(sxtest::runPython(
                      "import json, os, sys\nd = json.load(open(" + quote(dir.file("out.json")) +
                      ", encoding='utf-8'))\nd = d[0] if isinstance(d, list) else d\n"
                      "title = [t['value'] for t in d['tags'] if t['name'] == 'TITLE'][0]\n"
                      "name = os.fsdecode(os.fsencode(" +
                      quote(dir.path()) +
                      ") + b'/x\\xff\\xf4\\x8f\\xbf\\xbd\\xe9.ogg')\n"
                      "value = open(" +
                      quote(dir.file("value.txt")) +
                      ", encoding='utf-8').read()\n"
                      "sys.stdout.write(str((d['file'] == name, title == value)))\n"),
                  "(True, True)");
    }
}

// "3/12" is kept as given where the type holds text, and as the number and
// the count of a Windows Media file; each reads back as 3/12.
TEST(TagsCommand, ATrackCountIsKeptInEveryType) {
    // The script expects the path in the variable p, which the test defines in a line put before
    // it. Its output is trimmed and then compared with expected.
    struct Case {
        const char* ext;
        const char* script;  // prints what mutagen reads of the track
        const char* expected;
    };
    const Case cases[] = {
        {"ogg", "from mutagen.oggvorbis import OggVorbis\nprint(OggVorbis(p)['tracknumber'])",
         "['3/12']"},
        {"mp3", "from mutagen.id3 import ID3\nprint(ID3(p)['TRCK'].text)", "['3/12']"},
        {"wav", "import mutagen\nprint(mutagen.File(p).tags['TRCK'].text)", "['3/12']"},
        {"ape", "from mutagen.apev2 import APEv2\nprint(list(APEv2(p)['Track']))", "['3/12']"},
        {"wma",
         "from mutagen.asf import ASF\nf = ASF(p)\n"
         "print(type(f['WM/TrackNumber'][0]).__name__, f['WM/TrackNumber'][0].value, "
         "f['TotalTracks'][0].value)",
         "ASFDWordAttribute 3 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        TempDir dir;
        const std::string path = plainFixture(dir, c.ext);
        // Taken before the first edit and compared after the second, so both rewrites must leave
        // the audio as it was.
        const std::string audio = sxtest::audioMd5(path);
        const Strings shown =
            lines(sxtest::mustRun(tool() + "tags " + quote(path) + " --set track=3/12"));
        EXPECT_TRUE(has(shown, "TRACKNUMBER=3/12"));
        // Looks at the stored form through another reader. For wma that is two numeric attributes,
        // 3 and 12, which the tool has to join again to show 3/12.
        EXPECT_EQ(sxtest::trimmed(sxtest::runPython("p = " + quote(path) + "\n" + c.script)),
                  c.expected);
        // A later edit of another name keeps it.
        const Strings again =
            lines(sxtest::mustRun(tool() + "tags " + quote(path) + " --set title=Later"));
        EXPECT_TRUE(has(again, "TRACKNUMBER=3/12"));
        EXPECT_EQ(sxtest::audioMd5(path), audio);
    }
}

// picture add, list, export and delete on every type; what they do is what
// mutagen reads, and tags --json lists the same pictures.
TEST(PictureCommand, WorksOnEveryType) {
    // The images are made once and shared by all types, while each type gets a fresh directory
    // inside the loop.
    TempDir images;
    const std::string png = images.file("cover.png");
    const std::string jpeg = images.file("back.jpg");
    sxtest::mustRun("ffmpeg -v error -f lavfi -i color=red:s=16x16 -frames:v 1 " + quote(png));
    sxtest::mustRun("ffmpeg -v error -f lavfi -i color=blue:s=24x24 -frames:v 1 " + quote(jpeg));
    // Reading from standard input makes md5sum print "-" as the file name, so the result is the
    // hash, two spaces and a dash. The lambda below adds the same ending to the hashes from
    // mutagen.
    const std::string pngMd5 = sxtest::trimmed(sxtest::mustRun("md5sum < " + quote(png)));
    const std::string jpegMd5 = sxtest::trimmed(sxtest::mustRun("md5sum < " + quote(jpeg)));
    // Sorted, as mutagenTags gives them.
    const auto md5s = [](const std::string& path) {
        Strings out;
        for (const std::string& line : sxtest::mutagenTags(path)) {
            if (line.rfind("PICTURE=", 0) == 0) {
                // The hash is the last field of type:mime:bytes:md5, so everything after the last
                // colon is taken.
                out.push_back(line.substr(line.rfind(':') + 1) + "  -");
            }
        }
        return out;
    };
    for (const char* ext : {"wav", "mp3", "ogg", "wma", "ape"}) {
        SCOPED_TRACE(ext);
        TempDir dir;
        const std::string path = plainFixture(dir, ext);
        const std::string audio = sxtest::audioMd5(path);
        const std::string cli = tool() + "picture " + quote(path) + " ";
        EXPECT_EQ(sxtest::mustRun(cli + "list"), "no pictures\n");
        // Neither add names a picture type. The listing and the JSON below expect front cover,
        // number 3, for the first and plain picture, number 0, for the second.
        EXPECT_EQ(sxtest::mustRun(cli + "add " + quote(png) + " --description Front"),
                  "added picture 0\n");
        EXPECT_EQ(sxtest::mustRun(cli + "add " + quote(jpeg)), "added picture 1\n");
        const Strings listed = lines(sxtest::mustRun(cli + "list"));
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].rfind("0: front cover, image/png, ", 0), 0u) << listed[0];
        EXPECT_NE(listed[0].find(", Front"), std::string::npos) << listed[0];
        EXPECT_EQ(listed[1].rfind("1: picture, image/jpeg, ", 0), 0u) << listed[1];
        Strings both{pngMd5, jpegMd5};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(md5s(path), both);
        Strings json;
        for (const std::string& line : flatJson(dir, tool() + "tags --json " + quote(path))) {
            if (line.rfind("picture ", 0) == 0) {
                json.push_back(line);
            }
        }
        // The byte counts are those of the source files, so an image that was re-encoded or padded
        // on the way in would show here.
        EXPECT_EQ(
            json,
            (Strings{"picture 3:image/png:" + std::to_string(sxtest::fileSize(png)) + ":tags",
                     "picture 0:image/jpeg:" + std::to_string(sxtest::fileSize(jpeg)) + ":tags"}));
        sxtest::mustRun(cli + "export 1 " + quote(dir.file("out.jpg")));
        EXPECT_EQ(sxtest::readFile(dir.file("out.jpg")), sxtest::readFile(jpeg));
        sxtest::mustRun(cli + "delete 0");
        // Index 0 was the PNG, so only the JPEG may be left.
        EXPECT_EQ(md5s(path), Strings{jpegMd5});
        sxtest::mustRun(cli + "delete-all");
        EXPECT_EQ(md5s(path), Strings{});
        EXPECT_EQ(sxtest::audioMd5(path), audio);
        // Refused: not one of the kinds a player shows; the file stays.
        const std::vector<uint8_t> before = sxtest::readFile(path);
        sxtest::writeFile(dir.file("notes.txt"), std::string("plain text"));
        int status = 0;
        const std::string refused =
            sxtest::run(cli + "add " + quote(dir.file("notes.txt")) + " 2>&1", &status);
        EXPECT_EQ(status, 3);
        EXPECT_NE(refused.find("notes.txt is not a JPEG, PNG, GIF or BMP image"), std::string::npos)
            << refused;
        // Compares the whole file and not just its tags, so even a harmless rewrite during the
        // refused add would fail.
        EXPECT_EQ(sxtest::readFile(path), before);
    }
}

// picture export writes through a link to the file it names, keeps an old
// file's permission bits, and leaves a read-only file alone.
TEST(PictureCommand, ExportKeepsLinksModesAndReadOnlyFiles) {
    TempDir dir;
    const std::string ogg = plainFixture(dir, "ogg");
    const std::string png = dir.file("cover.png");
    sxtest::mustRun("ffmpeg -v error -f lavfi -i color=red:s=8x8 -frames:v 1 " + quote(png));
    const std::string cli = tool() + "picture " + quote(ogg) + " ";
    sxtest::mustRun(cli + "add " + quote(png));
    const std::string old = dir.file("old.png");
    sxtest::writeFile(old, std::string("old"));
    // The link target is relative and resolves in the link's own directory, so it names the file
    // with mode 640 beside it.
    sxtest::mustRun("chmod 640 " + quote(old) + " && ln -s old.png " + quote(dir.file("link.png")));
    sxtest::mustRun(cli + "export 0 " + quote(dir.file("link.png")) + " -y");
    // stat does not follow links unless told to, so the first line describes the link itself. An
    // export that replaced it with a new file would print "regular file" there, and one that
    // recreated old.png could lose the 640.
    EXPECT_EQ(sxtest::trimmed(sxtest::mustRun("stat -c '%F %a' " + quote(dir.file("link.png")) +
                                              " " + quote(old))),
              "symbolic link 777\nregular file 640");
    EXPECT_EQ(sxtest::readFile(old), sxtest::readFile(png));
    const std::string locked = dir.file("locked.png");
    sxtest::writeFile(locked, std::string("mine"));
    sxtest::mustRun("chmod 444 " + quote(locked));
    int status = 0;
    // The same -y that let the export replace old.png must not override the missing write
    // permission.
    const std::string refused =
        sxtest::run(cli + "export 0 " + quote(locked) + " -y 2>&1", &status);
    EXPECT_EQ(status, 3);
    EXPECT_NE(refused.find("cannot write " + locked + ": Permission denied"), std::string::npos)
        << refused;
    EXPECT_EQ(sxtest::readFile(locked), std::vector<uint8_t>({'m', 'i', 'n', 'e'}));
}

// A conversion that copies tags carries the pictures of a Windows Media
// picture store over as standard pictures.
TEST(PictureCommand, AConversionCarriesThePictureStore) {
    TempDir dir;
    const std::string wma = plainFixture(dir, "wma");
    const std::string png = dir.file("cover.png");
    sxtest::mustRun("ffmpeg -v error -f lavfi -i color=green:s=16x16 -frames:v 1 " + quote(png));
    const std::u16string file = sxtest::u16(wma);
    const std::u16string image = sxtest::u16(png);
    // Not const, because the record is given data(), a pointer to writable characters.
    std::u16string description = u"Stored";
    // The record holds bare pointers into the three strings above, so they must outlive the call.
    // The braces zero every field that is not set below.
    WmPictureRecord record{};
    record.operation = 3;
    record.pictureIndex = 0xFFFFFFFFu;
    record.path = file.c_str();
    record.picturePath = image.c_str();
    record.description = description.data();
    ASSERT_EQ(ReadWritePicture(&record), 0);
    const std::string size = std::to_string(sxtest::fileSize(png));
    // The note in brackets marks a picture held in the store. It must be gone from the listings of
    // the converted files, where the picture is an ordinary one.
    EXPECT_EQ(sxtest::mustRun(tool() + "picture " + quote(wma) + " list"),
              "0: front cover, image/png, " + size + " bytes, Stored (in the picture store)\n");
    const std::string md5 = sxtest::trimmed(sxtest::mustRun("md5sum < " + quote(png)));
    // wma is among the targets too: even between two files of that type the picture has to move
    // from the store to a standard one.
    for (const char* ext : {"ogg", "mp3", "wma"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.file(std::string("out.") + ext);
        sxtest::mustRun(tool() + "convert " + quote(wma) + " " + quote(out) + " -q 4 --quiet");
        EXPECT_EQ(sxtest::mustRun(tool() + "picture " + quote(out) + " list"),
                  "0: front cover, image/png, " + size + " bytes, Stored\n");
        const Strings tags = sxtest::mutagenTags(out);
        // An MD5 in hex has 32 digits, so the cut drops the spaces and dash that md5sum adds.
        // Equal hashes show that the image itself was carried over unchanged.
        EXPECT_TRUE(has(tags, "PICTURE=3:image/png:" + size + ":" + md5.substr(0, 32)));
    }
    // tags --clear removes every picture, the store's as well.
    sxtest::mustRun(tool() + "tags " + quote(wma) + " --clear");
    EXPECT_EQ(sxtest::mustRun(tool() + "picture " + quote(wma) + " list"), "no pictures\n");
}

}  // namespace
