/*
 * Makes one tagged audio file for each format and reads tags back through tools independent of the
 * library. A generated tone is encoded, then given the same tags and cover by mutagen, eyeD3,
 * vorbiscomment or opusenc, and the result is kept for the rest of the process. For reading, a
 * Python script maps each format's own field names to common ones and prints sorted NAME=value
 * lines, which compare directly with the expected list. The writing scripts and the reader's name
 * tables mirror each other, so a new tag has to be added to both sides.
 */
#include "tag_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string_view>

#include <gtest/gtest.h>

#include "conversion.h"
#include "test_support.h"
#include "wma_fixture.h"

namespace sxtest {

namespace {

// Reads a file with mutagen and prints its tags under the common names.
const char kReader[] = R"PY(
import hashlib, sys
import mutagen
import mutagen.apev2
import mutagen.id3
from mutagen.apev2 import APEv2
from mutagen.asf import ASF
from mutagen.id3 import ID3
from mutagen.mp4 import MP4, MP4Cover
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
from mutagen.flac import Picture
import base64, struct

path = sys.argv[1]
out = []
pics = []
def pic(kind, mime, data):
    pics.append('PICTURE=%d:%s:%d:%s' % (kind, mime, len(data), hashlib.md5(data).hexdigest()))

ID3_NAMES = {'TIT2': 'TITLE', 'TPE1': 'ARTIST', 'TALB': 'ALBUM', 'TPE2': 'ALBUMARTIST',
             'TRCK': 'TRACKNUMBER', 'TPOS': 'DISCNUMBER', 'TDRC': 'DATE', 'TCON': 'GENRE',
             'TCOM': 'COMPOSER', 'TMOO': 'MOOD'}
APE_NAMES = {'YEAR': 'DATE', 'TRACK': 'TRACKNUMBER', 'DISC': 'DISCNUMBER',
             'ALBUM ARTIST': 'ALBUMARTIST'}
ASF_NAMES = {'Title': 'TITLE', 'Author': 'ARTIST', 'WM/AlbumTitle': 'ALBUM',
             'WM/AlbumArtist': 'ALBUMARTIST', 'WM/TrackNumber': 'TRACKNUMBER',
             'WM/PartOfSet': 'DISCNUMBER', 'WM/Year': 'DATE', 'WM/Genre': 'GENRE',
             'Description': 'COMMENT', 'WM/Composer': 'COMPOSER'}

MP4_NAMES = {'\xa9nam': 'TITLE', '\xa9ART': 'ARTIST', '\xa9alb': 'ALBUM', 'aART': 'ALBUMARTIST',
             '\xa9day': 'DATE', '\xa9gen': 'GENRE', '\xa9cmt': 'COMMENT', '\xa9wrt': 'COMPOSER'}
MP4_MIME = {MP4Cover.FORMAT_PNG: 'image/png', MP4Cover.FORMAT_JPEG: 'image/jpeg'}

def mp4(tags):
    for k, vs in (tags or {}).items():
        if k == 'covr':
            for c in vs:
                pic(3, MP4_MIME.get(c.imageformat, ''), bytes(c))
        elif k in ('trkn', 'disk'):
            n, total = vs[0]
            name = 'TRACKNUMBER' if k == 'trkn' else 'DISCNUMBER'
            out.append('%s=%d%s' % (name, n, '/%d' % total if total else ''))
        elif k.startswith('----:com.apple.iTunes:'):
            out.extend('%s=%s' % (k[22:].upper(), bytes(v).decode()) for v in vs)
        elif k in MP4_NAMES:
            out.extend('%s=%s' % (MP4_NAMES[k], v) for v in vs)

def id3(tags):
    for frame in tags.values():
        fid = frame.FrameID
        if fid == 'APIC':
            pic(frame.type, frame.mime, frame.data)
        elif fid == 'COMM' and frame.desc == '':
            out.extend('COMMENT=%s' % t for t in frame.text)
        elif fid == 'USLT':
            out.append('LYRICS=%s' % frame.text)
        elif fid == 'TXXX':
            out.extend('%s=%s' % (frame.desc.upper(), t) for t in frame.text)
        elif fid in ID3_NAMES:
            out.extend('%s=%s' % (ID3_NAMES[fid], t) for t in frame.text)

def utf16z(b, at):
    end = at
    while b[end:end + 2] != b'\0\0':
        end += 2
    return b[at:end].decode('utf-16-le'), end + 2

low = path.lower()
try:
    if low.endswith('.mp3'):
        id3(ID3(path))
    elif low.endswith(('.wav', '.aiff')):
        f = mutagen.File(path)
        if f.tags is not None:
            id3(f.tags)
    elif low.endswith('.m4a') or low.endswith('.mp4'):
        mp4(MP4(path).tags)
    elif low.endswith('.ogg') or low.endswith('.opus'):
        f = OggOpus(path) if low.endswith('.opus') else OggVorbis(path)
        for k, v in f.tags:
            if k.upper() == 'METADATA_BLOCK_PICTURE':
                p = Picture(base64.b64decode(v))
                pic(p.type, p.mime, p.data)
            else:
                out.append('%s=%s' % (k.upper(), v))
    elif low.endswith('.flac'):
        from mutagen.flac import FLAC
        f = FLAC(path)
        for k, v in (f.tags or []):
            out.append('%s=%s' % (k.upper(), v))
        for p in f.pictures:
            pic(p.type, p.mime, p.data)
    elif low.endswith('.ape'):
        f = APEv2(path)
        for k, v in f.items():
            if k.upper().startswith('COVER ART'):
                data = bytes(v.value)
                kind = 3 if k.upper() == 'COVER ART (FRONT)' else 0
                pic(kind, 'image/png' if data.split(b'\0', 1)[1][:4] == b'\x89PNG' else '',
                    data.split(b'\0', 1)[1])
            else:
                out.extend('%s=%s' % (APE_NAMES.get(k.upper(), k.upper()), t) for t in v)
    elif low.endswith('.wma'):
        f = ASF(path)
        for k, vs in f.tags.as_dict().items():
            for v in vs:
                if k == 'WM/Picture':
                    b = bytes(v.value)
                    kind, size = struct.unpack('<BI', b[:5])
                    mime, at = utf16z(b, 5)
                    desc, at = utf16z(b, at)
                    pic(kind, mime, b[at:at + size])
                elif k in ('WM/Track',):
                    continue
                else:
                    out.append('%s=%s' % (ASF_NAMES.get(k, k.upper()), v.value))
except (mutagen.id3.ID3NoHeaderError, mutagen.apev2.APENoHeaderError):
    pass
except Exception as e:
    print('error: %s' % e)
    sys.exit(0)
# Track and disc numbers as numbers: "03" is track 3.
def number(line):
    name, _, value = line.partition('=')
    if name in ('TRACKNUMBER', 'DISCNUMBER'):
        value = '/'.join(p.lstrip('0') or '0' for p in value.split('/'))
    return name + '=' + value
out = [number(line) for line in out]
for line in sorted(set(out)) + sorted(pics):
    print(line)
)PY";

// Empty lines are dropped, so a tool that prints nothing gives an empty list and not a list with
// one empty string.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            out.push_back(line);
        }
    }
    return out;
}

