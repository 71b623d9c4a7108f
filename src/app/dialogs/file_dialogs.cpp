/*
 * The open, save and NC file choosers share one pattern: fill a FileDialogRequest from the file
 * kind, the language and the loaded plug-ins, run the dialog, and write results only when it
 * returns 1. A cancelled dialog therefore leaves the caller's path and folder and the remembered
 * filters as they were. The position of a filter in its list carries meaning, because the chosen
 * index is remembered and, for works and reference models, also tells the file format. Lists and
 * index arithmetic must change together.
 */
#include "app/dialogs/file_dialogs.h"

#include "app/dialogs/dialog_fields.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "app/work_commands.h"
#include "plugins/plugins.h"
#include "workmodel/grid_edits.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"

// Indexed by open kind and counted from 1, as the dialog counts filters. Kinds 2 and 5 start at 3,
// the entry that shows DMF and STL files together.
int32_t g_open_filter_index[6] = {1, 1, 3, 1, 1, 3};
int32_t g_save_filter_index[3] = {1, 1, 1};
// Counted from 0, unlike the two arrays above; choose_nc_file converts in both directions.
int32_t g_nc_filter_index = 0;

namespace {

struct Filters {
  std::vector<FileFilter> en, ja;
};

// The same number means different files for opening and saving: 1 is a controller file when opened
// but a work when saved. A negative kind is the NC list whatever save says. A kind without a list
// gets the empty kNone, so the returned reference is always valid.
const Filters& builtin(int32_t kind, bool save) {
  static const Filters kTtl = {{{"TTL(*.TTL)", "*.TTL"}}, {{"工具設定ﾌｧｲﾙ(*.TTL)", "*.TTL"}}};
  static const Filters kCtl = {{{"CTL(*.CTL)", "*.CTL"}}, {{"ｺﾝﾄﾛ-ﾗ定義ﾌｧｲﾙ(*.CTL)", "*.CTL"}}};
  static const Filters kModel = {
      {{"DMF(*.DMF)", "*.DMF"}, {"STL Format(*.STL)", "*.STL"}, {"MODEL(*.DMF;*.STL)", "*.DMF;*.STL"}},
      {{"DMFﾌｧｲﾙ(*.DMF)", "*.DMF"}, {"STLﾌｫｰﾏｯﾄ(*.STL)", "*.STL"}, {"形状ﾌｧｲﾙ(*.DMF;*.STL)", "*.DMF;*.STL"}}};
  // The work's own types list the compressed works too: its load reads
  // them, and its save writes them (a reference model is read as a DMF).
  static const Filters kWork = {{{"DMF(*.DMF;*.DMFZ)", "*.DMF;*.DMFZ"},
                                  {"STL Format(*.STL)", "*.STL"},
                                  {"MODEL(*.DMF;*.DMFZ;*.STL)", "*.DMF;*.DMFZ;*.STL"}},
                                 {{"DMFﾌｧｲﾙ(*.DMF;*.DMFZ)", "*.DMF;*.DMFZ"},
                                  {"STLﾌｫｰﾏｯﾄ(*.STL)", "*.STL"},
                                  {"形状ﾌｧｲﾙ(*.DMF;*.DMFZ;*.STL)", "*.DMF;*.DMFZ;*.STL"}}};
  static const Filters kMtl = {{{"MTL(*.MTL)", "*.MTL"}}, {{"機械定義ﾌｧｲﾙ(*.MTL)", "*.MTL"}}};
  // The order is fixed by work_save_kind_of_filter, which turns a position in this list into the
  // save kind. An entry added or moved here changes the format that gets written unless that
  // mapping follows.
  static const Filters kSaveWork = {{{"DMF(*.DMF)", "*.DMF"},
                                     {"STL Format/Text(*.STL)", "*.STL"},
                                     {"STL Format/Binary/Intel(*.STL)", "*.STL"},
                                     {"STL Format/Binary/Motorola(*.STL)", "*.STL"},
                                     {"VRML2.0/Facet(*.WRL)", "*.WRL"},
                                     {"VRML2.0/Points(*.WRL)", "*.WRL"},
                                     {"DMFZ/Compressed(*.DMFZ)", "*.DMFZ"}},
                                    {{"被切削材定義ﾌｧｲﾙ(*.DMF)", "*.DMF"},
                                     {"STLﾌｫｰﾏｯﾄ/ﾃｷｽﾄ(*.STL)", "*.STL"},
                                     {"STLﾌｫｰﾏｯﾄ/ﾊﾞｲﾅﾘ/ｲﾝﾃﾙ系(*.STL)", "*.STL"},
                                     {"STLﾌｫｰﾏｯﾄ/ﾊﾞｲﾅﾘ/ﾓﾄﾛｰﾗ系(*.STL)", "*.STL"},
                                     {"VRML2.0/多面体出力(*.WRL)", "*.WRL"},
                                     {"VRML2.0/格子点出力(*.WRL)", "*.WRL"},
                                     {"被切削材定義ﾌｧｲﾙ/圧縮(*.DMFZ)", "*.DMFZ"}}};
  static const Filters kSaveNc = {{{"NC-data File(*.NC)", "*.NC"}}, {{"出力NCﾃﾞ-ﾀﾌｧｲﾙ(*.NC)", "*.NC"}}};
  static const Filters kSaveImage = {{{"Image File(*.PNG)", "*.PNG"}}, {{"画像ﾌｧｲﾙ(*.PNG)", "*.PNG"}}};
  static const Filters kNc = {{{"NC-File(*.NC)", "*.NC"}, {"All(*.*)", "*.*"}},
                              {{"NCファイル(*.NC)", "*.NC"}, {"すべてのﾌｧｲﾙ(*.*)", "*.*"}}};
  static const Filters kNone;
  if (kind < 0) return kNc;
  if (save) return kind == 1 ? kSaveWork : kind == 2 ? kSaveNc : kind == 3 ? kSaveImage : kNone;
  switch (kind) {
    case 0: return kTtl;
    case 1: return kCtl;
    case 2: return kWork;
    case 5: return kModel;
    case 4: return kMtl;
    default: return kNone;
  }
}

// A template, so that the reader, load and save plug-in tables can all be passed; it needs only
// their modules, kind_names and suffixes. Slots without a module add no entry.
template <typename Plugins>
void append_plugins(std::vector<FileFilter>& out, const Plugins& p) {
  for (int s = 0; s < PLUGIN_SLOTS; ++s)
    if (p.modules[s]) out.push_back({p.kind_names[s], make_extension_pattern(p.suffixes[s])});
}

const char* open_title(int32_t kind) {
  switch (kind) {
    case 0: return lang_text("TTL", "工具設定ファイル");
    case 1: return lang_text("CTL", "コントローラ定義ファイル");
    case 2: return lang_text("DMF", "被切削材定義ファイル");
    case 4: return lang_text("MTL", "機械定義ファイル");
    default: return lang_text("Basis Model", "基準形状ファイル");
  }
}

const char* save_title(int32_t kind) {
  switch (kind) {
    case 1: return lang_text("Save Work", "形状データを保存");
    case 2: return lang_text("Save NC-data", "NCデータを保存");
    default: return lang_text("Save Image", "画像保存");
  }
}

// The OK button says what the chosen model will be used for.
std::string open_ok_label(int32_t kind) {
  if (kind != 2 && kind != 5) return {};
  // The order decides when several modes are on: rotary wins over turning over, and both win over
  // the reference and merge labels. A plain work load gets an empty label.
  if (g_rotary.enabled) return lang_text("&GO", "これを振る");
  if (g_turn_over_on_load) return lang_text("&Reverse", "これを反転");
  if (kind == 5 && !g_loading_merge_model) return lang_text("&OK", "これを基準に");
  if (g_loading_merge_model) return lang_text("&Merge", "これをマージ");
  return {};
}

}  // namespace

