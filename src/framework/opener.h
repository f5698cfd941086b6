// The opener's rule for links that leave the page: which link activations are handed to the
// system's opener instead of being followed in the page.
#pragma once

#include <string>
#include <string_view>

namespace fw::opener {

// One activation of a link, as the web view reports it.
struct LinkActivation {
  std::string url;
  unsigned button = 0;     // 1 the primary button; 0 when a key activated the link
  bool ctrl = false, shift = false, alt = false, meta = false;
  bool blank = false;      // the link's target is "_blank"
};

// The schemes the opener hands on: http, https, mailto and tel.
bool opens_scheme(std::string_view url);

// True for a primary-button activation without Meta or Alt, on a link whose target is "_blank"
// or activated with Ctrl or Shift, whose scheme the opener hands on.
bool opens_outside(const LinkActivation& a);

}  // namespace fw::opener
