#pragma once
// The ".pano" project in its older tag-text form (file model "1.31"): UTF-8
// lines ending in CR LF, one tagged value per line, sections without a
// common root element, so that the reader can wrap the text in one and
// parse it as XML.
#include <QByteArray>
#include <QString>
#include <QStringList>

class PanoDef;

// The tag-text form holds the projection types 0 to 8 with their
// parameters; another one is written as type 0 without parameters, so that
// the project opens again as spherical. The type of `def`'s projection when
// the form cannot hold it, else -1.
int tagTextDropsProjection(const PanoDef &def);

// The tag-text form holds most of its reals in single precision: the tags of
// `def`'s values that the writer narrows into that range (a finite value
// beyond it is written as the largest of its sign, a value nearer 0 than the
// smallest normal one as that smallest), each once, in the order they are
// written.
QStringList tagTextNarrowedValues(const PanoDef &def);

// The whole tag-text project of `def`. `projectFolder` is the folder of the
// project file, against which picture paths are made relative when the
// definition asks for it.
QByteArray writeProjectTagText(const QString &projectFolder, const PanoDef &def);