// The fixture tags as each tagger takes them.
const char* const kTitle = "Tone \xc3\xa9t\xc3\xa9";  // "Tone été"
const char* const kArtist = "Maker";
const char* const kAlbum = "Album";
const char* const kAlbumArtist = "Various";
// Track and disc are plain digits because some of the scripts pass them through int(). They have
// no leading zero, since the reader strips those and "03" would come back as "3".
const char* const kTrack = "3";
const char* const kDisc = "1";
const char* const kDate = "2020";
const char* const kGenre = "Ambient";
const char* const kComment = "A test tone";
const char* const kComposer = "Writer";
// A tag without a common field of its own, so it shows how custom fields fare: a TXXX frame in
// ID3, a free-form atom in MP4, an attribute named MOOD in WMA.
const char* const kMood = "calm";

// Tags the file at path in place by running a Python script put together from a common head, which
// defines path, cover and the dictionary T, and a part for the format. The values are pasted
// between single quotes, so a quote or backslash in one of them would break the script. MP3, Ogg
// and Opus have no part here because their own command-line tools write their tags.
void tagWithMutagen(const std::string& path, const std::string& ext, const std::string& cover) {
    std::string script =
        "import mutagen, sys, struct\n"
        "path = " +
        quote(path) + "\ncover = open(" + quote(cover) +
        ", 'rb').read()\n"
        "T = dict(TITLE='" +
        std::string(kTitle) + "', ARTIST='" + kArtist + "', ALBUM='" + kAlbum + "', ALBUMARTIST='" +
        kAlbumArtist + "', TRACKNUMBER='" + kTrack + "', DISCNUMBER='" + kDisc + "', DATE='" +
        kDate + "', GENRE='" + kGenre + "', COMMENT='" + kComment + "', COMPOSER='" + kComposer +
        "', MOOD='" + kMood + "')\n";
    // Encoding 1 is UTF-16. ID3v2.3 has no UTF-8 text, and the title's accented letters have to
    // survive.
    if (ext == "wav" || ext == "aiff") {
        // ID3v2.3 in the WAV's id3 chunk, the AIFF's ID3 chunk.
        script += R"PY(
from mutagen.aiff import AIFF
from mutagen.wave import WAVE
from mutagen import id3
f = (AIFF if path.endswith('.aiff') else WAVE)(path)
f.add_tags()
t = f.tags
t.add(id3.TIT2(encoding=1, text=T['TITLE'])); t.add(id3.TPE1(encoding=1, text=T['ARTIST']))
t.add(id3.TALB(encoding=1, text=T['ALBUM'])); t.add(id3.TPE2(encoding=1, text=T['ALBUMARTIST']))
t.add(id3.TRCK(encoding=1, text=T['TRACKNUMBER'])); t.add(id3.TPOS(encoding=1, text=T['DISCNUMBER']))
t.add(id3.TDRC(encoding=1, text=T['DATE'])); t.add(id3.TCON(encoding=1, text=T['GENRE']))
t.add(id3.COMM(encoding=1, lang='eng', desc='', text=T['COMMENT']))
t.add(id3.TCOM(encoding=1, text=T['COMPOSER'])); t.add(id3.TXXX(encoding=1, desc='MOOD', text=T['MOOD']))
t.add(id3.APIC(encoding=1, mime='image/png', type=3, desc='', data=cover))
f.save(v2_version=3)
)PY";
    } else if (ext == "ape") {
        // Keys not in the table are only put in title case, as in "Composer"; the reader
        // upper-cases them again and maps "YEAR" back to DATE. The cover value is a file name, a
        // zero byte and then the image, and the reader splits it at the first zero only, because
        // the image holds zeros too.
        script += R"PY(
from mutagen.apev2 import APEv2, APEValue, BINARY
f = APEv2()
names = {'DATE': 'Year', 'TRACKNUMBER': 'Track', 'DISCNUMBER': 'Disc', 'ALBUMARTIST': 'Album Artist'}
for k, v in T.items():
    f[names.get(k, k.title())] = v
f['Cover Art (Front)'] = APEValue(b'cover.png\0' + cover, BINARY)
f.save(path)
)PY";
    } else if (ext == "flac") {
        // FLAC takes the common names as they are, so no table is needed. The cover is a picture
        // block of type 3, the front cover, and not a comment.
        script += R"PY(
from mutagen.flac import FLAC, Picture
f = FLAC(path)
for k, v in T.items():
    f[k] = v
p = Picture()
p.type = 3
p.mime = 'image/png'
p.data = cover
f.add_picture(p)
f.save()
)PY";
    } else if (ext == "m4a") {
        // Track and disc are pairs of number and total. A total of 0 means none, and the reader
        // then prints "3" and not "3/0". A name missing from the table becomes a free-form atom;
        // the reader cuts off that atom's 22-character prefix to get the name back.
        script += R"PY(
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
names = {'TITLE': '\xa9nam', 'ARTIST': '\xa9ART', 'ALBUM': '\xa9alb', 'ALBUMARTIST': 'aART',
         'DATE': '\xa9day', 'GENRE': '\xa9gen', 'COMMENT': '\xa9cmt', 'COMPOSER': '\xa9wrt'}
f = MP4(path)
for k, v in T.items():
    if k == 'TRACKNUMBER':
        f['trkn'] = [(int(v), 0)]
    elif k == 'DISCNUMBER':
        f['disk'] = [(int(v), 0)]
    elif k in names:
        f[names[k]] = [v]
    else:
        f['----:com.apple.iTunes:' + k] = [MP4FreeForm(v.encode())]
f['covr'] = [MP4Cover(cover, imageformat=MP4Cover.FORMAT_PNG)]
f.save()
)PY";
    } else if (ext == "wma") {
        // The track is stored as a number and the others as text; a tag missing from the table
        // stops the script with a KeyError. The picture is packed by hand: 5 bytes of type and
        // length, "image/png" in UTF-16 with its two-byte end (20 bytes), an empty description (2
        // bytes), then the image from byte 27. The reader unpacks it in the same order.
        script += R"PY(
from mutagen.asf import ASF, ASFByteArrayAttribute, ASFDWordAttribute
names = {'TITLE': 'Title', 'ARTIST': 'Author', 'ALBUM': 'WM/AlbumTitle',
         'ALBUMARTIST': 'WM/AlbumArtist', 'DISCNUMBER': 'WM/PartOfSet', 'DATE': 'WM/Year',
         'GENRE': 'WM/Genre', 'COMMENT': 'Description', 'COMPOSER': 'WM/Composer', 'MOOD': 'MOOD'}
f = ASF(path)
for k, v in T.items():
    if k == 'TRACKNUMBER':
        f['WM/TrackNumber'] = [ASFDWordAttribute(int(v))]
    else:
        f[names[k]] = [v]
mime = 'image/png'.encode('utf-16-le') + b'\0\0'
f['WM/Picture'] = [ASFByteArrayAttribute(struct.pack('<BI', 3, len(cover)) + mime + b'\0\0' + cover)]
f.save()
)PY";
    }
    int status = 0;
    const std::string out = runPython(script, &status);
    if (status != 0) {
        // The test is marked as failed with the script's output as the message, but control
        // returns to the caller as usual.
        ADD_FAILURE() << out;
    }
}

}  // namespace

