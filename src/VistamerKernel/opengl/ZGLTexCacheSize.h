#pragma once
// One size of one picture in the texture cache: its texture (owned by the
// cache), the uses taken and not given back, and the cache's access stamp
// of its last hit. Used only under its item's mutex.
#include <cstdint>

class ZGLTexture;

struct ZGLTexCacheSize
{
    ZGLTexture *texture = nullptr; // null when not loaded
    int32_t useCount = 1;          // never below 0
    int32_t width = 0;             // the size asked for (the key, not the texture's own)
    int32_t height = 0;
    int32_t stamp = 0;
    int16_t bits = 8;
    bool loaded = false;
};
