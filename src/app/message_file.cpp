#include "app/message_file.h"

int g_language_english = 0;
