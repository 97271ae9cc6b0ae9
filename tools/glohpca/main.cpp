// glohpca: builds the four PCA matrix files of the GLOH descriptor,
// src/ZFeatures/pca/GLOH_PCA_144to{32,64,72,128}.xml.
//
//   build/bin/glohpca <shared data folder> <output folder>
//   e.g. build/bin/glohpca /work/shared/data src/ZFeatures/pca
//
// How the matrices are made:
// - Corpus: the 18 photographs listed in kCorpus below, from the shared data
//   folder (arches, cemetery, mosaic and libpano13/simpleStitch; graf and
//   leuven are left out because the tests match them). Their licences are in
//   the SOURCE.txt file of each set.
// - Each picture is read as 8-bit grey and run through our own GLOH detector
//   built for 144-value descriptors (gloh::Gloh(144), level mode 2); every
//   described point hands its clipped histogram (unit-normalised, clipped at
//   0.2, before any projection) to the tool.
// - Per picture at most kPerPicture histograms are kept, chosen by reservoir
//   sampling with a linear congruential generator seeded with kSeed + the
//   picture's index, so the corpus is fixed.
// - The mean and the covariance (divided by the count) are summed in double
//   precision; the eigenvectors come from Eigen's self-adjoint solver, sorted
//   by falling eigenvalue, each scaled to unit length with its largest
//   component made positive.
// - One analysis gives all four files: the same mean, and the first L rows
//   of the eigenvectors and eigenvalues for L = 32, 64, 72 and 128.
// - Format: the OpenCV storage XML that gloh::Gloh::ReadPCAFile reads, CR LF
//   line ends, four numbers a line written with "%.8e".
#include "ZFeatures/detectors/Gloh.h"
#include "ZImage/bitmap/ZImage.h"
#include "ZTools/ZException.h"
#include "ZTools/ZSave.h"

#include <Eigen/Dense>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const char *const kCorpus[] = {
    "arches/JDW_0302.jpg",
    "arches/JDW_0303.jpg",
    "arches/JDW_0304.jpg",
    "cemetery/dscn4905.jpg",
    "cemetery/dscn4906.jpg",
    "cemetery/dscn4907.jpg",
    "cemetery/dscn4908.jpg",
    "cemetery/dscn4909.jpg",
    "mosaic/cd1.1.jpg",
    "mosaic/cd1.2.jpg",
    "mosaic/cd2.1.jpg",
    "mosaic/cd2.2.jpg",
    "mosaic/cd3.1.jpg",
    "mosaic/cd3.2.jpg",
    "mosaic/cd4.1.jpg",
    "mosaic/cd4.2.jpg",
    "libpano13/simpleStitch/051221_6054_750.jpg",
    "libpano13/simpleStitch/051221_6055_750.jpg",
};
constexpr int kPerPicture = 2000;
constexpr uint32_t kSeed = 20261227u;
constexpr int kFull = gloh::Gloh::FullLength;

struct Lcg
{
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }
};

// "%.8e" in the C locale, never "-0".
QByteArray number(double v)
{
    if (v == 0.0)
        v = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.8e", v);
    return QByteArray(text);
}

