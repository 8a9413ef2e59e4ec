// The registry of every input and output type the library handles.
#pragma once

#include "convert/type_registry.h"

const TypeRegistry& builtinTypes();
