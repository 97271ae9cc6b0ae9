// The photo-sphere description merged into arbitrary source XMP packets (the
// packet of the first source picture that has one): the result must always be
// one well-formed packet with one top element, read back by a namespace-aware
// reader, with no document type left in it.
#include "FuzzSupport.h"
#include "VistamerKernel/panodef/PanoDef.h"
#include "VistamerKernel/render/RenderMetadata.h"

#include <QXmlStreamReader>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    VoxFuzz::startQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A large equirectangular output: it always gets a photo-sphere packet.
    static PanoDef *def = [] {
        auto *d = new PanoDef(0);
        d->SetProjection(0);
        d->projection = 0;
        d->x_nMin = d->y_nMin = 0.0;
        d->x_nMax = d->y_nMax = 1.0;
        d->nCols = 8000;
        d->nRows = 4000;
        return d;
    }();
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    ZImageMetadata holder;
    GFL_XMP_DATA source{reinterpret_cast<unsigned char *>(bytes.data()), uint32_t(bytes.size())};
    holder.SetXMP(&source);
    RenderMetadata(*def, QStringLiteral("fuzz")).AddPhotoSphereXmp(holder);
    const GFL_XMP_DATA *x = holder.XMP();
    if (!x)
        std::abort();
    const QByteArray packet(reinterpret_cast<const char *>(x->Data), int(x->Length));
    if (packet.contains("<!DOCTYPE"))
        std::abort();
    QXmlStreamReader reader(packet);
    reader.setNamespaceProcessing(true);
    int depth = 0, topElements = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType t = reader.readNext();
        if (t == QXmlStreamReader::StartElement)
            topElements += depth++ == 0 ? 1 : 0;
        else if (t == QXmlStreamReader::EndElement)
            --depth;
    }
    if (reader.hasError() || topElements != 1)
        std::abort();
    return 0;
}
