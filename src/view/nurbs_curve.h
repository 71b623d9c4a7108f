// Drawing of the NURBS curve the interpreter read (nc/nurbs.h).
#pragma once

struct Pen;
// Draws the curve with pen on the window drawing context (g_paint), each
// point rotated and mirrored, with the tool length and the tool's Z shift as
// the tool path shows them; with construction points on, each span's first
// point gets a small square.
void draw_nurbs_curve(const Pen& pen);