// The lines that mutagenTags gives for a fixture, apart from the cover, which the reader prints
// after them as a PICTURE line with type, MIME type, length and MD5.
const std::vector<std::string>& fixtureTags() {
    static const std::vector<std::string> tags = [] {
        std::vector<std::string> t = {
            std::string("TITLE=") + kTitle,       std::string("ARTIST=") + kArtist,
            std::string("ALBUM=") + kAlbum,       std::string("ALBUMARTIST=") + kAlbumArtist,
            std::string("TRACKNUMBER=") + kTrack, std::string("DISCNUMBER=") + kDisc,
            std::string("DATE=") + kDate,         std::string("GENRE=") + kGenre,
            std::string("COMMENT=") + kComment,   std::string("COMPOSER=") + kComposer,
            std::string("MOOD=") + kMood};
        // The reader sorts its lines, so the expected ones must be sorted too. Byte order of UTF-8
        // agrees with Python's order by code point, and "ALBUM=" comes before "ALBUMARTIST="
        // because '=' is lower than 'A'.
        std::sort(t.begin(), t.end());
        return t;
    }();
    return tags;
}

// The PNG signature followed by 3000 pattern bytes, 3008 in all. It is enough for tools that look
// at the first bytes, but it does not decode as an image.
const std::vector<uint8_t>& fixtureCover() {
    static const std::vector<uint8_t> cover = [] {
        std::vector<uint8_t> c = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        for (int i = 0; i < 3000; ++i) {
            // For i = 8 this is 296 ^ 1 = 297, stored as 41. The shifted part keeps the pattern
            // from repeating every 256 bytes, so a block that was moved or lost changes the MD5.
            // The first byte, for i = 0, is zero.
            c.push_back(static_cast<uint8_t>((i * 37) ^ (i >> 3)));
        }
        return c;
    }();
    return cover;
}

