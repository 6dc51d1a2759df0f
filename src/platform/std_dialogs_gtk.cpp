/*
 * The GTK 2 side of the standard dialogs. Each dialog builds a GTK dialog parented on the main
 * form's window when there is one, runs it with gtk_dialog_run, copies the result into the
 * object's fields or the caller's string, and destroys the dialog before returning. Every dialog
 * and clipboard call does nothing while Application.Initialized() is false. The file dialogs split
 * Filter with ParseFilter and finish names with ApplyDefaultExt. The message box is installed as
 * ShowMessage's handler and shows its text through MessageDisplayText.
 */
#include <gtk/gtk.h>

#include <cmath>

#include "platform/dialogs.h"
#include "platform/std_dialogs.h"

namespace vistrel {

namespace {

// Gives nullptr when there is no main form, and the dialogs then open with no parent window.
GtkWindow* MainWindow() {
  if (!Application.MainForm) return nullptr;
  return GTK_WINDOW(Application.MainForm->Widget());
}

// The part after the last '/': "/tmp/a.b" gives "a.b", and a name with no slash comes back whole.
std::string Base(const std::string& Path) {
  const auto slash = Path.rfind('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// GTK 2's file chooser hands every accepted file to the default recent
// manager, with no way to ask it not to, and the manager writes its list in
// the class handler of its "changed" signal a moment later. Replacing that
// handler keeps the list unwritten; the file stays in the manager's memory,
// so this lasts for the rest of the run. (Setting gtk-recent-files-max-age to
// 0 would instead empty the user's whole list on the next write.)
void KeepRecentFilesUnwritten() {
  // The class handler is swapped only once; a second swap would store the replacement in
  // write_list and lose the original handler.
  static bool kept = false;
  if (kept) return;
  kept = true;
  GtkRecentManager* manager = gtk_recent_manager_get_default();
  GtkRecentManagerClass* klass = GTK_RECENT_MANAGER_GET_CLASS(manager);
  // Static so the captureless lambda, which must convert to a plain function pointer, can reach
  // it. Other recent managers still write their lists through the original handler.
  static void (*write_list)(GtkRecentManager*) = klass->changed;
  klass->changed = [](GtkRecentManager* M) {
    if (M != gtk_recent_manager_get_default() && write_list) write_list(M);
  };
}

}  // namespace

std::vector<TFilterEntry> ParseFilter(const std::string& Filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  // An empty Filter gives no parts. Otherwise the piece after the last bar is kept even when
  // empty: "Text|*.txt|All" gives three parts and one pair, dropping "All".
  while (start <= Filter.size() && !Filter.empty()) {
    const size_t bar = Filter.find('|', start);
    if (bar == std::string::npos) {
      parts.push_back(Filter.substr(start));
      break;
    }
    parts.push_back(Filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<TFilterEntry> out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) out.push_back({parts[i], parts[i + 1]});
  return out;
}

std::string ApplyDefaultExt(const std::string& Name, const std::string& DefaultExt) {
  // An empty DefaultExt or an empty name leaves the name unchanged.
  if (DefaultExt.empty() || Name.empty()) return Name;
  // Only the file part is searched for a dot, so "/home/a.b/notes" with "txt" becomes
  // "/home/a.b/notes.txt".
  if (Base(Name).find('.') != std::string::npos) return Name;
  return DefaultExt.front() == '.' ? Name + DefaultExt : Name + "." + DefaultExt;
}

bool TFileDialog::Execute() {
  if (!Application.Initialized()) return false;
  GtkWidget* d = gtk_file_chooser_dialog_new(
      Title.empty() ? (save_ ? "Save" : "Open") : Title.c_str(), MainWindow(),
      save_ ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
      GTK_RESPONSE_CANCEL, save_ ? GTK_STOCK_SAVE : GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
  // Done before the dialog runs, so the handler is already replaced when the chooser hands over
  // the accepted file.
  if (Options & ofDontAddToRecent) KeepRecentFilesUnwritten();
  gtk_file_chooser_set_do_overwrite_confirmation(fc, (Options & ofOverwritePrompt) != 0);
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (!InitialDir.empty()) gtk_file_chooser_set_current_folder(fc, InitialDir.c_str());
  // Only the file part goes into the name field; the folder comes from InitialDir or the chooser's
  // own default.
  if (save_ && !FileName.empty()) gtk_file_chooser_set_current_name(fc, Base(FileName).c_str());
  for (const auto& f : ParseFilter(Filter)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.Name.c_str());
    size_t start = 0;
    // Each ';'-separated glob becomes one pattern. Empty pieces, as in "*.c;;*.h" or after a
    // trailing ';', are skipped.
    while (start <= f.Patterns.size()) {
      const size_t semi = f.Patterns.find(';', start);
      const std::string glob =
          f.Patterns.substr(start, semi == std::string::npos ? semi : semi - start);
      if (!glob.empty()) gtk_file_filter_add_pattern(filter, glob.c_str());
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    gtk_file_chooser_add_filter(fc, filter);
  }
  bool ok = false;
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    // A null filename leaves ok false even though the user accepted.
    if (gchar* name = gtk_file_chooser_get_filename(fc)) {
      // Only a save dialog gets DefaultExt appended.
      FileName = ApplyDefaultExt(name, save_ ? DefaultExt : std::string());
      g_free(name);
      ok = true;
    }
  }
  gtk_widget_destroy(d);
  return ok;
}

bool TFontDialog::Execute() {
  if (!Application.Initialized()) return false;
  GtkWidget* d = gtk_font_selection_dialog_new("Font");
  if (GtkWindow* parent = MainWindow()) gtk_window_set_transient_for(GTK_WINDOW(d), parent);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  // Builds a Pango-style description: Name "Sans", bold, size 10 gives "Sans Bold 10".
  std::string current = Font.Name;
  if (Font.Style & fsBold) current += " Bold";
  if (Font.Style & fsItalic) current += " Italic";
  current += ' ';
  current += std::to_string(Font.Size);
  gtk_font_selection_dialog_set_font_name(GTK_FONT_SELECTION_DIALOG(d), current.c_str());
  bool ok = false;
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_OK) {
    gchar* name = gtk_font_selection_dialog_get_font_name(GTK_FONT_SELECTION_DIALOG(d));
    if (name) {
      PangoFontDescription* fd = pango_font_description_from_string(name);
      if (const char* family = pango_font_description_get_family(fd)) Font.Name = family;
      const int size = pango_font_description_get_size(fd);
      if (size > 0) {
        // Our font sizes are points at 96 pixels per inch, like the canvas's.
        double points = static_cast<double>(size) / PANGO_SCALE;
        // An absolute size is in pixels and is converted to points at 96 per inch: 16 px gives 16
        // * 72 / 96 = 12 points.
        if (pango_font_description_get_size_is_absolute(fd)) points = points * 72.0 / 96.0;
        Font.Size = static_cast<int>(std::lround(points));
      }
      TFontStyles style = 0;
      // Any weight from bold up counts as bold, and any style but normal counts as italic. The
      // style is built afresh, so other bits of Font.Style are cleared.
      if (pango_font_description_get_weight(fd) >= PANGO_WEIGHT_BOLD) style |= fsBold;
      if (pango_font_description_get_style(fd) != PANGO_STYLE_NORMAL) style |= fsItalic;
      Font.Style = style;
      pango_font_description_free(fd);
      g_free(name);
      ok = true;
    }
  }
  gtk_widget_destroy(d);
  return ok;
}

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  if (!Application.Initialized()) return false;
  GtkWidget* d = gtk_dialog_new_with_buttons(
      Caption.c_str(), MainWindow(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL), GTK_STOCK_OK,
      GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
  // Together with gtk_entry_set_activates_default below, this lets Enter in the entry act as OK.
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(d));
  GtkWidget* label = gtk_label_new(Prompt.c_str());
  gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), Value.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 6);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 6);
  gtk_container_set_border_width(GTK_CONTAINER(d), 8);
  gtk_widget_show_all(d);
  const bool ok = gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_OK;
  // The entry's text is read before the destroy, while the entry still exists.
  if (ok) Value = gtk_entry_get_text(GTK_ENTRY(entry));
  gtk_widget_destroy(d);
  return ok;
}

