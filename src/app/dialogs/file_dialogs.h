// The file dialogs of every file the program opens or writes: fixed filter
// lists in both languages plus the kinds of loaded plug-ins, the filter
// remembered per kind, the chosen folder handed back for next time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog_common.h"
#include "platform/handles.h"

// Open kinds: 0 tool table, 1 controller table, 2 work model, 4 machine
// table, 5 basic model. Save kinds: 1 work model, 2 marking-path NC, 3 image.
extern int32_t g_open_filter_index[6];  // 1, 1, 3, 1, 1, 3
extern int32_t g_save_filter_index[3];  // by save kind 1..3
extern int32_t g_nc_filter_index;       // 0: the user's own pattern

// 1 when a file was chosen (path and folder set), 0 when cancelled (both
// unchanged). For kinds 2 and 5 the chosen filter index (the model's file
// kind) is kept in g_open_filter_index[kind]; for a save in
// g_save_filter_index[kind - 1]; for kind 1 the work's save kind follows
// from it (work_save_kind_of_filter).
int32_t choose_open_file(WindowHandle window, int32_t kind, std::string& folder, std::string& path);
int32_t choose_save_file(WindowHandle window, int32_t kind, std::string& folder, std::string& path);
// The work save list's compressed-DMF entry, and the save kind of an entry
// of that list (1 DMF, 2-6 STL and VRML, 7-9 saver plug-ins).
constexpr int32_t WORK_SAVE_FILTER_DMFZ = 7;
int32_t work_save_kind_of_filter(int32_t index);
// `pattern` is the user's NC pattern, offered as the first filter.
int32_t choose_nc_file(WindowHandle window, std::string& folder, const std::string& pattern, std::string& path);

// The filter pattern of a plug-in's suffix list: ".ABC" -> "*.ABC",
// ".A;.B" -> "*.A;*.B".
std::string make_extension_pattern(const std::string& suffixes);
// The built-in filters of a dialog (by language) with the plug-in kinds
// after them. open kinds 0..5, save kinds 1..3 (save true), nc: kind -1.
std::vector<FileFilter> file_dialog_filters(int32_t kind, bool save);

void reset_file_dialogs();  // tests
