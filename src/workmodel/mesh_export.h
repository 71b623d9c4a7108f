// The work written as a closed mesh: STL (text, binary LE, binary BE) or
// VRML 2.0 (IndexedFaceSet with walls and bottom, or ElevationGrid).
// Coplanar runs of lattice quads along a lattice direction are merged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum : int {
  EXPORT_STL_TEXT = 2,
  EXPORT_STL_BINARY_LE = 3,
  EXPORT_STL_BINARY_BE = 4,
  EXPORT_VRML_FACES = 5,
  EXPORT_VRML_ELEVATION = 6,
};

// The kind of the last mesh export.
extern int32_t g_last_export_kind;

// Builds the file's bytes in memory (title: the binary STL header text).
int build_work_mesh(int kind, const char* title, std::string& out);
int build_work_elevation_grid(std::string& out);

// Writes the current work to path through a temporary and a rename, as the
// bytes are made (memory of a few rows, whatever the work's size): 1
// written; 0 when there is no work, the kind is unknown or the write failed
// (the old file, if any, is then untouched).
int export_work_mesh(const char* path, int kind);
int export_work_elevation_grid(const char* path);

// Appends the two triangles of a quad (P0 P1 P2 and P3 P2 P1) to out and
// counts the written facets.
void write_stl_quad(int kind, std::string& out, const float quad[12], uint32_t& count);
