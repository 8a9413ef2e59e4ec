// The system's AVIFile (avifil32) with plain types, so the callers need not
// see <windows.h>. Handles are the system's interface pointers; results are
// its HRESULTs.
#pragma once

#include <cstdint>

namespace avifil32 {

// AVIFileInit and AVIFileExit: each open file holds one initialisation.
void init();
void exit();
// AVIFileOpenW for reading (OF_SHARE_DENY_WRITE), with the system's WAVE
// handler when wave is set, its AVI handler otherwise.
int32_t openFile(const char16_t* name, bool wave, void** file);
int32_t getStream(void* file, uint32_t type, int32_t index, void** stream);
void releaseFile(void* file);
// AVIStreamReadFormat.
int32_t readFormat(void* stream, int32_t position, void* format, int32_t* size);
// AVIStreamRead.
int32_t read(void* stream, int32_t start, int32_t samples, void* buffer, int32_t bufferSize,
             int32_t* bytesRead, int32_t* samplesRead);
// AVIStreamStart and AVIStreamLength.
int32_t start(void* stream);
int32_t length(void* stream);
// dwSampleSize of AVIStreamInfoW.
uint32_t sampleSize(void* stream);
void releaseStream(void* stream);

}  // namespace avifil32
