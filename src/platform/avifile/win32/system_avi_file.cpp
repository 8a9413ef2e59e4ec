/*
 * Opens a RIFF file through the system once its first bytes show which handler it needs, and hands
 * out its streams. One shared pointer holds both the file handle and the AVIFile initialisation;
 * every stream gets a copy, so the last owner to go closes the file, in whatever order they are
 * destroyed.
 */
#include "platform/avifile/win32/system_avi_file.h"

#include "platform/avifile/win32/avifil32.h"
#include "platform/avifile/win32/system_avi_stream.h"
#include "util/file_wrapper.h"
#include "util/wave_header.h"

namespace {

enum class Form { kOther, kWave, kAvi };

// An unopenable file and a foreign one both give kOther; opened tells them apart.
Form formOf(const DualString& name, bool* opened) {
    FileWrapper file(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    *opened = file.valid();
    uint8_t head[12];
    // A file of fewer than 12 bytes is kOther too. The form code is at offset 8, after the RIFF
    // code and the 32-bit size.
    if (!*opened || file.readAt(0, head, sizeof head) != sizeof head ||
        getLe32(head) != makeFourcc('R', 'I', 'F', 'F')) {
        return Form::kOther;
    }
    const uint32_t form = getLe32(head + 8);
    return form == makeFourcc('W', 'A', 'V', 'E')   ? Form::kWave
           : form == makeFourcc('A', 'V', 'I', ' ') ? Form::kAvi
                                                    : Form::kOther;
}

}  // namespace

HRESULT SystemAviFile::open(const DualString& name, std::unique_ptr<AviFile>* file) {
    if (file == nullptr) {
        return AVIERR_BADPARAM;
    }
    file->reset();
    bool opened = false;
    const Form form = formOf(name, &opened);
    if (!opened) {
        return AVIERR_FILEOPEN;
    }
    if (form == Form::kOther) {
        return AVIERR_UNSUPPORTED;
    }
    // From here each path owes one exit: the failure branch calls it directly, and after success
    // the deleter does.
    avifil32::init();
    void* handle = nullptr;
    const HRESULT r = avifil32::openFile(name.wide(), form == Form::kWave, &handle);
    if (failed(r)) {
        avifil32::exit();
        return r;
    }
    // The file must be released before exit ends the initialisation it depends on.
    std::shared_ptr<void> held(handle, [](void* f) {
        avifil32::releaseFile(f);
        avifil32::exit();
    });
    file->reset(new SystemAviFile(std::move(held)));
    return S_OK;
}

HRESULT SystemAviFile::getStream(uint32_t type, int32_t index,
                                 std::unique_ptr<AviStream>* stream) const {
    if (stream == nullptr || index < 0) {
        return AVIERR_BADPARAM;
    }
    stream->reset();
    void* handle = nullptr;
    const HRESULT r = avifil32::getStream(file_.get(), type, index, &handle);
    if (failed(r)) {
        return r;
    }
    // make takes over handle even when it fails, so it is not released here.
    return SystemAviStream::make(file_, handle, type == streamtypeAUDIO, stream);
}
