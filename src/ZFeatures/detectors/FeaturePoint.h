#pragma once
// FeaturePoint: one keypoint as the detectors make it and the kd-tree matcher
// links and fills it. Records come from a PoolMemoryManager and are not
// cleared: a detector writes row, column, scale, orientation, descriptor,
// descriptorLength, next and response; every other field is set by its user
// before it is read.
#include <cstdint>

struct FeaturePoint
{
    double row;                 // vertical position in picture pixels (centre of line 0 is 0.0)
    double column;              // horizontal position, same convention
    double scale;               // scale in picture pixels
    double orientation;         // dominant gradient direction, radians in [-pi, pi); 0 without one
    uint8_t *descriptor;        // descriptorLength bytes; null without descriptor
    int32_t descriptorLength;   // the detector's DescriptorLength()
    FeaturePoint *next;         // next keypoint of the list, null at the end
    FeaturePoint *nodeNext;     // the matcher's chain of one tree node's keypoints
    double *neighbourDistances; // k distances, ascending (caller allocates, matcher fills)
    double *neighbourRatios;    // neighbourCount ratios to the k-th distance (caller)
    int32_t picture;            // picture index; two keypoints of one picture never match
    FeaturePoint **neighbours;  // k neighbours, nearest first (caller allocates, matcher fills)
    int32_t neighbourCount;     // leading neighbours kept by the caller's ratio test
    double response;            // detector response (refined extremum value; 0 for Harris)
};
