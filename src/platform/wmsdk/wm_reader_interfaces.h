// The interfaces of the Windows Media reader and its callbacks, with the
// statuses they report.
#pragma once

#include <cstdint>

#include "platform/wmsdk/asf_attribute.h"
#include "platform/wmsdk/unknown.h"
#include "platform/wmsdk/wm_media_type.h"

// What OnStatus reports.
enum WMT_STATUS : int32_t {
    WMT_ERROR = 0,
    WMT_OPENED = 1,
    WMT_BUFFERING_START = 2,
    WMT_BUFFERING_STOP = 3,
    WMT_EOF = 4,
    WMT_END_OF_SEGMENT = 5,
    WMT_END_OF_STREAMING = 6,
    WMT_LOCATING = 7,
    WMT_CONNECTING = 8,
    WMT_NO_RIGHTS = 9,
    WMT_MISSING_CODEC = 10,
    WMT_STARTED = 11,
    WMT_STOPPED = 12,
    WMT_CLOSED = 13,
};

// A buffer holding one sample.
class INSSBuffer : public IUnknown {
  public:
    virtual HRESULT GetLength(uint32_t* length) = 0;
    virtual HRESULT GetBufferAndLength(uint8_t** buffer, uint32_t* length) = 0;

  protected:
    ~INSSBuffer() = default;
};

class IWMOutputMediaProps : public IUnknown {
  public:
    // With type null, *size receives the bytes the record and its format
    // block need; otherwise *size gives the room at type, and
    // NS_E_SDK_BUFFERTOOSMALL says it is too little.
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* type, uint32_t* size) = 0;

  protected:
    ~IWMOutputMediaProps() = default;
};

class IWMStatusCallback : public IUnknown {
  public:
    // value: `type` data (a UTF-16 text for WMT_MISSING_CODEC), or null.
    virtual HRESULT OnStatus(WMT_STATUS status, HRESULT result, AttrType type, const uint8_t* value,
                             void* context) = 0;

  protected:
    ~IWMStatusCallback() = default;
};

class IWMReaderCallback : public IWMStatusCallback {
  public:
    // One decoded sample of an output; times in 100-ns units.
    virtual HRESULT OnSample(uint32_t output, uint64_t sampleTime, uint64_t duration,
                             uint32_t flags, INSSBuffer* sample, void* context) = 0;

  protected:
    ~IWMReaderCallback() = default;
};

class IWMReaderCallbackAdvanced : public IUnknown {
  public:
    virtual HRESULT OnStreamSample(uint16_t stream, uint64_t sampleTime, uint64_t duration,
                                   uint32_t flags, INSSBuffer* sample, void* context) = 0;
    // The reader has delivered everything before time (the user clock).
    virtual HRESULT OnTime(uint64_t time, void* context) = 0;
    virtual HRESULT OnStreamSelection(uint16_t count, uint16_t* streams, int32_t* selections,
                                      void* context) = 0;
    virtual HRESULT OnOutputPropsChanged(uint32_t output, WM_MEDIA_TYPE* type, void* context) = 0;
    virtual HRESULT AllocateForStream(uint16_t stream, uint32_t size, INSSBuffer** buffer,
                                      void* context) = 0;
    virtual HRESULT AllocateForOutput(uint32_t output, uint32_t size, INSSBuffer** buffer,
                                      void* context) = 0;

  protected:
    ~IWMReaderCallbackAdvanced() = default;
};

class IWMReader : public IUnknown {
  public:
    // Opens the file asynchronously; WMT_OPENED reports the outcome.
    virtual HRESULT Open(const char16_t* url, IWMReaderCallback* callback, void* context) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetOutputCount(uint32_t* outputs) = 0;
    virtual HRESULT GetOutputProps(uint32_t output, IWMOutputMediaProps** props) = 0;
    // start and duration in 100-ns units (duration 0: to the end).
    virtual HRESULT Start(uint64_t start, uint64_t duration, float rate, void* context) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Resume() = 0;

  protected:
    ~IWMReader() = default;
};

class IWMReaderAdvanced : public IUnknown {
  public:
    // With a user-provided clock the reader delivers no sample at or past the
    // time last given to DeliverTime.
    virtual HRESULT SetUserProvidedClock(int32_t userClock) = 0;
    virtual HRESULT GetUserProvidedClock(int32_t* userClock) = 0;
    virtual HRESULT DeliverTime(uint64_t time) = 0;

  protected:
    ~IWMReaderAdvanced() = default;
};

// {96406BD6-2B2B-11D3-B36B-00C04F6108FF}
inline constexpr IID IID_IWMReader{{0xd6, 0x6b, 0x40, 0x96, 0x2b, 0x2b, 0xd3, 0x11, 0xb3, 0x6b,
                                    0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff}};
// {96406BEA-2B2B-11D3-B36B-00C04F6108FF}
inline constexpr IID IID_IWMReaderAdvanced{{0xea, 0x6b, 0x40, 0x96, 0x2b, 0x2b, 0xd3, 0x11, 0xb3,
                                            0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff}};
// {96406BD8-2B2B-11D3-B36B-00C04F6108FF}
inline constexpr IID IID_IWMReaderCallback{{0xd8, 0x6b, 0x40, 0x96, 0x2b, 0x2b, 0xd3, 0x11, 0xb3,
                                            0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff}};
// {96406BEB-2B2B-11D3-B36B-00C04F6108FF}
inline constexpr IID IID_IWMReaderCallbackAdvanced{{0xeb, 0x6b, 0x40, 0x96, 0x2b, 0x2b, 0xd3, 0x11,
                                                    0xb3, 0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08,
                                                    0xff}};
// {6D7CDC70-9888-11D3-8EDC-00C04F6109CF}
inline constexpr IID IID_IWMStatusCallback{{0x70, 0xdc, 0x7c, 0x6d, 0x88, 0x98, 0xd3, 0x11, 0x8e,
                                            0xdc, 0x00, 0xc0, 0x4f, 0x61, 0x09, 0xcf}};
// {E1CD3524-03D7-11D2-9EED-006097D2D7CF}
inline constexpr IID IID_INSSBuffer{{0x24, 0x35, 0xcd, 0xe1, 0xd7, 0x03, 0xd2, 0x11, 0x9e, 0xed,
                                     0x00, 0x60, 0x97, 0xd2, 0xd7, 0xcf}};
// {96406BD7-2B2B-11D3-B36B-00C04F6108FF}
inline constexpr IID IID_IWMOutputMediaProps{{0xd7, 0x6b, 0x40, 0x96, 0x2b, 0x2b, 0xd3, 0x11, 0xb3,
                                              0x6b, 0x00, 0xc0, 0x4f, 0x61, 0x08, 0xff}};

// Creates a reader with one reference (the SDK's factory call).
HRESULT WMCreateReader(void* reserved, uint32_t rights, IWMReader** reader);
