#pragma once

#include "NextDefinition.h"

// In an interposed entry point: next, the definition it stands in for.
#define NEXT(name) static const auto next = nextDefinition<decltype(&name)>("testCamera", #name)
