#pragma once
#include "framework/assets.h"

// The fixture site of tests/fixtures/site, embedded by the real build tool.
extern const fw::AssetTable test_site;
