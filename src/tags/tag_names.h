// The rules for tag names: the field tables of the tag formats (the names
// each can hold) and the Windows Media attribute of each common name.
// Header-only, so the command-line tool applies the very rules the library
// does without linking anything but the library.
#pragma once

#include <string>
#include <string_view>
#include <utility>

// The field tables; the values are those of SX_TAGS_*.
enum class TagFormat { None, Ogg, Asf, Mp3, Ape, Wav, Mp4 };

class TagNames {
  public:
    static constexpr char kOggPictureName[] = "METADATA_BLOCK_PICTURE";

    // A name with its ASCII letters in upper case.
    static std::string upper(std::string_view name) {
        std::string out(name);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return out;
    }
    static bool same(std::string_view a, std::string_view b) {
        return a.size() == b.size() && upper(a) == upper(b);
    }

    // Whether a format can hold a name (UTF-8).
    static bool canHold(TagFormat format, std::string_view name) {
        if (format != TagFormat::Asf && isWmName(name)) {
            return false;  // a Windows Media attribute that has no common name
        }
        switch (format) {
            case TagFormat::Ogg:
                return isFieldName(name) && !same(name, kOggPictureName);
            case TagFormat::Asf:
                return asfCanHold(name);
            case TagFormat::Ape:
                return isFieldName(name) && name.size() >= 2 && name.size() <= 255 &&
                       !same(name, "ID3") && !same(name, "TAG") && !same(name, "OGGS") &&
                       !same(name, "MP+");
            case TagFormat::Mp3:
            case TagFormat::Wav:
            case TagFormat::Mp4:
                return isFieldName(name);
            case TagFormat::None:
                break;
        }
        return false;
    }

    // The common name of a short form a user types: YEAR is DATE, TRACK is
    // TRACKNUMBER, DISC is DISCNUMBER, "ALBUM ARTIST" is ALBUMARTIST; any
    // other name is itself.
    static std::string userName(std::string_view name) {
        const std::string key = upper(name);
        for (const auto& [shortForm, common] : kShortForms) {
            if (key == shortForm) {
                return common;
            }
        }
        return std::string(name);
    }

    // The name a write of that format stores for a name: the common name of a
    // Windows Media attribute ("WM/AlbumTitle" is ALBUM) for every format; a
    // custom name in upper case, the one case rule of every format; a
    // Windows Media attribute of no common name as it is (for Windows Media
    // only: canHold refuses it elsewhere).
    static std::string canonicalName(TagFormat format, std::string_view name) {
        if (format != TagFormat::Asf && !isWmName(name)) {
            return upper(name);
        }
        const std::string attribute =
            asfKnown(format == TagFormat::Asf ? asfAttribute(name) : std::string(name));
        const std::string common = asfCommonName(attribute);
        if (common != attribute || isWmName(name)) {
            return common;
        }
        return upper(name);
    }

    // The Windows Media attribute of a common name, or the name itself.
    static std::string asfAttribute(std::string_view name) {
        for (const AsfName& n : kAsfNames) {
            if (same(name, n.common)) {
                return n.attribute;
            }
        }
        return std::string(name);
    }
    // The common name of a Windows Media attribute, or the attribute itself.
    static std::string asfCommonName(std::string_view attribute) {
        for (const AsfName& n : kAsfNames) {
            if (attribute == n.attribute) {
                return n.common;
            }
        }
        return std::string(attribute);
    }
    // Attributes that describe the file rather than the music: never listed,
    // never removed.
    static bool asfTechnical(std::string_view attribute) {
        for (const char* name :
             {"IsVBR", "WMFSDKVersion", "WMFSDKNeeded", "DeviceConformanceTemplate", "WM/Track",
              "WM/GenreID", "Duration", "Bitrate"}) {
            if (same(attribute, name)) {
                return true;
            }
        }
        return false;
    }

    // A Windows Media attribute's name: "WM/" in any case.
    static bool isWmName(std::string_view name) {
        return name.size() > 3 && same(name.substr(0, 3), "WM/");
    }

  private:
    static constexpr std::pair<const char*, const char*> kShortForms[] = {
        {"YEAR", "DATE"},
        {"TRACK", "TRACKNUMBER"},
        {"DISC", "DISCNUMBER"},
        {"ALBUM ARTIST", "ALBUMARTIST"},
    };

    // The attribute of the table a "WM/" name is in any case, else the name.
    static std::string asfKnown(std::string_view name) {
        for (const AsfName& n : kAsfNames) {
            if (isWmName(name) && same(name, n.attribute)) {
                return n.attribute;
            }
        }
        return std::string(name);
    }

    struct AsfName {
        const char* common;
        const char* attribute;
    };
    static constexpr AsfName kAsfNames[] = {
        {"TITLE", "Title"},
        {"ARTIST", "Author"},
        {"ALBUM", "WM/AlbumTitle"},
        {"ALBUMARTIST", "WM/AlbumArtist"},
        {"TRACKNUMBER", "WM/TrackNumber"},
        {"DISCNUMBER", "WM/PartOfSet"},
        {"DATE", "WM/Year"},
        {"GENRE", "WM/Genre"},
        {"COMMENT", "Description"},
        {"COMPOSER", "WM/Composer"},
        {"COPYRIGHT", "Copyright"},
    };

    // A Vorbis comment's field name, which the other text formats share:
    // printable ASCII up to '}', without '='.
    static bool isFieldName(std::string_view name) {
        if (name.empty()) {
            return false;
        }
        for (const char c : name) {
            if (c < 0x20 || c > 0x7D || c == '=') {
                return false;
            }
        }
        return true;
    }

    static bool asfCanHold(std::string_view name) {
        const std::string attribute = asfAttribute(name);
        // An attribute name is at most 32766 UTF-16 units.
        size_t units = 0;
        for (const char c : attribute) {
            const auto byte = static_cast<unsigned char>(c);
            units += (byte & 0xC0) == 0x80 ? 0 : (byte >= 0xF0 ? 2 : 1);
        }
        return !attribute.empty() && units < 32767 && !asfTechnical(attribute) &&
               attribute != "WM/Picture" && attribute.find('\0') == std::string::npos;
    }
};
