/*
 * Keeps one settings record per process, which callers change in place.
 */
#include "workmodel/work_settings.h"

namespace {
WorkModelSettings s_settings;
}

WorkModelSettings& work_settings() { return s_settings; }

void (*g_work_settings_store_hook)(const WorkModelSettings& s) = nullptr;
