/*
 * Turns a status code into an English sentence without a final full stop. errorText asks its
 * sources in a fixed order: the Windows Media table, the library's own table, then the operating
 * system or C library, and last a line with the code in hexadecimal. The first source that knows
 * the code wins, so a row in an early table hides whatever a later source would say. The tables
 * are constant and nothing is cached between calls.
 */
#include "convert/error_text.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/acm/acm_stream.h"
#include "platform/avifile/avi_file.h"
#if defined(_WIN32)
#include "platform/win32/win32_shell.h"
#include "util/utf_text.h"
#endif

namespace {

// The code is unsigned so that rows can be written as plain hexadecimal. A literal such as
// 0xC00D0005 does not fit a signed 32-bit HRESULT, and the braces of the table would reject it as
// a narrowing conversion.
struct CodeText {
    uint32_t code;
    const char* text;
};

// clang-format off
constexpr CodeText kWindowsMediaTexts[] = {
    {0x000D0000, "The requested operation is pending completion"},
    {0x000D0001, "The requested operation was aborted by the client"},
    {0x000D0002, "The stream was purposefully stopped before completion"},
    {0x000D0BC8, "The requested operation has caused the source to rebuffer"},
    {0x000D0BC9, "The requested operation has caused the source to degrade codec quality"},
    {0x800D0003, "The maximum filebitrate value specified is greater than the server's configured maximum bandwidth"},
    {0x800D0004, "The maximum bandwidth value specified is less than the maximum filebitrate"},
    {0xC00D0005, "There is no connection established with the NetShow server. The operation failed"},
    {0xC00D0006, "Unable to establish a connection to the server"},
    {0xC00D0007, "Unable to destroy the title"},
    {0xC00D0008, "Unable to rename the title"},
    {0xC00D0009, "Unable to offline disk"},
    {0xC00D000A, "Unable to online disk"},
    {0xC00D000B, "There is no file parser registered for this type of file"},
    {0xC00D000C, "There is no data connection established"},
    {0xC00D000D, "Failed to load the local play DLL"},
    {0xC00D000E, "The network is busy"},
    {0xC00D000F, "The server session limit was exceeded"},
    {0xC00D0010, "The network connection already exists"},
    {0xC00D0011, "Index %1 is invalid"},
    {0xC00D0012, "There is no protocol or protocol version supported by both the client and the server"},
    {0xC00D0013, "There was no timely response from server"},
    {0xC00D0014, "Error writing to the network"},
    {0xC00D0015, "Error reading from the network"},
    {0xC00D0016, "Error writing to a disk"},
    {0xC00D0017, "Error reading from a disk"},
    {0xC00D0018, "Error writing to a file"},
    {0xC00D0019, "Error reading from a file"},
    {0xC00D001A, "The system cannot find the file specified"},
    {0xC00D001B, "The file already exists"},
    {0xC00D001C, "The file name, directory name, or volume label syntax is incorrect"},
    {0xC00D001D, "Failed to open a file"},
    {0xC00D001E, "Unable to allocate a file"},
    {0xC00D001F, "Unable to initialize a file"},
    {0xC00D0020, "Unable to play a file"},
    {0xC00D0021, "Could not set the disk UID"},
    {0xC00D0022, "An error was induced for testing purposes"},
    {0xC00D0023, "Two Content Servers failed to communicate"},
    {0xC00D0024, "An unknown error occurred"},
    {0xC00D0025, "The requested resource is in use"},
    {0xC00D0026, "The specified stream type is not recognized"},
    {0xC00D0027, "The network service provider failed"},
    {0xC00D0028, "An attempt to acquire a network resource failed"},
    {0xC00D0029, "The network connection has failed"},
    {0xC00D002A, "The session is being terminated locally"},
    {0xC00D002F, "Invalid or corrupt data was encountered"},
    {0xC00D0032, "The server received invalid data from the client on the control connection"},
    {0xC00D0033, "There is no stream available"},
    {0xC00D0034, "There is no more data in the stream"},
    {0xC00D003C, "The specified stream does not exist"},
    {0xC00D003D, "The specified archive could not be opened"},
    {0xC00D0BB8, "The input audio format must be a valid, PCM audio format"},
    {0xC00D0BB9, "The MSAudio codec is not installed on this system"},
    {0xC00D0BBA, "An unexpected error occured with the MSAudio codec"},
    {0xC00D0BBB, "The MSAudio codec does not support the specified output format"},
    {0xC00D0BBC, "The object must be fully configured before audio samples can be processed"},
    {0xC00D0BBD, "The content is protected and cannot be opened at this time"},
    {0xC00D0BBE, "A playback license is required to open this content"},
    {0xC00D0BBF, "This content has been tampered with and cannot be opened"},
    {0xC00D0BC0, "The license is to open this content has expired"},
    {0xC00D0BC1, "The requested rights prevent the content from being opened"},
    {0xC00D0BC2, "The requested audio codec is not installed on this system"},
    {0xC00D0BC3, "An unexpected error occurred with the audio codec"},
    {0xC00D0BC4, "The requested video codec is not installed on this system"},
    {0xC00D0BC5, "An unexpected error occurred with the video codec"},
    {0xC00D0BC6, "The Profile is invalid"},
    {0xC00D0BC7, "A new version of the SDK is needed to play the requested content"},
};

// clang-format on

// The library's own texts, for the other codes it reports.
struct NamedText {
    // Signed here, unlike in CodeText, because the rows use the named HRESULT constants and are
    // compared with the caller's code directly.
    HRESULT code;
    const char* text;
};
// Searched from the top, so if two names ever share a value the earlier row gives the text. Rows
// may stand in any order. A new library code needs a row here, or its text is left to the system
// or to the hexadecimal line.
const NamedText kLibraryTexts[] = {
    {S_OK, "The operation completed successfully"},
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Unexpected failure"},
    {E_OUTOFMEMORY, "Not enough memory"},
    {E_INVALIDARG, "The parameter is incorrect"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {E_FILE_NOT_FOUND, "No such file or directory"},
    {E_ACCESSDENIED, "Permission denied"},
    {E_WRITE_FAULT, "The file could not be written"},
    {E_READ_FAULT, "The file could not be read"},
    {E_DISK_FULL, "The disk is full"},
    {E_NOT_FOUND, "Element not found"},
    {NS_E_SDK_BUFFERTOOSMALL, "The buffer is too small"},
    {NS_E_ATTRIBUTE_READ_ONLY, "The attribute is read-only"},
    {AVIERR_UNSUPPORTED, "The file's format is not supported"},
    {AVIERR_BADFORMAT, "The file is damaged or not in its format"},
    {AVIERR_MEMORY, "Not enough memory"},
    {AVIERR_BADPARAM, "The parameter is incorrect"},
    {AVIERR_FILEREAD, "The file could not be read"},
    {AVIERR_FILEOPEN, "The file could not be opened"},
    {AVIERR_NODATA, "The file holds no audio"},
    {AVIERR_BUFFERTOOSMALL, "The buffer is too small"},
    {acmResult(MMSYSERR_ERROR), "The codec failed"},
    {acmResult(MMSYSERR_INVALHANDLE), "The codec handle is invalid"},
    {acmResult(MMSYSERR_NODRIVER), "No codec driver is installed for this"},
    {acmResult(MMSYSERR_NOMEM), "The codec ran out of memory"},
    {acmResult(MMSYSERR_INVALFLAG), "The codec was given an invalid flag"},
    {acmResult(MMSYSERR_INVALPARAM), "The codec was given an invalid parameter"},
    {acmResult(ACMERR_NOTPOSSIBLE), "No codec can convert between these formats"},
    {acmResult(ACMERR_UNPREPARED), "The codec's buffer was not prepared"},
    {SX_E_UNSUPPORTED_INPUT, "Unsupported input format"},
    {SX_E_UNSUPPORTED_OUTPUT, "Unsupported output format"},
    {SX_E_ENCODER_NOT_LOADED, "The encoder library could not be loaded"},
    {SX_E_BAD_INPUT, "The input file is damaged or not of its type"},
    {SX_E_BUSY, "Another conversion is running"},
    {SX_E_FFMPEG_NOT_LOADED, "The FFmpeg module, which reads this file, could not be loaded"},
    {SX_E_UNSUPPORTED_RATE, "The input's sample rate is outside the supported 1000 to 768000 Hz"},
    {SX_E_NOT_A_NUMBER, "A number attribute takes a whole number from 0 to 4294967295"},
    {SX_E_JOB_RUNNING, "The job is running"},
    {SX_E_JOB_DONE, "The job has already run"},
    {SX_E_NO_MORE_FORMATS, "No format has that number"},
    {SX_W_TAGS_NOT_COPIED, "The output was written, but its tags could not be"},
    {SX_W_NO_SOUND_OUTPUT, "No sound output could be opened; the audio was not played"},
};

// A linear search that returns the first match, or null when no row has the code. The text is a
// string literal, so the pointer stays valid and the caller must not free it.
const char* find(const CodeText* table, size_t count, HRESULT code) {
    // Brings the signed code to the form of the table by keeping its 32 bits: -1072889851 becomes
    // 0xC00D0005 and finds the row about the missing NetShow connection.
    const auto key = static_cast<uint32_t>(code);
    for (size_t i = 0; i < count; ++i) {
        if (table[i].code == key) {
            return table[i].text;
        }
    }
    return nullptr;
}

}  // namespace

// Looks in the Windows Media table alone and answers null for a code that is not there, so a
// caller can tell a known code from an unknown one. errorText, by contrast, finds some text for
// every code. The table also has codes that are not failures, such as 0x000D0001, so a text does
// not mean that something failed.
const char* windowsMediaText(HRESULT code) {
    return find(kWindowsMediaTexts, std::size(kWindowsMediaTexts), code);
}

// Returns an owned string, never an empty one from the last step: a code that no source knows
// still gets its number.
std::string errorText(HRESULT code) {
    if (const char* text = windowsMediaText(code)) {
        return text;
    }
    // S_OK is a row too, so success is answered here and does not get as far as the system's
    // texts.
    for (const NamedText& row : kLibraryTexts) {
        if (row.code == code) {
            return row.text;
        }
    }
#if defined(_WIN32)
    // The system's own text for the code, without its final full stop.
    std::string system = toUtf8(win32SystemText(static_cast<uint32_t>(code)));
    // Takes off one full stop to match the tables, whose texts have none: "Access is denied."
    // becomes "Access is denied". The test for empty must come first, since back() on an empty
    // string is undefined.
    if (!system.empty() && system.back() == '.') {
        system.pop_back();
    }
    // Tested again after the trimming, as a text of a lone full stop would now be empty. With
    // nothing left, control falls through to the hexadecimal line.
    if (!system.empty()) {
        return system;
    }
#else
    // Zero means that the code stands for no errno value. It must not be looked up, because the C
    // library has a text for 0 as well, and that text speaks of success.
    const int err = errnoFromHresult(code);
    if (err != 0) {
        // The C library's English text, whatever the locale.
        if (const char* text = strerrordesc_np(err)) {
            // A null result, for a number the C library does not know, falls through to the
            // hexadecimal line below.
            return text;
        }
    }
#endif
    // Large enough: 16 characters up to and including "0x", 8 digits and the terminating zero make
    // 25.
    char unknown[32];
    // The cast gives %X the unsigned value it expects, and 08 pads to the usual eight digits: -1
    // would print as 0xFFFFFFFF and 1 as 0x00000001.
    std::snprintf(unknown, sizeof unknown, "Unknown error 0x%08X", static_cast<uint32_t>(code));
    // Copied into the returned string, so the local buffer may go out of scope.
    return unknown;
}
