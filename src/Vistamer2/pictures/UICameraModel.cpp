/*
 * Offers a brand box and a model box over a sorted copy of the camera table and matches EXIF texts
 * to its rows. Build fills the table and the brand box; a change of brand refills the model box,
 * and a change of model emits Selected with the row. SelectCamera takes the same path from code,
 * through FindCamera and SelectRow, so it emits the same signals as a user's choice. Row numbers
 * are indexes into m_cameras.
 */
#include "Vistamer2/pictures/UICameraModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>

void Ui::UICameraSensorClass::setupUi(QFrame *frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("UICameraSensorClass"));
    frame->resize(334, 66);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setWindowTitle(QString());
    gridLayout = new QGridLayout(frame);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(9, 9, 9, 9);
    auto tr = [](const char *text) { return QCoreApplication::translate("UICameraSensorClass", text); };
    auto label = [&](const char *name, const char *text, int row, int column) {
        auto *l = new QLabel(tr(text), frame);
        l->setObjectName(QLatin1String(name));
        gridLayout->addWidget(l, row, column);
        return l;
    };
    auto box = [&](const char *name, int row) {
        auto *b = new QComboBox(frame);
        b->setObjectName(QLatin1String(name));
        b->setEditable(false);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        gridLayout->addWidget(b, row, 2);
        return b;
    };
    m_lbBrand = label("m_lbBrand", "Maker (EXIF):", 0, 0);
    m_lbBrand2 = label("m_lbBrand2", "Brand:", 0, 1);
    m_cbBrand = box("m_cbBrand", 0);
    m_cbBrand->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_lbModel = label("m_lbModel", "Model (EXIF):", 1, 0);
    m_lbModel2 = label("m_lbModel2", "Model:", 1, 1);
    m_cbModel = box("m_cbModel", 1);
}

UICameraModel::UICameraModel(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    Build(CameraProperties::instance().Rows());
}

UICameraModel::UICameraModel(const QList<CameraProperties::CameraProperty> &rows, QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    Build(rows);
}

UICameraModel::~UICameraModel() = default;

void UICameraModel::Build(const QList<CameraProperties::CameraProperty> &rows)
{
    setupUi(this);
    // Both connections come before the boxes are filled, so the first brand added already fills
    // the model box.
    connect(m_cbBrand, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { OnBrandActivated(m_cbBrand->itemText(index)); });
    connect(m_cbModel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { OnModelActivated(m_cbModel->itemText(index)); });
    m_cameras = rows;
    // Brand immediately followed by model, compared by UTF-16 code units.
    std::sort(m_cameras.begin(), m_cameras.end(),
              [](const CameraProperties::CameraProperty &a, const CameraProperties::CameraProperty &b) {
                  return QString(a.brand + a.model) < QString(b.brand + b.model);
              });
    // Inserted after the sort, so that it stays at index 0 whatever the brands are called.
    // FindCamera can then use 0 for "no match" and its result is a valid index even with an empty
    // table.
    CameraProperties::CameraProperty none;
    none.brand = none.model = QCoreApplication::translate("UICameraModel", "Not found");
    none.sensorScale = 1.0f;
    m_cameras.insert(0, none);
    // Each brand is added once. The comparison is case sensitive, so two spellings of a brand
    // become two entries.
    for (const auto &c : m_cameras)
        if (m_cbBrand->findText(c.brand, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            m_cbBrand->addItem(c.brand);
}

// The table's texts are looked for inside the EXIF texts, not the other way round. With maker
// "ACME CORP" and model "Acme X100S", the rows Acme/X100 (4 + 4 = 8) and Acme/X100S (4 + 5 = 9)
// both match, and the longer one wins. On equal length the earlier row stays.
int UICameraModel::FindCamera(const QString &maker, const QString &model) const
{
    int best = 0;
    for (int i = 0; i < m_cameras.size(); ++i) {
        const auto &c = m_cameras[i];
        if (!maker.contains(c.brand, Qt::CaseInsensitive) || !model.contains(c.model, Qt::CaseInsensitive))
            continue;
        if (best == 0)
            best = i;
        const auto &b = m_cameras[best];
        if (c.brand.size() + c.model.size() > b.brand.size() + b.model.size())
            best = i;
    }
    return best;
}

void UICameraModel::SelectRow(int row)
{
    if (row < 0 || row >= m_cameras.size())
        return;
    // The brand goes first, because its change signal refills the model box that is searched next.
    // If the brand is already current there is no signal, and the box still holds the right
    // models.
    const auto &c = m_cameras[row];
    const int b = m_cbBrand->findText(c.brand, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (b >= 0)
        m_cbBrand->setCurrentIndex(b);
    const int m = m_cbModel->findText(c.model, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (m >= 0)
        m_cbModel->setCurrentIndex(m);
}

void UICameraModel::SelectCamera(const QString &maker, const QString &model)
{
    SelectRow(FindCamera(maker, model));
}

void UICameraModel::mousePressEvent(QMouseEvent *e) { QFrame::mousePressEvent(e); }

void UICameraModel::keyPressEvent(QKeyEvent *e) { QFrame::keyPressEvent(e); }

void UICameraModel::OnBrandActivated(const QString &text)
{
    // Adding the first model to the emptied box makes it current, so choosing a brand also emits
    // Selected for that brand's first model.
    m_cbModel->clear();
    for (const auto &c : m_cameras)
        if (c.brand == text)
            m_cbModel->addItem(c.model);
}

// Clearing the model box arrives here with an empty text, which normally matches no row and emits
// nothing. Rows with the same brand and model resolve to the first of them.
void UICameraModel::OnModelActivated(const QString &text)
{
    const QString brand = m_cbBrand->currentText();
    for (int i = 0; i < m_cameras.size(); ++i) {
        if (m_cameras[i].brand == brand && m_cameras[i].model == text) {
            emit Selected(i);
            emit Selected(QStringLiteral("%1-%2").arg(brand, text));
            return;
        }
    }
}