// Returns the path of the tagged file for ext, building it on the first call. Later calls hand out
// the same file, so a test that changes tags has to work on a copy.
std::string taggedFixture(const std::string& ext) {
    // In the process's own folder: a copy made by another test process could
    // otherwise replace it between two reads (the tone's dither is random).
    const std::string dir = processFixtureDir().path();
    const std::string target = dir + "/tagged." + ext;
    // The target gets its name only after the last step, so a file found here is complete.
    if (exists(target)) {
        return target;
    }
    // The extension stays at the end, as in "tagged.part.aiff", because sox picks the format from
    // it and the tagging script tells AIFF from WAV by it.
    const std::string own = dir + "/tagged.part." + ext;
    const std::string wav = own + ".src.wav";
    const std::string cover = own + ".png";
    writeFile(cover, fixtureCover());
    makeTone(wav, 44100, 2, 16, 1.0);
    if (ext == "wav") {
        // A copy, since tagging changes the file in place and the plain tone is removed at the
        // end.
        std::filesystem::copy_file(wav, own);
        tagWithMutagen(own, ext, cover);
    } else if (ext == "aiff") {
        mustRun("sox " + quote(wav) + " " + quote(own));
        tagWithMutagen(own, ext, cover);
    } else if (ext == "mp3") {
        mustRun("lame --quiet -b 128 " + quote(wav) + " " + quote(own));
        // This file gets ID3v2.4, while WAV and AIFF get v2.3, so the fixtures cover both
        // versions. Only the title and the comment are quoted for the shell; the other values have
        // to stay single words.
        mustRun(std::string("eyeD3 --quiet --to-v2.4 --title '") + kTitle + "' --artist " +
                kArtist + " --album " + kAlbum + " --album-artist " + kAlbumArtist + " --track " +
                kTrack + " --disc-num " + kDisc + " --recording-date " + kDate + " --genre " +
                kGenre + " --comment " + quote(kComment) + " --composer " + kComposer +
                " --user-text-frame MOOD:" + kMood + " --add-image " +
                quote(cover + ":FRONT_COVER") + " " + quote(own) + " >/dev/null");
    } else if (ext == "ogg" || ext == "opus") {
        // The cover as a FLAC picture block in base64.
        const std::string block = runPython(
            "import base64\nfrom mutagen.flac import Picture\np = Picture()\np.type = 3\n"
            "p.mime = 'image/png'\np.data = open(" +
            quote(cover) + ", 'rb').read()\nprint(base64.b64encode(p.write()).decode())\n");
        // vorbiscomment's -t, opusenc's --comment.
        const std::string flag = ext == "ogg" ? " -t " : " --comment ";
        // The arguments come from the list the tests compare with, one flag for each NAME=value,
        // so what is written and what is expected cannot drift apart.
        std::string args;
        for (const std::string& t : fixtureTags()) {
            args += flag + quote(t);
        }
        // The line break that Python's print adds must go, or it would become part of the
        // comment's value.
        args += flag + quote("METADATA_BLOCK_PICTURE=" + trimmed(block));
        if (ext == "ogg") {
            mustRun("oggenc -Q -q 2 " + quote(wav) + " -o " + quote(own));
            // With -w the given comments replace whatever oggenc wrote, so the file holds these
            // and no others.
            mustRun("vorbiscomment -w" + args + " " + quote(own));
        } else {
            mustRun("opusenc --quiet" + args + " " + quote(wav) + " " + quote(own));
            // Without the comments opusenc adds of its own.
            runPython(
                "from mutagen.oggopus import OggOpus\nf = OggOpus(" + quote(own) +
                ")\nfor k in ('ENCODER', 'ENCODER_OPTIONS'):\n    f.pop(k, None)\nf.save()\n");
        }
    } else if (ext == "ape") {
        // The library's own encoder makes this file, so the APE fixture depends on a working
        // conversion, unlike the others.
        Request request;
        request.outputType = SX_OUTPUT_APE;
        request.avgBytesPerSec = 2000;
        if (convert(wav, own, request) != 0) {
            ADD_FAILURE() << "cannot make " << own;
        }
        tagWithMutagen(own, ext, cover);
    } else if (ext == "flac") {
        mustRun("flac --silent -5 -o " + quote(own) + " " + quote(wav));
        tagWithMutagen(own, ext, cover);
    } else if (ext == "m4a") {
        // With bitexact ffmpeg leaves out the tag that names its own version. -y lets it write
        // over a partial file left by an earlier run.
        mustRun("ffmpeg -v error -y -i " + quote(wav) + " -fflags +bitexact -c:a aac -b:a 128k " +
                quote(own));
        tagWithMutagen(own, ext, cover);
    } else if (ext == "wma") {
        // Here bitexact matters for the comparison: the reader prints attributes it does not know
        // under their upper-cased names, so an encoder tag would show up as an extra line.
        mustRun("ffmpeg -v error -y -i " + quote(wav) + " -fflags +bitexact -c:a wmav2 -b:a 128k " +
                quote(own));
        tagWithMutagen(own, ext, cover);
    }
    std::remove(wav.c_str());
    std::remove(cover.c_str());
    // The first process to finish puts its copy in place; the file at the
    // fixed name never changes after, since other processes may be reading
    // it (each copy has its own dithered tone).
    ::link(own.c_str(), target.c_str());
    // After a successful link both names belong to one file, so removing this one leaves the
    // target whole. If the target existed already, link did not touch it and this copy is simply
    // dropped.
    std::remove(own.c_str());
    return target;
}

