// The PCA matrices of gloh::Gloh: the OpenCV-storage XML reader and the
// projection of a clipped histogram on the leading eigenvectors.
#include "ZFeatures/detectors/Gloh.h"

#include <Eigen/Dense>

#include <QDomDocument>
#include <QFile>
#include <QStringList>

namespace gloh {

struct PcaMatrices
{
    Eigen::MatrixXf mean;
    Eigen::MatrixXf eigenvalues;
    Eigen::MatrixXf eigenvectors;
};

namespace {

int readCount(const QDomElement &element)
{
    bool ok = false;
    const int value = element.text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

// One "opencv-matrix" element: "rows", "cols" and then "data" with rows x cols
// numbers separated by spaces or tabs (line breaks are removed, not taken as
// separators). 0 on success; on failure `matrix` is unchanged.
int ReadMatrixElement(const QDomElement &element, Eigen::MatrixXf &matrix)
{
    int rows = 0, cols = 0;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("rows")) {
            rows = readCount(child);
        } else if (tag == QLatin1String("cols")) {
            cols = readCount(child);
        } else if (tag == QLatin1String("data")) {
            // Negative counts are as unusable as zero ones.
            if (rows <= 0 || cols <= 0)
                return 1;
            QString text = child.text();
            text.remove(QLatin1Char('\r'));
            text.remove(QLatin1Char('\n'));
            text.replace(QLatin1Char('\t'), QLatin1Char(' '));
            const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (qint64(pieces.size()) != qint64(rows) * qint64(cols))
                return 1;
            Eigen::MatrixXf values(rows, cols);
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < cols; ++j)
                    values(i, j) = pieces[i * cols + j].toFloat(); // C locale; not a number gives 0
            matrix = std::move(values);
        }
    }
    return 0;
}

} // namespace

// Construction and destruction live here, beside the matrices they own.
Gloh::Gloh(int requestedLength) : pool(new PoolMemoryManager(36)), space(pool.data())
{
    name = QStringLiteral("GLOH");
    const bool reduced =
        requestedLength == 32 || requestedLength == 64 || requestedLength == 72 || requestedLength == 128;
    descriptorLength = reduced ? requestedLength : FullLength;
    space.levelMode = 2;
    space.noRefinement = 0;
    if (descriptorLength != FullLength && LoadPCA() != 0)
        descriptorLength = FullLength;
}

Gloh::~Gloh() = default;

QString Gloh::PcaResource(int length)
{
    return QStringLiteral(":/ZFeatures/GLOH_PCA_%1to%2.xml").arg(FullLength).arg(length);
}

int Gloh::LoadPCA() { return ReadPCAFile(PcaResource(descriptorLength)); }

int Gloh::ReadPCAFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QDomDocument document;
    if (!document.setContent(&file))
        return 1;
    // The matrices are read into a copy and taken only when complete, so a
    // bad file never leaves a half-read or mismatched projection behind.
    PcaMatrices read;
    bool haveMean = false, haveVectors = false;
    const QDomElement root = document.documentElement();
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag == QLatin1String("mean")) {
            if (ReadMatrixElement(child, read.mean) != 0)
                return 1;
            haveMean = true;
        } else if (tag == QLatin1String("e_vectors")) {
            ReadMatrixElement(child, read.eigenvectors);
            if (read.eigenvectors.rows() != descriptorLength || read.eigenvectors.cols() != FullLength)
                return 1;
            haveVectors = true;
        } else if (tag == QLatin1String("e_values")) {
            if (ReadMatrixElement(child, read.eigenvalues) != 0)
                return 1;
        }
    }
    // The projection needs both a 1 x 144 mean and the eigenvectors.
    if (!haveMean || !haveVectors || read.mean.rows() != 1 || read.mean.cols() != FullLength)
        return 1;
    if (!pca)
        pca.reset(new PcaMatrices);
    *pca = std::move(read);
    return 0;
}

int Gloh::PcaRows(PcaMatrix which) const
{
    if (!pca)
        return 0;
    return int(which == PcaMean              ? pca->mean.rows()
                   : which == PcaEigenvalues ? pca->eigenvalues.rows()
                                             : pca->eigenvectors.rows());
}

int Gloh::PcaColumns(PcaMatrix which) const
{
    if (!pca)
        return 0;
    return int(which == PcaMean              ? pca->mean.cols()
                   : which == PcaEigenvalues ? pca->eigenvalues.cols()
                                             : pca->eigenvectors.cols());
}

float Gloh::PcaValue(PcaMatrix which, int row, int column) const
{
    if (row < 0 || column < 0 || row >= PcaRows(which) || column >= PcaColumns(which))
        return 0.0f;
    const Eigen::MatrixXf &m = which == PcaMean ? pca->mean
        : which == PcaEigenvalues               ? pca->eigenvalues
                                                : pca->eigenvectors;
    return m(row, column);
}

void Gloh::ProjectPCA(float *out) const
{
    const Eigen::Map<const Eigen::VectorXf> h(histogram, FullLength);
    const Eigen::VectorXf projected = pca->eigenvectors * (h - pca->mean.row(0).transpose());
    for (int i = 0; i < int(projected.size()); ++i)
        out[i] = projected[i];
}

} // namespace gloh
