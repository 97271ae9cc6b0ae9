#pragma once
// OptimOptions: the option set of the panorama optimiser, embedded in every
// panorama settings record. This is the part the panorama settings need: the
// automatic-steps switch, the provided camera positions and the two picture
// link lists, the presets and the settings keys of those members.
#include <QPair>
#include <QString>
#include <QVector>

class KernelSettingsReader;
class KernelSettingsWriter;

class OptimOptions
{
public:
    // Lists emptied, every option reset.
    OptimOptions();
    // Deep copies: the lists are copied, not shared between records.
    OptimOptions(const OptimOptions &other);
    OptimOptions &operator=(const OptimOptions &other);
    ~OptimOptions();

    // Every option back to its reset value; the lists stay as they are.
    void Reset();
    // Applies an optimiser preset; afterwards the steps are no longer chosen
    // automatically. The position and hard-link flags are cleared, the lists kept.
    void ApplyPreset(int preset, bool doubleCbpThreshold);

    // Keys are prefix + "/oo_" + the option name; each read falls back on the
    // member's current value.
    void LoadSettings(const KernelSettingsReader &reader, const QString &prefix);
    void SaveSettings(KernelSettingsWriter &writer, const QString &prefix) const;

    bool automaticSteps = true;         // the optimisation steps are chosen automatically
    bool cam_positionProvided = false;  // camera positions come with the pictures
    QVector<double> cam_positions;      // yaw, pitch, roll per picture, radians
    bool hardlink = false;              // the hard-link lists are used
    QVector<QVector<int>> hardlinkGroups;              // pictures tied together, by index
    QVector<QPair<int, QVector<int>>> matLGLink;       // local-group links: number and pictures

    // The names other parts of the program use for the same members.
    bool &hasPositions() { return cam_positionProvided; }
    QVector<double> &positions() { return cam_positions; }
    QVector<QVector<int>> &hardLinks() { return hardlinkGroups; }
};