std::string MessageDisplayText(const std::string& Framed) {
  return LineBreaksToLF(Framed);
}

void InstallMessageDialog() {
  SetShowMessageHandler([](const std::string& Text) {
    if (!Application.Initialized()) return;
    GtkWidget* d = gtk_dialog_new_with_buttons(Application.Title().c_str(), MainWindow(),
                                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL),
                                               GTK_STOCK_OK, GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    std::string shown = MessageDisplayText(Text);
    // A label takes UTF-8 only; message texts are ASCII, anything else shows as '?'.
    const gchar* bad = nullptr;
    // Each pass replaces the first invalid byte, where bad points, with '?' and validates again
    // until the whole string passes.
    while (!g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), &bad))
      shown[static_cast<size_t>(bad - shown.data())] = '?';
    GtkWidget* label = gtk_label_new(shown.c_str());
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(d))), label, TRUE, TRUE, 0);
    gtk_widget_show_all(d);
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
  });
}

std::string ClipboardAsText() {
  if (!Application.Initialized()) return {};
  gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  // A null result, when the clipboard holds no text, becomes an empty string.
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

void SetClipboardAsText(const std::string& Text) {
  if (!Application.Initialized()) return;
  // The explicit length makes GTK take exactly Text's bytes.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), Text.data(),
                         static_cast<gint>(Text.size()));
}

}  // namespace vistrel
