/* Interface of VOXMIL plug-in modules.
 *
 * A module is a shared object placed in the program's plug-in folder under
 * one of the fixed family names with the ending ".so" ("vxread.so",
 * "vxread1.so", "vxmod2.so", "vxnccom.so" ...): "plugins" in the folder of
 * the program's executable. The file, that folder and every folder above it
 * must belong to the user running the program or to root and must not be
 * writable by group or others (a sticky shared folder above it is allowed);
 * the file must be a plain file, not a link. Anything else is not loaded.
 * The module is loaded from the file that was checked, under a name in
 * /proc/self/fd/: its own libraries cannot be found through $ORIGIN.
 *
 * Every entry is a plain C function exported under the family prefix and
 * the entry name (VXREADSUFFIX), or the same with a leading underscore
 * (_VXREADSUFFIX); a module uses one form for all its entries. Entries
 * return nothing: every result comes back through an argument passed by
 * address. Missing optional entries are allowed.
 *
 * Families and their entries (required ones marked *):
 *   vxread[1-3]  SUFFIX* INIT KIND* PATHCOLOR TOTALBLOCK OPEN TOOL TOOLLEN ARBOR
 *                STARTPOINT PATH* CLOSE FREE
 *   vxsim[1-3]   INIT MENUITEM* PARAMETER PATHTYPE GETWORK* START GETTOOL GETTOOLLEN
 *                GETARBOR CUTWORK* END FREE
 *   vxload[1-3]  SUFFIX* INIT KIND* PARAMETER STARTPOINT GETWORKSIZE* LOADWORK* FREE
 *   vxmod[1-3]   INIT MENUITEM* PARAMETER GETBASICMODEL MODWORK* FREE
 *   vxsave[1-3]  SUFFIX* INIT KIND* PARAMETER GETBASICMODEL GETSAVELEVEL SAVEWORK* FREE
 *   vxnccom      INIT TOOL*|TOOLF* TOOLLEN TOOLLENF ARBOR ARBORF FREE
 *   vxeditor     EXECPROGRAM EXECOPTION FINDWINDOW* TOP DOWN DOWN2 JUMP JUMP2 EXIT
 *   vxsync       INIT GETNAME GET*|PUT* FREE
 *
 * Text buffers the program hands over are NUL-terminated byte strings
 * (UTF-8 or code page 932); sizes are given below and include the NUL.
 */
#ifndef VOXMIL_PLUGIN_H
#define VOXMIL_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VOXMIL_PLUGIN_EXPORT __attribute__((visibility("default")))

enum { VX_KIND_NAME_SIZE = 50, VX_SUFFIX_SIZE = 10, VX_MENU_TEXT_SIZE = 50, VX_PATH_COLOURS = 10,
       VX_PASS_THROUGH_SIZE = 800 };

/* Colours are 0x00BBGGRR. */
typedef uint32_t vx_colour;

/* Common to every family with it. */
typedef void (*vx_init_fn)(int* ok);                        /* ok = 0 refuses the module */
typedef void (*vx_free_fn)(void);
typedef void (*vx_suffix_fn)(char* suffixes);               /* [VX_SUFFIX_SIZE]: ".abc" or ".abc;.def" */
typedef void (*vx_kind_fn)(int* english, char* kind_name);  /* [VX_KIND_NAME_SIZE] */
typedef void (*vx_menu_item_fn)(int* english, char* text);  /* [VX_MENU_TEXT_SIZE]; slots 0 and 1 leave 10 bytes */
typedef void (*vx_parameter_fn)(int* go);                   /* go = 0 stops the command */

/* NC reader. */
typedef void (*vx_read_path_colour_fn)(int* count, vx_colour* colours /* [VX_PATH_COLOURS] */);
typedef void (*vx_read_total_block_fn)(const char* path, int* total);
typedef void (*vx_read_open_fn)(const char* path);
typedef void (*vx_read_start_point_fn)(double* point /* [3] */);
/* motion: 0 rapid, 1 line, 2 clockwise arc, 3 counter-clockwise arc,
 * 1000 + n tool change to tool n. status 0: the program has ended. */
typedef void (*vx_read_path_fn)(int* line, int* motion, double* unused /* [3] */, double* end /* [3] */,
                                double* centre /* [3] */, int* plane, double* feed,
                                char* pass_through /* [VX_PASS_THROUGH_SIZE] */, int* colour_index, int* status);
typedef void (*vx_read_close_fn)(void);

/* Model loader. */
typedef void (*vx_load_start_point_fn)(int* mode, double* point /* [3] */);
typedef void (*vx_load_get_work_size_fn)(const char* path, double* max_corner /* [3] */,
                                         double* min_corner /* [3] */, double* pitch);
typedef void (*vx_load_load_work_fn)(const char* path, double* pitch, int* nx, int* ny, float* heights,
                                     uint8_t* attributes, int* lines);

/* Work modifier and model saver. */
typedef void (*vx_get_basic_model_fn)(float* basic);
typedef void (*vx_mod_mod_work_fn)(double* max_corner, double* min_corner, double* pitch, int* nx, int* ny,
                                   float* heights, uint8_t* attributes, int* lines, int* result);
typedef void (*vx_save_get_save_level_fn)(int* level);
typedef void (*vx_save_save_work_fn)(const char* path, double* max_corner, double* min_corner, double* pitch,
                                     int* nx, int* ny, float* heights, uint8_t* attributes, int* lines);

/* Outside editor. */
typedef void (*vx_editor_exec_fn)(const char* value);
typedef void (*vx_editor_find_window_fn)(const char* path, int* found);
typedef void (*vx_editor_top_fn)(int kind, int one);
typedef void (*vx_editor_down_fn)(int* argument);
typedef void (*vx_editor_down2_fn)(uint32_t* lines_read);
typedef void (*vx_editor_jump_fn)(int* value);
typedef void (*vx_editor_exit_fn)(int kind);

/* Data exchange. */
typedef void (*vx_sync_get_name_fn)(const char* machine_name, int* result);
typedef void (*vx_sync_exchange_fn)(float* d_geometry, float* d_wear, float* h_geometry, float* h_wear,
                                    float* exchange /* [200 * 3] */, int* changed);

/* Tool, holder, arbor and simulator entries take the argument lists of the
 * program's tool-record and simulation documentation; they are called
 * through the same plain C convention. */

#ifdef __cplusplus
}
#endif

#endif /* VOXMIL_PLUGIN_H */
