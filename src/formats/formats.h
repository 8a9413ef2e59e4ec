// The registry of every format the library handles.
#pragma once

#include "convert/type_registry.h"

const TypeRegistry& builtinTypes();