// Runs the reader on path and returns its lines. A file without an ID3 or APE tag gives an empty
// list. Other errors that the reader catches come back as a single "error: " line, so they show up
// in the test's comparison.
std::vector<std::string> mutagenTags(const std::string& path) {
    // Named after its text, so that a changed reader is written anew.
    const std::string script = buildDir() + "/fixtures/read_tags." +
                               std::to_string(std::hash<std::string_view>()(kReader)) + ".py";
    // The name holds a hash of the text, so a script that exists already is the current one.
    if (!exists(script)) {
        std::filesystem::create_directories(buildDir() + "/fixtures");
        // Written under a name with the process number and then renamed, so that another test
        // process never runs a half-written script. Replacing one that has just appeared does no
        // harm, as both have the same text.
        const std::string own = script + "." + std::to_string(::getpid());
        writeFile(own, std::string(kReader));
        std::rename(own.c_str(), script.c_str());
    }
    // Error output is merged in, so a Python that cannot start or lacks mutagen shows its message
    // among the lines.
    return lines(run(quote(pythonPath()) + " " + quote(script) + " " + quote(path) + " 2>&1"));
}

// Tags of both the container and its streams, since formats differ in where ffprobe reports them.
// Unlike the reader script it keeps duplicates and the tool's own names.
std::vector<std::string> ffprobeTags(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line :
         lines(run("ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 " +
                   quote(path)))) {
        // "TAG:TITLE=Tone" becomes "title=Tone". Other lines are skipped, among them the further
        // lines of a value that has line breaks.
        if (line.rfind("TAG:", 0) == 0) {
            std::string tag = line.substr(4);
            const size_t eq = tag.find('=');
            // Only the name is lowered and the value keeps its case. Without a '=' eq is the
            // largest size_t, and the second test then ends the loop.
            for (size_t i = 0; i < eq && i < tag.size(); ++i) {
                // The cast is needed because tolower is undefined for negative values, which bytes
                // of UTF-8 text are where char is signed.
                tag[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i])));
            }
            out.push_back(tag);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Hashes the decoded 16-bit samples, so a change of tags alone leaves the result as it was. The
// text also keeps the "-" that md5sum prints for its input, so compare it only with other results
// of this function.
std::string audioMd5(const std::string& path) {
    return trimmed(mustRun("ffmpeg -v error -i " + quote(path) + " -map 0:a -f s16le - | md5sum"));
}

}  // namespace sxtest
