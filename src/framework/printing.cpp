/*
 * Connects a view's print requests to one routine, which either writes a PDF to the configured
 * file or opens the dialog. An ordinary view arrives there through its "print" signal; an
 * automated one also gets a script that replaces window.print() and posts a message, whose handler
 * makes its own print operation. The outcome is only logged, through signals connected before
 * printing starts.
 */
#include "framework/printing.h"

#include <gtk/gtk.h>
#include <spdlog/spdlog.h>

namespace fw {

std::string pdf_output_uri(const std::string& path) {
  if (path.empty() || path.front() != '/') return {};
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return {};
  std::string out = uri;
  g_free(uri);
  return out;
}

namespace {

constexpr const char* kPrintMessage = "quarnPrint";

void on_failed(WebKitPrintOperation*, GError* error, gpointer) {
  spdlog::warn("printing failed: {}", error ? error->message : "unknown error");
}

void on_finished(WebKitPrintOperation*, gpointer) { spdlog::info("printing finished"); }

// Prints with the configured PDF file, else through the system print dialog over the view's window.
void run(WebKitWebView* view, WebKitPrintOperation* op) {
  g_signal_connect(op, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(op, "finished", G_CALLBACK(on_finished), nullptr);
  const char* to = g_getenv("QUARN_PRINT_TO");
  const std::string uri = pdf_output_uri(to ? to : "");
  if (!uri.empty()) {
    // GTK's file printer writes the PDF; the page's own margins come from its print CSS.
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    spdlog::info("printing the page to {}", to);
    webkit_print_operation_print(op);
    return;
  }
  if (to && *to) spdlog::warn("QUARN_PRINT_TO must be an absolute path; showing the print dialog");
  // The toplevel is the view itself while it sits in no window, so the type is checked before it
  // becomes the dialog's parent.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  webkit_print_operation_run_dialog(op, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* op, gpointer) {
  run(view, op);
  // TRUE tells WebKit the request is handled, so its own dialog does not follow.
  return TRUE;
}

void on_print_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
  auto* v = WEBKIT_WEB_VIEW(view);
  WebKitPrintOperation* op = webkit_print_operation_new(v);
  run(v, op);
  g_object_unref(op);
}

}  // namespace

void handle_printing(WebKitWebView* view, bool automation) {
  g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
  if (!automation) return;
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  if (!webkit_user_content_manager_register_script_message_handler(ucm, kPrintMessage)) return;
  // Tied to the view: the connection ends with it, so the handler does not get a dead pointer.
  g_signal_connect_object(ucm, (std::string("script-message-received::") + kPrintMessage).c_str(), G_CALLBACK(on_print_message), view,
                          static_cast<GConnectFlags>(0));
  // Injected at document start, before the page's scripts can call or keep the built-in print;
  // only the top frame gets it.
  WebKitUserScript* script = webkit_user_script_new(
      "window.print = function print() { window.webkit.messageHandlers.quarnPrint.postMessage(null); };",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

}  // namespace fw
