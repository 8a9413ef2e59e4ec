// The source stage of Windows Media files: the reader decodes on its own
// thread and its callback pushes the PCM down the chain, while open waits
// for the end of the run.
#pragma once

#include <optional>

#include "convert/stage.h"
#include "convert/type_registry.h"
#include "formats/wma/wm_reader_callback.h"

class WmaInputStage : public Stage {
  public:
    // inputName: the Windows Media file; next: the stage that receives the
    // PCM (the reader's output format: the stream's rate and channels,
    // 16-bit). The formats and the buffer size are not used. Runs the whole
    // conversion; every later stage runs on the reader's thread meanwhile.
    // Returns 0 after the end of the file or a cancel; a negative status
    // when the reader cannot open or start the file, when output 0 is not
    // audio (E_UNEXPECTED), when the reader fails on the way or a later
    // stage fails, and when no codec here reads the audio.
    HRESULT open(const WAVEFORMATEX* inputFormat, const void* outputFormat, uint32_t bufferSize,
                 DualString inputName, DualString outputName, uint32_t nextBlockSize, Stage* next,
                 int32_t extra) override;
    // Pauses or resumes the reader (applied once it runs, when it does not yet).
    void togglePause() override;
    // Stops the reader (applied once it runs, when it does not yet).
    void cancel() override;

  private:
    WmReaderCallback callback_{*this};
};

// The input format of a Windows Media file by the format probe: tag 0, the
// channels and rate of its first output when that is audio; none otherwise.
std::optional<FormatRecord> probeWmaInput(const DualString& inputName);

// Input type 3.
// The play duration and bit rate of the file's header.
InputDetails probeWmaDetails(const DualString& inputName);

extern const InputEntry kWmaInputEntry;
