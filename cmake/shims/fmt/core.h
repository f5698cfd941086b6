// See cmake/shims/README.md.
#pragma once
#include_next <fmt/core.h>
#include "common_templates.h"
