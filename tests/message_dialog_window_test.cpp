// The shell's native message dialog behind ShellServices::confirm, in a real display: the
// caller's thread waits for the answer; the confirm button says yes, anything else says no.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <future>

#include "services.h"
#include "state.h"
#include "support/window_harness.h"

using testing_support::spin_until;

namespace {

// Answers a real GTK confirm dialog in three ways and checks what the blocked caller gets back.
// Each round calls confirm on a second thread, so this one stays free to find the dialog among the
// toplevel windows, read its texts and respond. A round ends once no visible dialog is left;
// otherwise the next round could pick up the old one.
GtkMessageDialog* shown_dialog() {
  GtkMessageDialog* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_MESSAGE_DIALOG(l->data);
  // The list belongs to the caller but the windows in it do not, so the list alone is freed.
  g_list_free(all);
  return found;
}

// g_object_get hands back an allocated copy of a string property, which must be freed here; an
// unset one comes back as null and reads as "".
std::string property(GtkMessageDialog* d, const char* name) {
  gchar* v = nullptr;
  g_object_get(d, name, &v, nullptr);
  std::string out = v ? v : "";
  g_free(v);
  return out;
}

}  // namespace

TEST(MessageDialogWindow, ConfirmWaitsForTheUsersAnswer) {
  auto& app = testing_support::test_app();
  quarn::AppState state;
  quarn::AppServices services(app, state, quarn::util::system_clock());
  const quarn::MessageDialog question{.title = "Sign out this computer?",
                                      .message = "Quarn will no longer be able to use this computer.",
                                      .confirm_label = "Sign out",
                                      .cancel_label = "Cancel"};

  // GTK_RESPONSE_DELETE_EVENT is what GTK reports when the dialog is closed without a button.
  for (auto [response, expected] : {std::pair{GTK_RESPONSE_ACCEPT, true}, std::pair{GTK_RESPONSE_CANCEL, false},
                                    std::pair{GTK_RESPONSE_DELETE_EVENT, false}}) {
    SCOPED_TRACE(response);
    auto answer = std::async(std::launch::async, [&] { return services.confirm(question); });
    GtkMessageDialog* d = nullptr;
    // The condition also stores the dialog in d, so d is set once the wait succeeds.
    ASSERT_TRUE(spin_until([&] { return (d = shown_dialog()) != nullptr; }));
    EXPECT_EQ(property(d, "text"), "Sign out this computer?");
    EXPECT_EQ(property(d, "secondary-text"), "Quarn will no longer be able to use this computer.");
    GtkWidget* confirm = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(confirm && cancel);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(confirm)), "Sign out");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Cancel");
    // Still waiting while nobody has answered.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    gtk_dialog_response(GTK_DIALOG(d), response);
    ASSERT_TRUE(spin_until([&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), expected);
    ASSERT_TRUE(spin_until([&] { return shown_dialog() == nullptr; }));
  }
}
