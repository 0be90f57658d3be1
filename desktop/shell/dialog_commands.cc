/*
 * Implements the dialog:open and dialog:save commands with native file choosers. showDialog reads
 * and checks every argument before it creates a dialog. It then builds the dialog and hands a heap
 * DialogCall, holding the dialog, the multiple-selection flag and the reply, to the response
 * handler. onResponse turns the user's choice into a JSON value, replies, and releases the dialog
 * and the call.
 */
#include <filesystem>
#include <string>

#include "native_commands.h"

namespace stashwick::desktop {
namespace {

struct DialogCall {
  GtkFileChooserNative* dialog;
  bool multiple;
  CommandReply reply;
};

// {"name": "Images", "extensions": ["png", "jpg"]}, …
Status addFilters(GtkFileChooser* chooser, std::string_view command, const Json& args) {
  // A missing or null filters member adds no filters; any other value that is not a list is an
  // argument error.
  if (!args.contains("filters") || args["filters"].is_null()) return {};
  if (!args["filters"].is_array()) {
    return fail(invalidArgument(command, "\"filters\" must be a list"));
  }
  for (const Json& entry : args["filters"]) {
    if (!entry.is_object() || !entry.value("name", Json()).is_string() ||
        !entry.value("extensions", Json()).is_array()) {
      return fail(invalidArgument(command, "each filter needs a \"name\" and \"extensions\""));
    }
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry["name"].get<std::string>().c_str());
    for (const Json& extension : entry["extensions"]) {
      // Extensions that are not strings are skipped silently, so ["png", 3] adds only *.png.
      if (!extension.is_string()) continue;
      gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  return {};
}

// defaultPath is applied according to what exists there: an existing directory becomes the current
// folder; when saving, a file path is split into folder and proposed name; when opening, the path
// is selected as a file.
void applyDefaultPath(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return;
  // The error_code overloads make a missing path count as not a directory instead of throwing.
  std::error_code error;
  std::filesystem::path target(path);
  if (std::filesystem::is_directory(target, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else if (saving) {
    // Saving with /home/u/notes.txt whose folder exists opens /home/u and proposes notes.txt; if
    // the folder is missing, only the name is set.
    if (target.has_parent_path() && std::filesystem::is_directory(target.parent_path(), error)) {
      gtk_file_chooser_set_current_folder(chooser, target.parent_path().c_str());
    }
    gtk_file_chooser_set_current_name(chooser, target.filename().c_str());
  } else {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

void onResponse(GtkNativeDialog* native, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  // Cancelling or closing yields JSON null; accepting yields a string, or a list of strings when
  // several may be chosen.
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (call->multiple) {
      result = Json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* item = names; item != nullptr; item = item->next) {
        result.push_back(static_cast<char*>(item->data));
      }
      g_slist_free_full(names, g_free);
    } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
      result = name;
      g_free(name);
    }
  }
  // The reply runs before the call is deleted, because the reply is stored inside the call.
  call->reply(result);
  g_object_unref(call->dialog);
  delete call;
}

void showDialog(const CommandContext& context, const Json& args, CommandReply reply, bool saving) {
  const char* command = saving ? "dialog:save" : "dialog:open";
  auto title = optionalStringArg(command, args, "title");
  auto defaultPath = optionalStringArg(command, args, "defaultPath");
  auto directory = optionalBoolArg(command, args, "directory");
  auto multiple = optionalBoolArg(command, args, "multiple");
  // All four arguments are read before any is checked, and the first failure in this order is the
  // one reported.
  for (const Error* error :
       {title ? nullptr : &title.error(), defaultPath ? nullptr : &defaultPath.error(),
        directory ? nullptr : &directory.error(), multiple ? nullptr : &multiple.error()}) {
    if (error != nullptr) return reply(std::unexpected(*error));
  }

  // Save takes precedence over directory; folder selection applies only to opening.
  GtkFileChooserAction action = saving       ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : *directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                             : GTK_FILE_CHOOSER_ACTION_OPEN;
  // An empty or absent title falls back to the default heading.
  std::string heading = !title->empty() ? *title : saving ? "Save File" : "Open File";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      heading.c_str(), context.window, action, saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Filter errors show up only after the dialog exists, so the dialog is released before the
  // reply.
  if (Status filters = addFilters(chooser, command, args); !filters) {
    g_object_unref(dialog);
    return reply(std::unexpected(filters.error()));
  }
  // The multiple flag is ignored for save dialogs.
  bool many = !saving && *multiple;
  gtk_file_chooser_set_select_multiple(chooser, many);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  applyDefaultPath(chooser, *defaultPath, saving);

  auto* call = new DialogCall{dialog, many, std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), call);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void registerDialogCommands(CommandRegistry& registry) {
  registry.add("dialog:open", [](const CommandContext& context, const Json& args,
                                 CommandReply reply) { showDialog(context, args, reply, false); });
  registry.add("dialog:save", [](const CommandContext& context, const Json& args,
                                 CommandReply reply) { showDialog(context, args, reply, true); });
}

}  // namespace stashwick::desktop
