// Printing from a page (window.print()): the system print dialog over the page's window, or,
// when QUARN_PRINT_TO names a PDF file, straight into that file without a dialog (for tests
// and unattended runs).
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace fw {

// Handles the view's "print" requests from now on. In a view driven by automation WebKit drops
// window.print() before it reaches the view, so there (and only there) the page's print is
// routed to the same handling through a script message.
void handle_printing(WebKitWebView* view, bool automation);

// The output address print settings take for a PDF file: a file URI of its absolute path;
// empty when the path is empty or not absolute.
std::string pdf_output_uri(const std::string& path);

}  // namespace fw
