// Writes a WAV file: 44 bytes of header space at create, the data as it
// arrives, the header at finish. Data that the 32-bit sizes of that header
// cannot hold makes the file an RF64 file at finish: the data moves up to make
// room for the 64-bit sizes (once, for files of more than 4 GB only), which
// the readers of long recordings expect rather than sizes that say
// 0xFFFFFFFF.
#pragma once

#include <cstdint>

#include "convert/pcm_buffer.h"
#include "sxconvert.h"
#include "util/dual_string.h"
#include "util/file_wrapper.h"
#include "util/hresult.h"
#include "util/wave_header.h"
#include "util/writer_file.h"

class WavFileWriter {
  public:
    // The largest data a plain WAV header holds.
    static constexpr uint64_t kPlainDataLimit = UINT32_MAX - (kWaveHeaderSize - 8);

    // More data than plainDataLimit makes an RF64 file; tests make it small.
    explicit WavFileWriter(uint64_t plainDataLimit = kPlainDataLimit)
        : plainDataLimit_(plainDataLimit) {}
    // Finishes the header of a file that is still open.
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Writes the header space to the file given, or, without one, to name
    // opened as WriterFile does (a new file, or a stream). The file must be
    // open for reading too, for the widening to RF64.
    // The format chunk will hold the first 16 bytes of format. A stream
    // output (a pipe, a device) gets the header at once, with sizes of
    // 0xFFFFFFFF (not known), and the data as it arrives. Returns S_OK, or
    // the system's error, and then no file is open.
    HRESULT create(FileWrapper* given, const DualString& name, const WAVEFORMATEX& format);
    bool isOpen() const { return file_.isOpen(); }

    // Writes what pending holds once it makes a megabyte (the passes hand
    // over a few kilobytes at a time) and removes what was written; less
    // waits in pending. A short write fails with the system's error.
    HRESULT append(PcmBuffer& pending);
    // Writes the rest of pending, then the header over the header space, and
    // closes the file; the header is written also when the rest could not
    // be. Returns the first failure. Does nothing when no file is open.
    HRESULT finish(PcmBuffer& pending);

  private:
    // Writes all of data and removes what was written.
    HRESULT writeOut(PcmBuffer& data);
    // Writes the header of the finished file: the plain one, or RF64.
    HRESULT writeHeader();
    // Moves the data up by the size of the ds64 chunk and writes the RF64
    // header in front of it.
    HRESULT widenToRf64(uint64_t dataBytes);

    const uint64_t plainDataLimit_;
    bool streaming_ = false;
    WriterFile file_;
    WAVEFORMATEX format_{};
};
