#include "framework/opener.h"

#include "framework/deep_link.h"  // parse_url

namespace fw::opener {

bool opens_scheme(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  const auto& s = parsed->scheme;
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

bool opens_outside(const LinkActivation& a) {
  // A key press on a focused link counts as the primary button, as it does for the page.
  if (a.button > 1 || a.meta || a.alt) return false;
  if (!a.blank && !a.ctrl && !a.shift) return false;
  return opens_scheme(a.url);
}

}  // namespace fw::opener