QByteArray matrixElement(const char *tag, int rows, int cols, const std::vector<double> &values)
{
    QByteArray out;
    out += "<" + QByteArray(tag) + " type_id=\"opencv-matrix\">\r\n";
    out += "  <rows>" + QByteArray::number(rows) + "</rows>\r\n";
    out += "  <cols>" + QByteArray::number(cols) + "</cols>\r\n";
    out += "  <dt>f</dt>\r\n";
    out += "  <data>\r\n";
    const size_t n = values.size();
    for (size_t i = 0; i < n; ++i) {
        out += (i % 4 == 0) ? "    " : " ";
        // Single precision is what the reader keeps.
        out += number(double(float(values[i])));
        if (i + 1 == n)
            out += "</data></" + QByteArray(tag) + ">\r\n";
        else if (i % 4 == 3)
            out += "\r\n";
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (argc != 3) {
        std::fprintf(stderr, "usage: glohpca <shared data folder> <output folder>\n");
        return 2;
    }
    const QString dataDir = QString::fromLocal8Bit(argv[1]), outDir = QString::fromLocal8Bit(argv[2]);

    std::vector<std::vector<float>> corpus;
    int index = 0;
    for (const char *relative : kCorpus) {
        const QString path = dataDir + QLatin1Char('/') + QLatin1String(relative);
        if (!QFileInfo::exists(path)) {
            std::fprintf(stderr, "glohpca: missing %s\n", qPrintable(path));
            return 1;
        }
        ZImage picture;
        try {
            picture.ID_Read(path, false);
        } catch (const ZException &e) {
            std::fprintf(stderr, "glohpca: cannot read %s: %s\n", qPrintable(path), qPrintable(e.message()));
            return 1;
        }
        gloh::Gloh detector(kFull);
        std::vector<std::vector<float>> kept;
        Lcg random{kSeed + uint32_t(index)};
        long long seen = 0;
        detector.SetHistogramObserver([&](const float *h) {
            std::vector<float> v(h, h + kFull);
            if (kept.size() < size_t(kPerPicture)) {
                kept.push_back(std::move(v));
            } else {
                const uint64_t slot = uint64_t(random.next()) % uint64_t(seen + 1);
                if (slot < uint64_t(kPerPicture))
                    kept[size_t(slot)] = std::move(v);
            }
            ++seen;
        });
        detector.Detect(picture, 5000);
        std::printf("%-45s %6lld described, %5zu kept\n", relative, seen, kept.size());
        for (auto &v : kept)
            corpus.push_back(std::move(v));
        ++index;
    }
    if (corpus.size() < size_t(kFull)) {
        std::fprintf(stderr, "glohpca: too few descriptors (%zu)\n", corpus.size());
        return 1;
    }

    const double count = double(corpus.size());
    Eigen::VectorXd mean = Eigen::VectorXd::Zero(kFull);
    for (const auto &v : corpus)
        for (int k = 0; k < kFull; ++k)
            mean[k] += double(v[size_t(k)]);
    mean /= count;
    Eigen::MatrixXd covariance = Eigen::MatrixXd::Zero(kFull, kFull);
    Eigen::VectorXd d(kFull);
    for (const auto &v : corpus) {
        for (int k = 0; k < kFull; ++k)
            d[k] = double(v[size_t(k)]) - mean[k];
        covariance.selfadjointView<Eigen::Lower>().rankUpdate(d);
    }
    covariance = covariance.selfadjointView<Eigen::Lower>();
    covariance /= count;

    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
    if (solver.info() != Eigen::Success) {
        std::fprintf(stderr, "glohpca: the eigen decomposition failed\n");
        return 1;
    }
    // Ascending from the solver; rows of falling eigenvalue here.
    std::vector<double> values(kFull);
    Eigen::MatrixXd rows(kFull, kFull);
    for (int i = 0; i < kFull; ++i) {
        const int source = kFull - 1 - i;
        values[size_t(i)] = solver.eigenvalues()[source];
        Eigen::VectorXd e = solver.eigenvectors().col(source);
        e.normalize();
        Eigen::Index largest = 0;
        e.cwiseAbs().maxCoeff(&largest);
        if (e[largest] < 0.0)
            e = -e;
        rows.row(i) = e.transpose();
    }
    double meanSquares = mean.squaredNorm();
    std::printf(
        "%zu descriptors; mean %.4f .. %.4f (sum of squares %.4f); eigenvalues %.6f, %.6f (32nd), %.6f (128th)\n",
        corpus.size(), mean.minCoeff(), mean.maxCoeff(), meanSquares, values[0], values[31], values[127]);

    std::vector<double> meanValues(mean.data(), mean.data() + kFull);
    QDir().mkpath(outDir);
    for (int L : {32, 64, 72, 128}) {
        std::vector<double> vectors;
        vectors.reserve(size_t(L) * kFull);
        for (int i = 0; i < L; ++i)
            for (int k = 0; k < kFull; ++k)
                vectors.push_back(rows(i, k));
        const std::vector<double> leading(values.begin(), values.begin() + L);
        QByteArray text = "<?xml version=\"1.0\"?>\r\n<opencv_storage>\r\n";
        text += matrixElement("mean", 1, kFull, meanValues);
        text += matrixElement("e_vectors", L, kFull, vectors);
        text += matrixElement("e_values", L, 1, leading);
        text += "</opencv_storage>\r\n";
        const QString path = outDir + QStringLiteral("/GLOH_PCA_144to%1.xml").arg(L);
        if (!ZSave::writeFile(path, text)) {
            std::fprintf(stderr, "glohpca: cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("wrote %s (%d bytes)\n", qPrintable(path), int(text.size()));
    }
    return 0;
}
