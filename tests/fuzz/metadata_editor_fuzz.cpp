// Opens the input as an ASF file with the metadata editor, lists every
// attribute of every stream, sets one and flushes; then runs the tag and
// picture operations on it. A failed write must leave the file byte for
// byte and no temporary file; a flushed file must open again.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/wma/wm_format_probe.h"
#include "formats/wma/wm_pictures.h"
#include "formats/wma/wm_tags.h"
#include "fuzz_dir.h"
#include "platform/wmsdk/metadata_editor.h"

namespace {

// The abort is what libFuzzer reports as a crash, so a failed check counts as a finding for the
// current input.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// Gives the text as little-endian bytes with a two-byte terminator, the form SetAttribute is
// handed below: u"fuzz" becomes 10 bytes, four units of two and the zero unit.
std::vector<uint8_t> utf16(const std::u16string& s) {
    std::vector<uint8_t> out;
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// The defaulted comparison covers all four members, so expectSame notices a changed stream, name,
// type or value.
struct Listed {
    uint16_t stream;
    std::u16string name;
    AttrType type;
    std::vector<uint8_t> value;
    bool operator==(const Listed&) const = default;
};

// Every attribute of every stream by index, each also looked up by name.
std::vector<Listed> listAll(const MetadataEditor& editor) {
    // The cast is there only to reach headerInfo from a const editor; this function calls nothing
    // but getters on it.
    HeaderInfo& info = *const_cast<MetadataEditor&>(editor).headerInfo();
    // Stream 0 is listed even though the header may name no such stream. Sorting and removing
    // duplicates lists each number once, in an order that does not depend on the header's.
    std::vector<uint16_t> streams = {0};
    for (const AsfStream& stream : editor.header()->streams()) {
        streams.push_back(stream.number);
    }
    std::sort(streams.begin(), streams.end());
    streams.erase(std::unique(streams.begin(), streams.end()), streams.end());
    std::vector<Listed> all;
    for (uint16_t stream : streams) {
        uint16_t count = 0;
        check(succeeded(info.GetAttributeCount(stream, &count)), "no attribute count");
        // The loop runs one index past the end on purpose: with a count of 3, indexes 0 to 2 must
        // succeed and index 3 must fail.
        for (uint16_t i = 0; i <= count; ++i) {
            uint16_t s = stream;
            uint16_t nameLength = 0;
            uint16_t valueLength = 0;
            AttrType type;
            // The first call passes null buffers to learn the lengths, the second fetches into
            // buffers of exactly those sizes. The stream and length variables are passed by
            // pointer, so they are set afresh for each index.
            if (failed(info.GetAttributeByIndex(i, &s, nullptr, &nameLength, &type, nullptr,
                                                &valueLength))) {
                check(i == count, "an attribute below the count is missing");
                continue;
            }
            check(i < count, "an attribute past the count");
            std::vector<char16_t> name(nameLength);
            std::vector<uint8_t> value(valueLength);
            const HRESULT status = info.GetAttributeByIndex(i, &s, name.data(), &nameLength, &type,
                                                            value.data(), &valueLength);
            check(nameLength > 0, "an attribute without a name length");
            if (failed(status)) {
                // Only a value over 65535 bytes never fits.
                check(valueLength == 0xFFFF, "a buffer of the reported size is too small");
                // An emptied value means that expectSame compares such an attribute by stream,
                // name and type only; a change in its bytes goes unnoticed here.
                value.clear();
                check(succeeded(info.GetAttributeByIndex(i, &s, name.data(), &nameLength, &type,
                                                         nullptr, &valueLength)),
                      "the name of a long value cannot be fetched");
            }
            // Forces a terminator, since the name is read as a C string by the lookup and by the
            // u16string below.
            name.back() = 0;
            uint16_t byName = stream;
            uint16_t length = static_cast<uint16_t>(value.size());
            AttrType found;
            std::vector<uint8_t> scratch(value.size());
            // Only E_NOT_FOUND is a finding. Other failures pass, because the buffer may be too
            // small: for a long value, emptied above, the length given is 0.
            check(info.GetAttributeByName(&byName, name.data(), &found, scratch.data(), &length) !=
                      E_NOT_FOUND,
                  "an attribute is not found by its name");
            all.push_back({stream, std::u16string(name.data()), type, std::move(value)});
        }
    }
    return all;
}

// The list without the attributes a flush here changes.
std::vector<Listed> unchangedPart(std::vector<Listed> all) {
    // Only stream 0 is filtered, so an attribute called Title in another stream must still survive
    // the flush. Big is dropped even for inputs that do not set it, which keeps both lists
    // comparable.
    std::erase_if(all, [](const Listed& a) {
        return a.stream == 0 && (a.name == u"Title" || a.name == u"Big");
    });
    return all;
}

// A file the editor cannot open, and any file after a read, stays as it was.
// A write may fail after some of its changes (it reports its last set call
// only) and then flushes those: the file must still open.
void afterOperation(const FuzzDir& dir, const uint8_t* data, size_t size, bool opened, bool read,
                    int32_t status, const char* what) {
    // The flag comes from the first Open of the same bytes, which the caller writes back before
    // each operation, so it holds for this copy too.
    if (!opened || read) {
        dir.expectUnchanged("in.wma", data, size, what);
        return;
    }
    if (status < 0) {
        const std::vector<uint8_t> now = dir.read("in.wma");
        // Unchanged bytes need no second look. Only a file that differs after a failure has to
        // prove that it still opens.
        if (now.size() != size || !std::equal(now.begin(), now.end(), data)) {
            const std::string path = dir.file("in.wma");
            const std::u16string wide(path.begin(), path.end());
            MetadataEditor editor;
            check(succeeded(editor.Open(wide.c_str())), "a partly written file does not open");
        }
    }
}

// Makes one line for the error output: unprintable characters become '?', and at most the first 16
// value bytes are shown, in decimal.
std::string describe(const Listed& a) {
    std::string out = "stream " + std::to_string(a.stream) + " type " +
                      std::to_string(static_cast<int>(a.type)) + " '";
    for (char16_t c : a.name) {
        out += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
    out += "' value";
    for (size_t i = 0; i < a.value.size() && i < 16; ++i) {
        out += " " + std::to_string(a.value[i]);
    }
    return out;
}

void expectSame(const std::vector<Listed>& before, const std::vector<Listed>& after) {
    // Running to the longer length reports lost and added attributes as well. Comparison is by
    // position, so a changed order also fails.
    for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
        if (i >= before.size() || i >= after.size() || !(before[i] == after[i])) {
            std::fprintf(stderr, "a flush changed attribute %zu: %s\nnow: %s\n", i,
                         i < before.size() ? describe(before[i]).c_str() : "none",
                         i < after.size() ? describe(after[i]).c_str() : "none");
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One folder serves every input of the process, so files left by one input are still there for
    // the next.
    static FuzzDir dir;
    const std::string path = dir.write("in.wma", data, size);
    const std::u16string wide(path.begin(), path.end());

    bool opened = false;
    bool flushed = false;
    std::vector<Listed> before;
    uint64_t oldHeader = 0;
    {
        MetadataEditor editor;
        opened = succeeded(editor.Open(wide.c_str()));
        if (opened) {
            // The list and header size must be taken before the first SetAttribute, as they
            // describe the file as it came in.
            before = listAll(editor);
            oldHeader = editor.header()->size();
            HeaderInfo& info = *editor.headerInfo();
            // A small text, and for every fourth input a value larger than
            // any padding, so that the file is written anew.
            const std::vector<uint8_t> title = utf16(u"fuzz");
            info.SetAttribute(0, u"Title", AttrType::String, title.data(),
                              static_cast<uint32_t>(title.size()));
            if (size % 4 == 0) {
                // At 70000 bytes the value also exceeds 65535, so listing the flushed file takes
                // the long-value path in listAll.
                const std::vector<uint8_t> big(70000, 0x42);
                info.SetAttribute(0, u"Big", AttrType::Binary, big.data(),
                                  static_cast<uint32_t>(big.size()));
            }
            flushed = succeeded(editor.Flush());
            editor.Close();
            // The name picture.jpg is allowed because the picture steps of an earlier input leave
            // it in the folder.
            dir.expectOnly({"in.wma", "picture.jpg"}, "Flush");
            if (!flushed) {
                dir.expectUnchanged("in.wma", data, size, "Flush");
            }
        }
    }
    if (flushed) {
        const std::vector<uint8_t> written = dir.read("in.wma");
        MetadataEditor again;
        check(succeeded(again.Open(wide.c_str())), "a flushed file does not open");
        const uint64_t newHeader = again.header()->size();
        // All bytes after the header must be the same, wherever they now start. With 5000 bytes,
        // an old header of 1000 and a new one of 1200, the file must be 5200 long and its last
        // 4000 bytes equal. The lengths are compared first, so the byte comparison cannot run past
        // the input.
        check(written.size() - newHeader == size - oldHeader &&
                  std::equal(written.begin() + static_cast<std::ptrdiff_t>(newHeader),
                             written.end(), data + oldHeader),
              "a flush changed the data object or what follows it");
        check(again.header()->fileProperties().fileSize == written.size(),
              "the file size field is not the file's size");
        expectSame(unchangedPart(before), unchangedPart(listAll(again)));
        uint16_t stream = 0;
        AttrType type;
        uint16_t length = 0;
        check(succeeded(again.headerInfo()->GetAttributeByName(&stream, u"Title", &type, nullptr,
                                                               &length)),
              "a flushed file lost its title");
    }

    // The tag and picture operations, each on a fresh copy.
    const WmFormatProbe probe;
    for (int32_t operation : {0, 3, 1, 2}) {
        dir.write("in.wma", data, size);
        WmTagRecord record{};
        record.operation = operation;
        record.path = wide.c_str();
        // Each string carries its own zero, and the u16string's terminator adds the one that ends
        // the list. Names and values pair by position: Title with T, WM/TrackNumber with 12.
        std::u16string names = std::u16string(u"Title") + u'\0' + u"WM/TrackNumber" + u'\0';
        std::u16string values = std::u16string(u"T") + u'\0' + u"12" + u'\0';
        if (operation == 1) {
            record.attributeCount = 2;
            record.names = names.data();
            record.values = values.data();
            record.trackNumber = 4;
        }
        const int32_t status = WmTags::readWrite(&record, probe);
        // Operations 0 and 3 are the reads; their record is released whatever the status.
        if (operation == 0 || operation == 3) {
            WmTags::release(&record);
        }
        dir.expectOnly({"in.wma", "picture.jpg"}, "ReadWriteTags");
        afterOperation(dir, data, size, opened, operation == 0 || operation == 3, status,
                       "ReadWriteTags");
    }
    // Reads, an export, adds from memory and from a file, deletes.
    struct Step {
        int32_t operation;
        uint32_t index;
        bool fromFile;
    };
    const Step steps[] = {
        {0, 0, false}, {1, 1, false}, {2, 0, false}, {3, WmPictures::kAppend, false},
        {3, 0, true},  {4, 0, false}, {5, 0, false}};
    const uint8_t picture[] = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    const std::string pictureFile = dir.write("picture.jpg", picture, sizeof picture);
    const std::u16string pictureWide(pictureFile.begin(), pictureFile.end());
    const std::string exported = dir.file("exported.jpg");
    const std::u16string exportedWide(exported.begin(), exported.end());
    for (const Step& step : steps) {
        dir.write("in.wma", data, size);
        WmPictureRecord record{};
        record.operation = step.operation;
        record.pictureIndex = step.index;
        record.path = wide.c_str();
        // From memory a description comes as a read hands it out: a 16-byte
        // header, then the text; from a file it is the text alone.
        char16_t value[16] = {0, 0, 0, 0, 0, 0, 0, 0, u'f', u'r', u'o', u'n', u't'};
        if (step.operation == 2) {
            record.picturePath = exportedWide.c_str();
        } else if (step.operation == 3 && step.fromFile) {
            record.picturePath = pictureWide.c_str();
            // Skips the header: eight char16_t are 16 bytes, so this points at the 'f' of "front".
            // The array's unset tail is zero and ends the text.
            record.description = value + 8;
        } else if (step.operation == 3) {
            record.data = const_cast<uint8_t*>(picture);
            record.dataLength = sizeof picture;
            record.description = value;
        }
        const int32_t status = WmPictures::readWrite(&record);
        if (step.operation <= 1) {
            WmPictures::release(&record);
        }
        // The export must go before the folder check, which would report it as left behind. For
        // steps that wrote none, the failed remove is ignored.
        std::remove(exported.c_str());
        dir.expectOnly({"in.wma", "picture.jpg"}, "ReadWritePicture");
        // Operations up to 2, the export included, count as reads and must leave in.wma untouched.
        afterOperation(dir, data, size, opened, step.operation <= 2, status, "ReadWritePicture");
    }
    return 0;
}
