#pragma once
// Marker base of the algorithms that work on a panorama definition.
struct PanoDefAlgorithms
{
};
