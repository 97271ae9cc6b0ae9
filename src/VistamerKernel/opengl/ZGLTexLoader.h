#pragma once
// Makes the texture of one size of a picture for the texture cache, from the
// picture cache's decoded picture at that size (8 bits): compressed at the
// power-of-two size when the texture manager compresses, RGBA when it forces
// RGBA, else as decoded. Runs with a context of the share group current.
class ImageDef;
struct ZGLTexCacheSize;

class ZGLTexLoader
{
public:
    // The size's texture: one with no GL name when the picture cannot be had
    // (ZGLTexCache::Get then reports the failure). The picture cache's
    // exceptions pass through.
    static void Load(ImageDef *picture, ZGLTexCacheSize *size);
};
