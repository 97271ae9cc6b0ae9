#pragma once
// The settings store the views and dialogs read and write (geometry keys,
// viewer state): the application's settings object, unless a test set its
// own. With neither, reads answer null values and writes are dropped.
class ZSettingsManager;

ZSettingsManager *viewSettings();
// Replaces the application's settings object for the views (null: back to it).
void setViewSettings(ZSettingsManager *settings);
