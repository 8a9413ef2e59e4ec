/*
 * Sorts status codes into the coarse SX_ERROR_* categories with a single switch, without any
 * state.
 */
#include "convert/error_category.h"

#include "sxconvert.h"

int errorCategory(HRESULT code) {
    switch (code) {
        case SX_E_UNSUPPORTED_INPUT:
        case SX_E_BAD_INPUT:
            return SX_ERROR_INPUT_CONTENT;
        case SX_E_UNSUPPORTED_RATE:
        case NS_E_INVALID_INPUT_FORMAT:
        case AVIERR_UNSUPPORTED:
        case AVIERR_BADFORMAT:
        case AVIERR_NODATA:
            return SX_ERROR_INPUT_FORMAT;
        case E_READ_FAULT:
        case NS_E_FILE_READ:
        case AVIERR_FILEREAD:
        case AVIERR_FILEOPEN:
            return SX_ERROR_INPUT_READ;
        case SX_E_UNSUPPORTED_OUTPUT:
            return SX_ERROR_OUTPUT_FORMAT;
        case E_DISK_FULL:
        case E_WRITE_FAULT:
        case E_WRITE_PROTECT:
        case NS_E_FILE_WRITE:
            return SX_ERROR_OUTPUT_WRITE;
        case E_ACCESSDENIED:
            return SX_ERROR_ACCESS;
        case SX_E_ENCODER_NOT_LOADED:
            return SX_ERROR_ENCODER;
        case SX_E_NOT_A_NUMBER:
            return SX_ERROR_VALUE;
        case SX_W_NO_SOUND_OUTPUT:
            return SX_ERROR_SOUND_OUTPUT;
        default:
            // Reached by codes without a case of their own: a negative one is a failure of no
            // particular kind, while S_OK and other non-negative ones count as no error. A warning
            // that needs a category must therefore have its own case above, as
            // SX_W_NO_SOUND_OUTPUT has.
            return code < 0 ? SX_ERROR_OTHER : SX_ERROR_NONE;
    }
}
