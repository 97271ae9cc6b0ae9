/*
 * Shows text files as pages of a tool box. The Add methods for the three lists turn library names
 * into resource paths and pass them to AddPage, which reads a file and appends its page. Pages
 * therefore stand in the order of the calls, and repeating a call appends its pages again.
 */
#include "Zui/ZuiDialogAboutThirdParty.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QToolBox>

ZuiDialogAboutThirdParty::ZuiDialogAboutThirdParty(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZuiDialogAboutThirdParty"));
    resize(709, 495);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_toolBox = new QToolBox(this);
    m_toolBox->setObjectName(QStringLiteral("toolBox"));
    grid->addWidget(m_toolBox, 1, 0);
    setWindowTitle(tr("Third party"));
    m_toolBox->setCurrentIndex(-1);
}

ZuiDialogAboutThirdParty::~ZuiDialogAboutThirdParty() = default;

void ZuiDialogAboutThirdParty::AddPage(const QString &path)
{
    // Drops the folder and the last suffix: ":/thirdparty/libjpeg-turbo.txt" gives
    // "libjpeg-turbo".
    const QString title = QFileInfo(path).completeBaseName();
    QByteArray bytes;
    QFile file(path);
    // When the file can't be opened, bytes stays empty and the page is still added.
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // indexOf gives -1 when there is no zero byte, and the text is then kept whole.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    // Created without a parent; addItem puts it into the tool box, which then owns it.
    auto *label = new QLabel(QString::fromUtf8(bytes));
    label->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    m_toolBox->addItem(label, QIcon(), title);
}

// The libraries this build links, in the order of the lists: LibRaw stands
// where its ancestor dcraw would, Imath where IlmBase would, SuiteSparse where
// CXSparse would; the other libraries of such lists are not used here.
QStringList ZuiDialogAboutThirdParty::ImageLibraries()
{
    return {QStringLiteral("libraw"), QStringLiteral("libjpeg-turbo"), QStringLiteral("libpng"),
            QStringLiteral("zlib"), QStringLiteral("openexr"), QStringLiteral("imath")};
}

// "sift" comes first when asked for; the other three are always listed.
QStringList ZuiDialogAboutThirdParty::AlgorithmLibraries(bool withSift)
{
    QStringList names;
    if (withSift)
        names.append(QStringLiteral("sift"));
    names << QStringLiteral("eigen") << QStringLiteral("suitesparse") << QStringLiteral("ceres");
    return names;
}

QStringList ZuiDialogAboutThirdParty::OpenGLLibraries() { return {QStringLiteral("glew")}; }

void ZuiDialogAboutThirdParty::addNotices(const QStringList &names)
{
    // Each name must match a text file in the ":/thirdparty" resources, since a wrong one shows up
    // only as an empty page.
    for (const QString &name : names)
        AddPage(QStringLiteral(":/thirdparty/%1.txt").arg(name));
}

void ZuiDialogAboutThirdParty::AddImageLibraries() { addNotices(ImageLibraries()); }
void ZuiDialogAboutThirdParty::AddAlgorithmLibraries(bool withSift) { addNotices(AlgorithmLibraries(withSift)); }
void ZuiDialogAboutThirdParty::AddOpenGLLibraries() { addNotices(OpenGLLibraries()); }
