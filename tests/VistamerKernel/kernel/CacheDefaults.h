#pragma once
// The test's own kernel defaults and its own picture cache (registry of
// picture descriptions) for its duration; the previous ones come back after.
#include "KernelDefaults.h"

#include "ZImage/picturecache/ImageCache.h"

struct CacheDefaults : KernelDefaults
{
    void SetUp() override
    {
        KernelDefaults::SetUp();
        previous = ImageCache::HasInstance() ? ImageCache::instance() : nullptr;
        cache = new ImageCache;
        ImageCache::SetInstance(cache);
    }
    void TearDown() override
    {
        ImageCache::SetInstance(previous);
        delete cache;
        KernelDefaults::TearDown();
    }
    ImageCache *cache = nullptr;
    ImageCache *previous = nullptr;
};