// Puts a star before each suffix: ".STL" becomes "*.STL", and ".AAA;.BBB" becomes "*.AAA;*.BBB".
std::string make_extension_pattern(const std::string& suffixes) {
  if (suffixes.find(';') == std::string::npos) return "*" + suffixes;
  std::string out;
  for (char c : suffixes) {
    if (c == '.') out.push_back('*');
    out.push_back(c);
  }
  return out;
}

std::vector<FileFilter> file_dialog_filters(int32_t kind, bool save) {
  const Filters& f = builtin(kind, save);
  // A copy is taken because the built-in tables are static and shared; appending to them directly
  // would add the plug-ins again on every call. Plug-ins go last, so the built-in positions stay
  // the same whatever is loaded.
  std::vector<FileFilter> out = g_language_english == 1 ? f.en : f.ja;
  if (kind < 0) append_plugins(out, g_reader_plugins);
  else if (save && kind == 1) append_plugins(out, g_save_plugins);
  else if (!save && (kind == 2 || kind == 5)) append_plugins(out, g_load_plugins);
  return out;
}

int32_t choose_open_file(WindowHandle window, int32_t kind, std::string& folder, std::string& path) {
  // Must come before g_open_filter_index is read, since that array has only six entries; 3 is not
  // an open kind.
  if (kind < 0 || kind > 5 || kind == 3) return 0;
  FileDialogRequest r;
  r.owner = window;
  r.title = open_title(kind);
  r.filters = file_dialog_filters(kind, false);
  r.filter_index = g_open_filter_index[kind];
  r.initial_dir = folder;
  // Only a reference model proposes the current path as the file name, and only when g_file_given
  // is set. For other kinds the incoming path is not used.
  if (kind == 5 && g_file_given) r.file_name = path;
  r.ok_label = open_ok_label(kind);
  r.flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (get_open_file_name(r) != 1) return 0;
  path = r.file_name;
  folder = copy_directory_part(path);
  // Only kinds 2 and 5 remember the chosen filter, as their index also tells the loader's side
  // which format was picked. The other kinds open with their start filter each time.
  if (kind == 2) g_work_file_kind = g_open_filter_index[2] = r.filter_index;
  if (kind == 5) g_reference_file_kind = g_open_filter_index[5] = r.filter_index;
  return 1;
}

