/*
 * Shows GTK dialogs on the UI thread while the calling thread waits for the answer. Each call
 * wraps its widget code in a build function for run, which passes it to run_on_ui and blocks on a
 * future. The signal handlers and the waiting call share one Pending, and the first signal to
 * arrive settles it. Answers travel as a list of strings in which empty means no, and each caller
 * turns that into its own result type.
 */
#include "framework/dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "framework/app.h"
#include "framework/runtime.h"

namespace fw::dialogs {

namespace {

// One open dialog and the thread waiting for its answer.
struct Pending {
  std::promise<std::vector<std::string>> answer;
  bool settled = false;
  // The handlers are captureless C callbacks, so whatever they need, this function included,
  // reaches them through Pending.
  std::vector<std::string> (*read)(GtkDialog*, gint) = nullptr;

  // A normal answer leads here twice, first from "response" and then from "destroy" as the dialog
  // is taken down. Setting a promise a second time would throw, hence the flag. It needs no lock
  // because only the signal handlers, which run on the UI thread, touch it.
  void settle(std::vector<std::string> chosen) {
    if (settled) return;
    settled = true;
    answer.set_value(std::move(chosen));
  }
};

std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* l = files; l; l = l->next) {
    GFile* f = G_FILE(l->data);
    char* text = g_file_get_path(f);
    if (!text) text = g_file_get_uri(f);
    if (text) out.emplace_back(text);
    g_free(text);
  }
  // The chooser hands over the list together with a reference to each file, so both are released
  // here.
  g_slist_free_full(files, g_object_unref);
  return out;
}

// What a dialog's response means, read before the dialog is destroyed.
using ReadAnswer = std::vector<std::string> (*)(GtkDialog* dialog, gint response);

// Escape and the window's close button give a response other than ACCEPT, and so count as
// cancelling.
std::vector<std::string> read_chosen_files(GtkDialog* d, gint response) {
  return response == GTK_RESPONSE_ACCEPT ? chosen_files(GTK_FILE_CHOOSER(d)) : std::vector<std::string>{};
}

// Builds the dialog on the UI thread, waits for its answer and destroys it. A dialog destroyed
// without an answer answers with nothing.
std::vector<std::string> run(std::function<GtkWidget*()> build, ReadAnswer read = read_chosen_files) {
  auto pending = std::make_shared<Pending>();
  pending->read = read;
  auto result = pending->answer.get_future();
  run_on_ui([pending, build = std::move(build)] {
    GtkWidget* dialog = build();
    // Each handler owns its reference, freed when the handler goes, so no late signal can
    // reach a freed one.
    auto hold = [&pending] { return new std::shared_ptr<Pending>(pending); };
    auto release = +[](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(p); };
    g_signal_connect_data(dialog, "response", as_callback(+[](GtkDialog* d, gint response, gpointer p) {
                            auto& pend = *static_cast<std::shared_ptr<Pending>*>(p);
                            // The answer has to be read while the dialog still exists, so this
                            // comes before gtk_widget_destroy. The "destroy" handler that runs
                            // next finds it settled and changes nothing.
                            pend->settle(pend->read(d, response));
                            gtk_widget_destroy(GTK_WIDGET(d));
                          }),
                          hold(), release, GConnectFlags{});
    // Destroyed without an answer (the program is closing): the waiting thread hears cancel.
    g_signal_connect_data(dialog, "destroy", as_callback(+[](GtkWidget*, gpointer p) {
                            (*static_cast<std::shared_ptr<Pending>*>(p))->settle({});
                          }),
                          hold(), release, GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
  });
  // Blocks until one of the two handlers settles the answer; there is no time limit.
  return result.get();
}

class GtkFileDialogs final : public FileDialogs {
 public:
  std::vector<std::string> open(const OpenRequest& request) override {
    return run([request] {
      GtkWidget* d = gtk_file_chooser_dialog_new(request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                 "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
      auto* chooser = GTK_FILE_CHOOSER(d);
      gtk_file_chooser_set_select_multiple(chooser, request.multiple);
      // Lets remote files be chosen too, which chosen_files names by URI when they have no local
      // path.
      gtk_file_chooser_set_local_only(chooser, FALSE);
      if (request.filter) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter->name.c_str());
        // Patterns in one filter are alternatives: a file is shown when it matches at least one of
        // them.
        for (const auto& ext : request.filter->extensions)
          gtk_file_filter_add_pattern(filter, extension_glob(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
      }
      return d;
    });
  }

  std::optional<std::string> save(const SaveRequest& request) override {
    auto chosen = run([request] {
      const std::string title = request.title.empty() ? "Save File" : request.title;
      GtkWidget* d = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                 GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
      auto* chooser = GTK_FILE_CHOOSER(d);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, request.file_name.c_str());
      return d;
    });
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
  }
};

}  // namespace

// Made on first use and shared from then on. It has no fields, so several threads may call it at
// once, each with its own Pending.
FileDialogs& native_file_dialogs() {
  static GtkFileDialogs dialogs;
  return dialogs;
}

std::optional<std::string> pick_folder(const std::string& title) {
  auto chosen = run([title] {
    GtkWidget* d = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                               "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    // Only a local folder can be handed to the helper.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
    return d;
  });
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

bool confirm(App& app, const std::string& parent_label, const MessageDialog& dialog) {
  auto answer = run(
      [&app, parent_label, dialog] {
        GtkWindow* parent = nullptr;
        // The window is looked up on the UI thread, as the dialog is built. When it is missing or
        // hidden, the question opens without a parent.
        if (auto* w = app.window(parent_label); w && w->visible()) parent = w->gtk();
        // If the parent is destroyed while the question is open, the dialog goes with it, and its
        // "destroy" handler makes the answer a no.
        GtkWidget* d = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                              GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
        // The texts go in through "%s" because these functions take printf formats: a '%' in a
        // message would otherwise be read as a conversion.
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", dialog.message.c_str());
        gtk_window_set_title(GTK_WINDOW(d), dialog.title.c_str());
        gtk_dialog_add_buttons(GTK_DIALOG(d), dialog.cancel_label.c_str(), GTK_RESPONSE_CANCEL,
                               dialog.confirm_label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
        // Pressing Enter straight away cancels, so confirming takes a deliberate choice.
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
        return d;
      },
      +[](GtkDialog*, gint response) {
        return response == GTK_RESPONSE_ACCEPT ? std::vector<std::string>{"yes"} : std::vector<std::string>{};
      });
  // Only whether the list is empty matters; the word "yes" in it is not looked at.
  return !answer.empty();
}

// Only ASCII letters match in both cases. Digits and other bytes are copied as they are, so "mp3"
// gives "*.[mM][pP]3".
std::string extension_glob(const std::string& ext) {
  std::string glob = "*.";
  for (char c : ext) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      // Characters a glob reads specially stand for themselves inside brackets.
      if (c == '*' || c == '?' || c == '[' || c == ']') glob += std::string("[") + c + "]";
      else glob += c;
      continue;
    }
    // The two cases of an ASCII letter differ only in bit 0x20: 'p' is 0x70 and 'P' is 0x50. This
    // holds for letters alone, which is why other characters are dealt with above.
    char lo = static_cast<char>(c | 0x20), up = static_cast<char>(c & ~0x20);
    glob += std::string("[") + lo + up + "]";
  }
  return glob;
}

}  // namespace fw::dialogs
