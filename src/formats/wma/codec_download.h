// Asks the platform's component download service for the codec of a class:
// the service is given a CodecDownloadCallback and waited for. A class the
// service does not know counts as success, so that the caller goes on with
// what it can decode. The service here never fetches or installs anything
// (downloaded code run unchecked is unsafe), so every class ends that way.
#pragma once

#include "platform/wmsdk/unknown.h"

// S_OK, or the service's failure; E_OUTOFMEMORY.
HRESULT downloadCodec(const CLSID& clsid);
