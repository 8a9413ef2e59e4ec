// A file read through the system's AVIFile (the Windows build): RIFF WAVE
// files with the system's WAVE handler, RIFF AVI files with its AVI handler,
// chosen by the file's first bytes rather than by its name.
#pragma once

#include <memory>

#include "platform/avifile/avi_file.h"

class SystemAviFile : public AviFile {
  public:
    // AVIERR_UNSUPPORTED, without asking the system, when the file is no RIFF
    // WAVE or AVI file (RF64 and BW64 among them); AVIERR_FILEOPEN when it
    // cannot be opened; otherwise the system's result.
    static HRESULT open(const DualString& name, std::unique_ptr<AviFile>* file);

    // The system's result, and AVIERR_BADFORMAT for an audio format record
    // under 14 bytes.
    HRESULT getStream(uint32_t type, int32_t index,
                      std::unique_ptr<AviStream>* stream) const override;

  private:
    // The open file and the initialisation of AVIFile it holds, released
    // with the last of the file and its streams.
    explicit SystemAviFile(std::shared_ptr<void> file) : file_(std::move(file)) {}

    std::shared_ptr<void> file_;
};
