// The desktop clipboard's picture as another program would paste it.
#pragma once

#include <QImage>

// The image the system clipboard holds now (null when it holds none).
QImage qt_clipboard_image();
