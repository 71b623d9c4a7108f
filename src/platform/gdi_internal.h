// Shared by the drawing layer's own files only.
#pragma once

#include "platform/gdi.h"

// Appends a record of the call with the DC's state when the DC records;
// null otherwise.
DrawRecord* gdi_add_record(DeviceContext& dc, DrawKind kind);
