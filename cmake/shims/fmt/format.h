// See cmake/shims/README.md.
#pragma once
#include_next <fmt/format.h>
#include "common_templates.h"
