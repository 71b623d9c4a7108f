/*
 * Keeps the last copied picture and a running count in one process-wide record, and passes each
 * accepted picture on to the backend.
 */
#include "platform/clipboard.h"

#include "platform/backend.h"

namespace {

struct ClipboardRecord {
  Surface image;
  int32_t count = 0;
};

ClipboardRecord& record() {
  static ClipboardRecord r;
  return r;
}

}  // namespace

int clipboard_put_image(const Surface& image) {
  if (image.width <= 0 || image.height <= 0) return 0;
  ClipboardRecord& r = record();
  r.image = image;
  ++r.count;
  backend_set_clipboard_image(image);
  return 1;
}

const Surface& clipboard_last_image() { return record().image; }

int32_t clipboard_image_count() { return record().count; }

// Clears only this record; the backend's clipboard keeps its picture.
void reset_clipboard() { record() = ClipboardRecord{}; }
