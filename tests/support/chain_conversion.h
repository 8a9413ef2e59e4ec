// Converting with a registry of the test's own through the body of
// SXConvertFile, for the tests that link the stages' modules.
#pragma once

#include <cstdint>
#include <string>

#include "conversion.h"
#include "convert/convert_file.h"
#include "test_support.h"

namespace sxtest {

// Converts input to output as request asks with the stages of registry, the
// built encoder library's folder given; returns the conversion's result.
inline int32_t convertWith(const TypeRegistry& registry, const std::string& input,
                           const std::string& output, const Request& request) {
    const std::u16string in = u16(input);
    const std::u16string out = u16(output);
    const std::u16string encoders = u16(libDir() + "/");
    ConvertParams params = paramsFor(request, in, out);
    return convertFile(&params, encoders.c_str(), registry);
}

}  // namespace sxtest
