#pragma once
// KernelParameters: the kernel's tunable switches (keypoint and kd-tree
// matching, pair validation, undo-history limits, worker threads, stacking
// and grouping on import, the detected-panorama counter, the GPU switches).
//
// One live record per process, reached through `kernelParameters` (created or
// adopted by kernelInit). Each member is named after the part of its settings
// key after the slash. A default-constructed record gives the values that the
// settings pages restore.
//
// Threads: workers take a consistent copy with KernelParametersSnapshot();
// the GUI thread changes the live record through PublishKernelParameters().
// Both, the settings load of the live record and the counter operations run
// under one process-wide mutex.
#include <QMutex>
#include <cfloat>
#include <cstdint>

class KernelSettingsReader;
class KernelSettingsWriter;
class ZSettingsManager;

struct KernelParameters
{
    // Every member at its default; nbThread from the processor topology.
    KernelParameters();

    // Copies the live record, then reads every loaded key with the current
    // value as its default. A thread count or stack depth below 1 becomes 1.
    void ReadSettings(const KernelSettingsReader &reader);
    void ReadSettings(ZSettingsManager *settings);
    // Writes the 32 saved keys (never the two kd-tree limits and three of the GPU switches).
    void WriteSettings(KernelSettingsWriter &writer) const;
    void WriteSettings(KernelSettingsWriter *writer) const { WriteSettings(*writer); }

    int32_t sift_maxNInterestPointsImage = 5000;
    double sift_crobust = static_cast<double>(0.9f); // 0.8999999761581421
    int32_t kdtree_nMatchesPerFeature = 5;           // matches kept per keypoint
    int32_t kdtree_nOverlap = 9;
    double kdtree_outlierDist = static_cast<double>(0.8f); // 0.800000011920929
    double kdtree_max_scale_diff = DBL_MAX;                // larger keypoint-scale differences are rejected (not saved)
    double kdtree_max_ori_diff = DBL_MAX;                  // same for orientations (not saved)
    int32_t validation_neightbours = 7;
    int32_t validation_algo = 7;
    int32_t validation_minpts = 35; // pair validation minimum points
    double ransac_mindist = 1.0;
    double ransac_epsilon = 10.0;
    int32_t ransac_maxIterations = 100;
    double ransac_maxScales = 32.0;
    int32_t limit_to_keep_initialMatches = 400; // most picture pairs for keeping initial matches
    int32_t preview_historyLevelLimit = 20;     // undo levels of an open panorama
    int32_t preview_historyMemoryLimit = 200;   // undo memory of an open panorama, MiB
    int32_t nbThread = 1;                       // worker threads (at least 1)
    int32_t stackCreationMode = 1;              // 0 one per picture, 2 fixed depth, else from EXIF
    int32_t stackForcedDepth = 3;               // pictures per stack in mode 2 (at least 1)
    int32_t sizeMin = 1;                        // smallest group an import creates
    int32_t sizeGoal = 20;
    int32_t minSeparatingDelay = 120; // seconds
    bool recursive = true;            // folders are searched recursively
    int32_t autoStart = 0;            // non-zero: imported groups start detection
    bool dontMixHV = false;
    int32_t bracketTimelaps = 20;
    bool groupByFocal = false;
    bool groupByCameraLens = false;
    int32_t nbPanoDetected = 0;    // detected-panorama counter (use the functions below)
    int32_t gpuEnabled = 0;        // 0 or 1: the GPU paths are used (not saved)
    bool gpuSupport = true;        // GPU support wanted at all (not saved)
    bool gpuCompatibility = false; // old graphics cards (not saved)
    int32_t gpuMaxTextureScaling = 1;
    bool gpuUseCompression = false;
    bool gpuForceRGBA = false;
    bool gpuFastRender = true;
};

// The live record (null before kernelInit and after kernelExit). Its fields
// are read through KernelParametersSnapshot(), never through the pointer: a
// direct read races with PublishKernelParameters() on another thread.
extern KernelParameters *kernelParameters;

// Guards the live record's publication and the detected-panorama counter;
// exists for the whole process, independent of kernelInit.
extern QMutex detectedPanoramasMutex;

// A consistent copy of the live record (defaults when there is none).
KernelParameters KernelParametersSnapshot();
// Replaces the live record's fields by `values`, except the detected-panorama
// counter, which only the counter operations change; thread count and stack
// depth below 1 become 1.
void PublishKernelParameters(const KernelParameters &values);

// Adds `count` to the live record's detected-panorama counter.
void addDetectedPanoramas(int32_t count);
// The live record's detected-panorama counter.
int32_t detectedPanoramas();
