#pragma once
// Project sources: what the panorama factory builds a definition from, and
// the sniff that tells the two forms of a ".pano" file apart.
#include <QString>
#include <QStringList>

class QIODevice;

class FactoryFrom
{
public:
    enum Kind { AppFile = 0, PrePos = 1, ConfigFile = 2 };
    virtual int GetType() const = 0;
    virtual ~FactoryFrom();
};

// A ".pano" project file with the picture paths to use in place of the
// stored ones (relocated or located by the user).
class FactoryFromAppFile : public FactoryFrom
{
public:
    // Automation bits of import requests: render, save and close.
    static constexpr int ImportAutomation = 44;

    FactoryFromAppFile(const QString &projectPath, const QStringList &picturePaths, bool picturesChanged,
                       int automationFlags);
    ~FactoryFromAppFile() override;
    int GetType() const override { return AppFile; }

    QString projectPath;
    QStringList picturePaths; // one per picture, in project order
    bool picturesChanged;     // the paths differ from the stored ones
    int automationFlags;      // replace what the file says
};

// The form of the project behind `device`: 1 tag text (first line begins
// with "<Version>"), 2 XML (second line exactly "<pano>"), 0 neither. The
// device is left open for reading at its start. Throws ZException when it
// cannot be opened or names no regular file. Only the first
// kProjectSniffBytes are looked at.
constexpr qint64 kProjectSniffBytes = 4096;
int sniffProjectFormat(QIODevice &device);

// One pair of linked stacks of a template project, by their first pictures.
struct TemplateGroup
{
    int mode = 0;
    QList<int> pictures;
};

// The project's pictures: `stored` the stored paths made absolute against
// the project's folder, `located` the stored path when the file exists, else
// the file of the same name in the project's folder when that exists, else
// the stored path. Returns 1 when every picture is where it is stored, 2
// when every picture was found and some only beside the project, 0 when one
// was found nowhere. Both forms are read. A project that cannot be opened
// leaves both lists empty, returns 0 and puts the reason in `error` when given.
int ReadProjectImages(const QString &projectPath, QStringList &stored, QStringList &located, QString *error = nullptr);
// The matched pairs of stack leaders of a project, by their first pictures;
// empty for a project that cannot be opened (the reason in `error` when given).
QList<TemplateGroup> ReadProjectStacks(const QString &projectPath, QString *error = nullptr);