namespace {

// The ending of a filter's first pattern ("*.PNG;*.BMP" gives ".PNG"); none for "*.*".
std::string filter_ending(const std::vector<FileFilter>& filters, int32_t index) {
  // The index counts from 1, so 0 or a value past the end yields no ending instead of reading
  // outside the list.
  if (index < 1 || index > static_cast<int32_t>(filters.size())) return {};
  const std::string& p = filters[static_cast<size_t>(index - 1)].patterns;
  const std::string first = p.substr(0, p.find(';'));
  // The wildcard search starts at position 1 to pass over the pattern's own leading star. "*.*"
  // still has a star at position 2 and so gives no ending.
  if (first.size() < 3 || first.compare(0, 2, "*.") != 0 || first.find_first_of("*?", 1) != std::string::npos) return {};
  return first.substr(1);
}

bool has_ending(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot inside a folder name does not count: "a.b/part" has no ending. Neither does a dot
  // directly after the separator, as in "dir/.part".
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

}  // namespace

int32_t work_save_kind_of_filter(int32_t index) {
  // The compressed DMF follows the six built-in types and is a DMF save
  // (the name's ending compresses it); the savers' types come after it.
  if (index == WORK_SAVE_FILTER_DMFZ) return 1;
  // Types after the compressed entry move down by one because that entry has no save kind of its
  // own: with it at 7, index 8 gives kind 7, while index 3 stays 3.
  return index > WORK_SAVE_FILTER_DMFZ ? index - 1 : index;
}

int32_t choose_save_file(WindowHandle window, int32_t kind, std::string& folder, std::string& path) {
  if (kind < 1 || kind > 3) return 0;
  FileDialogRequest r;
  r.owner = window;
  r.save = true;
  r.title = save_title(kind);
  r.filters = file_dialog_filters(kind, true);
  r.filter_index = g_save_filter_index[kind - 1];
  r.initial_dir = folder;
  r.file_name = path;
  r.flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  if (get_save_file_name(r) != 1) return 0;
  // With the image filter chosen, a typed "part" ends up as "part.PNG", while "part.x" is kept as
  // typed.
  path = r.file_name;
  // A name typed without an ending gets the one of the chosen filter.
  if (!has_ending(path)) path += filter_ending(r.filters, r.filter_index);
  folder = copy_directory_part(path);
  g_save_filter_index[kind - 1] = r.filter_index;
  // The save kind is set only for works; NC and image saves leave it alone.
  if (kind == 1) g_work_save_kind = work_save_kind_of_filter(r.filter_index);
  return 1;
}

int32_t choose_nc_file(WindowHandle window, std::string& folder, const std::string& pattern, std::string& path) {
  FileDialogRequest r;
  r.owner = window;
  r.title = lang_text("NC DATA FILE", "NCデータファイル");
  // The user's pattern leads the list, so index 1 here is the remembered 0.
  const std::string user = lang_text("user specified files", "ユーザー指定");
  // An empty pattern is shown as "()" but filters with "*.*", so every file is listed.
  r.filters.push_back({user + "(" + pattern + ")", pattern.empty() ? "*.*" : pattern});
  for (FileFilter& f : file_dialog_filters(-1, false)) r.filters.push_back(std::move(f));
  r.filter_index = g_nc_filter_index + 1;
  r.initial_dir = folder;
  r.flags = OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (get_open_file_name(r) != 1) return 0;
  path = r.file_name;
  folder = copy_directory_part(path);
  // Back to counting from 0: the user's pattern, index 1 in the dialog, is stored as 0 and offered
  // again as 1 next time.
  g_nc_filter_index = r.filter_index - 1;
  return 1;
}

void reset_file_dialogs() {
  // These values repeat the initializers at the top and must be kept equal to them.
  const int32_t open[6] = {1, 1, 3, 1, 1, 3};
  for (int i = 0; i < 6; ++i) g_open_filter_index[i] = open[i];
  for (int32_t& s : g_save_filter_index) s = 1;
  g_nc_filter_index = 0;
}
