/*
 * Turns a test's plain strings into the UTF-16 names and the record SXConvertFile takes, then
 * makes the call.
 */
#include "conversion.h"

#include "test_support.h"

namespace sxtest {

int32_t convert(const std::string& input, const std::string& output, const Request& request,
                ConvertParams* params) {
    // p holds pointers into these, so they outlive the call but not the copy in *params.
    const std::u16string in = u16(input);
    const std::u16string out = u16(output);
    const std::u16string encoders =
        u16(request.encoders.empty() ? libDir() + "/" : request.encoders);
    ConvertParams p = paramsFor(request, in, out);
    const int32_t result = SXConvertFile(&p, encoders.c_str());
    if (params != nullptr) {
        *params = p;
    }
    return result;
}

}  // namespace sxtest
