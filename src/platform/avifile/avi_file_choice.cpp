// AviFile::open: which reader serves a file (see avi_file.h).
#include "platform/avifile/avi_file.h"

#include "platform/avifile/riff_avi_file.h"
#ifdef _WIN32
#include "platform/avifile/win32/system_avi_file.h"
#endif

HRESULT AviFile::open(const DualString& name, std::unique_ptr<AviFile>* file) {
#ifdef _WIN32
    // What the system does not take (no RIFF WAVE or AVI file), cannot open
    // by its name (outside the code page) or finds damaged goes to the own
    // reader, which reads RF64 and BW64 and says of damaged files what it
    // says on Linux.
    const HRESULT r = SystemAviFile::open(name, file);
    if (r != AVIERR_UNSUPPORTED && r != AVIERR_FILEOPEN && r != AVIERR_BADFORMAT &&
        r != AVIERR_FILEREAD) {
        return r;
    }
#endif
    return RiffAviFile::open(name, file);
}
