#pragma once
// PanoDefFactory: builds a panorama definition from a project source. The
// build runs in the caller's thread; OnAbort may be called from another one
// and ends the build at its next picture.
#include "ZTools/ZMessageProvider.h"

#include <QObject>
#include <QString>
#include <atomic>

class FactoryFromAppFile;
class FactoryFromPrePos;
class PanoDef;
struct LegacyProject;

class PanoDefFactory : public QObject, public ZMessageProvider
{
    Q_OBJECT
public:
    explicit PanoDefFactory(QObject *parent = nullptr);
    ~PanoDefFactory() override;

    // Builds from a ".pano" project in either form; true when `def` received
    // a new definition (owned by the caller). A refused project gives false,
    // no definition and the reason as the last error (and errorMessage):
    // among the reasons, a number outside its range (ProjectValueChecks,
    // checked before the pictures are read), a tag-text file cut short at a
    // section's end, and a whole tag-text file without a picture's camera
    // (named by that section). A whole tag-text file without one of its
    // settings sections reads that section as a new panorama has it.
    bool CreatePanoDef(FactoryFromAppFile *source, PanoDef *&def);
    // Builds from a grid of pictures: each camera placed on its grid cell,
    // project path "Generated".
    bool CreateGeneratedPanoDef(FactoryFromPrePos *source, PanoDef *&def);

signals:
    void ProgressNextStage(int min, int max, QString title);
    void ProgressStep();

public slots:
    // Abandons the definition being built.
    void OnAbort();

private:
    // The definition of a tag-text project, with the fix-ups of older file
    // models and application versions.
    bool CreateLegacyPanoDef(FactoryFromAppFile &source, const LegacyProject &project, PanoDef *&def);
    // Refuses (deletes) a built definition whose cameras hold a value no
    // render can use: a focal value that is not a positive number, a lens or
    // orientation value that is not finite. The reason names the picture.
    bool keepUsableCameras(PanoDef *&def);
    // Why a project that lists fewer than two pictures cannot be built: the
    // file is no project of either form, its XML does not parse (with line
    // and column), or it really holds too few pictures.
    static QString fewPicturesReason(const QString &path);
    // A project refused for a value outside its range (`fault` says which).
    static QString valueFaultText(const QString &path, const QString &fault);
    // A tag-text project that lost its end, named cut short where it ends.
    static QString cutShortText(const QString &path, const QByteArray &bytes);
    static QString parseErrorText(const QString &path, const QString &reason, int line, int column);

    std::atomic<bool> m_abort{false};
};
