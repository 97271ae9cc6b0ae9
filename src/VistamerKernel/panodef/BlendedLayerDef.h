#pragma once
// The output layers of a panorama: each blended layer has a name, an output
// flag and one entry per picture it holds. Project files store the name as
// "name", the output flag as "ouput" and each entry's "index", "preview" and
// "output"; the layer marker and the entry's fourth flag are not stored.
#include <QString>
#include <QVector>
#include <cstdint>

struct BlendedLayerImage
{
    int32_t index = 0;   // picture index ("index")
    int32_t output = 1;  // the picture takes part in the layer's output ("output")
    int32_t preview = 1; // the picture is visible and takes part in the preview ("preview")
    int32_t fourth = 1;  // not stored

    BlendedLayerImage() = default;
    BlendedLayerImage(int32_t pictureIndex, int32_t outputFlag, int32_t previewFlag, int32_t fourthFlag)
        : index(pictureIndex), output(outputFlag), preview(previewFlag), fourth(fourthFlag)
    {
    }
    bool operator==(const BlendedLayerImage &o) const
    {
        return index == o.index && output == o.output && preview == o.preview && fourth == o.fourth;
    }
    bool operator!=(const BlendedLayerImage &o) const { return !(*this == o); }
};

class BlendedLayerDef
{
public:
    // Name: the translation of "Blended layer" (context "Layer Name"); no
    // entries; marker 0; output on.
    BlendedLayerDef();
    BlendedLayerDef(const BlendedLayerDef &other);
    BlendedLayerDef &operator=(const BlendedLayerDef &other);
    ~BlendedLayerDef();

    bool operator==(const BlendedLayerDef &o) const
    {
        return name == o.name && marker == o.marker && output == o.output && images == o.images;
    }
    bool operator!=(const BlendedLayerDef &o) const { return !(*this == o); }

    // Entries whose output flag is not 0.
    int OutputCount() const;

    QString name;                      // "name"
    QVector<BlendedLayerImage> images; // the layer's picture entries, in order
    int32_t marker = 0;                // layer marker, not stored
    int32_t output = 1;                // the layer is written as an output ("ouput")
};
