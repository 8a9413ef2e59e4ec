// The APE compressor interface: what the APE output stage calls. A
// compressor writes one version 3990 file, from PCM handed to it in pieces,
// holding at most one frame of PCM at a time.
#pragma once

#include <cstdint>

#include "formats/ape/ape_constants.h"
#include "sxconvert.h"
#include "util/file_wrapper.h"

class IAPECompress {
  public:
    virtual ~IAPECompress() = default;

    // Writes the file SetOutputFile gave, else creates `outputName` (UTF-8)
    // as WriterFile does (a new file, or a stream), for PCM of
    // `format` (integer PCM, 8, 16 or 24 bits, one or two channels) at
    // `compressionLevel` (1000..5000 in steps of 1000). maxAudioBytes is the
    // expected PCM size, or MAX_AUDIO_BYTES_UNKNOWN; it only sizes the space
    // reserved for the seek table. headerData/headerBytes: a WAV header to
    // store, or headerBytes CREATE_WAV_HEADER_ON_DECOMPRESSION for none.
    // Returns APE_SUCCESS, APE_ERROR_UNSUPPORTED_FORMAT,
    // APE_ERROR_UNSUPPORTED_BIT_DEPTH, APE_ERROR_UNSUPPORTED_CHANNEL_COUNT,
    // APE_ERROR_BAD_COMPRESSION_LEVEL, APE_ERROR_BAD_PARAMETER,
    // APE_ERROR_INVALID_OUTPUT_FILE (cannot create), APE_ERROR_IO_WRITE,
    // APE_ERROR_INSUFFICIENT_MEMORY or APE_ERROR_BAD_STATE (started already).
    virtual int Start(const char* outputName, const WAVEFORMATEX* format, int64_t maxAudioBytes,
                      int compressionLevel, const void* headerData, int64_t headerBytes) = 0;

    // The compressor's own input buffer: *bytesAvailable bytes may be written
    // at the returned pointer (up to the end of the current frame). Null,
    // with 0 available, before Start, after Finish or after an error.
    virtual unsigned char* LockBuffer(int64_t* bytesAvailable) = 0;
    // Commits bytesAdded bytes written at the locked pointer. A full frame is
    // compressed and written at once when `process` is true, else at the next
    // LockBuffer or Finish. Returns APE_SUCCESS, APE_ERROR_BAD_PARAMETER (more
    // than was available), APE_ERROR_IO_WRITE or APE_ERROR_BAD_STATE.
    virtual int UnlockBuffer(int64_t bytesAdded, bool process = true) = 0;
    // Copies bytes of PCM in through LockBuffer and UnlockBuffer.
    virtual int AddData(const void* data, int64_t bytes) = 0;

    // Compresses what is buffered (a trailing partial block is dropped),
    // appends terminatingBytes of terminatingData after the frames (the first
    // wavTerminatingBytes of them are the WAV file's tail), and completes
    // the header, the seek table and the MD5. Returns APE_SUCCESS, or the
    // first error of the file's writing (APE_ERROR_IO_WRITE when a write
    // failed at any point), or APE_ERROR_BAD_STATE. The file is closed either way.
    virtual int Finish(const void* terminatingData, int64_t terminatingBytes,
                       int64_t wavTerminatingBytes) = 0;

    // The system's code (an HRESULT) of the file call behind the first
    // APE_ERROR_INVALID_OUTPUT_FILE or APE_ERROR_IO_WRITE; 0 when none failed.
    virtual int32_t GetFileError() const = 0;

    // Frames may be compressed on up to `threads` threads (1 by default);
    // the file is the same. Taken by the next Start.
    virtual void SetThreads(uint32_t threads) = 0;
    // The open file the next Start writes from its start, in place of
    // creating its output name (not owned; it must be open for reading
    // too); null: Start creates the name.
    virtual void SetOutputFile(FileWrapper* file) = 0;
};

// A new compressor, owned by the caller (delete it; deleting a started
// compressor without Finish leaves the file incomplete). errorCode, when not
// null, receives APE_SUCCESS or APE_ERROR_INSUFFICIENT_MEMORY.
IAPECompress* CreateIAPECompress(int* errorCode = nullptr);
