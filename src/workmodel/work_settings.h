// The settings the work model reads ([DMFdata] and [Define] keys), gathered in
// one record so that the work model reads them in one place.
#pragma once

#include <string>

struct WorkModelSettings {
  // [DMFdata]
  int backup_enabled = 1;      // DATA_LEVEL "1"/"2"
  int nc_search_enabled = 1;   // DATA_LEVEL "1"/"3"
  int share_mode = 0;          // SHARE MODE "YES"
  std::string share_name = "VOXMILDMF";  // at most 35 characters
  int save_level = 1;          // SAVE_LEVEL 1-3
  int value_type_int = 0;      // VALUE TYPE "INT"
  int bottom_filter = 0;       // BOTTOM FILTER "ON"
  // [Define]
  double pitch_work = 1.0;
  int pitch_work_auto = 0;
  int auto_pitch_cells = 20000;
  double minimum_pitch_work = 0.001;
  double pitch_move = 1.0;
  int pitch_move_auto = 0;
  double pitch_move_factor = 1.0;
  int thin = 5;
  int thin_x_add = 1;
  int thin_y_add = 1;
  int discoloration = 0;
  float lower_level = 0.0f;    // colour-band limits
  float upper_level = 20.0f;
};

// Reads the values in force. Until the INI settings record carries them, the
// work model keeps its own copy here; tests set it directly.
WorkModelSettings& work_settings();
// Hook that copies values changed by the work model back (pitches, levels);
// null when no settings record is linked.
extern void (*g_work_settings_store_hook)(const WorkModelSettings& s);
