#pragma once
// The settings store the views and dialogs read and write (geometry keys,
// viewer state). The program's entry point sets it right after making its
// settings object and clears it before deleting it; tests set their own.
// With none set, reads answer null values and writes are dropped.
class ZSettingsManager;

ZSettingsManager *viewSettings();
void setViewSettings(ZSettingsManager *settings);
