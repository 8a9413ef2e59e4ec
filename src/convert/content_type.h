// The type of an input file by what it holds: the first bytes of each type
// the registry reads, by its sniffer (after an ID3v2 tag, those of the types
// that follow one).
#pragma once

#include "convert/type_registry.h"
#include "util/dual_string.h"
#include "util/hresult.h"

// The type the file's content shows in *type (kInputUnknown when it shows
// none, an empty file too); the open's or the read's error when the file
// cannot be read (*type unchanged).
HRESULT inputTypeOfContent(const DualString& path, const TypeRegistry& registry, InputType* type);

// The format of a file: the one its name's suffix gives, or one that format
// contains (InputEntry::container) whose sniffer claims the content. Null
// when the name gives none.
const FormatDescriptor* formatOfFile(const DualString& path, const TypeRegistry& registry);
