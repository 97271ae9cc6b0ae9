/*
 * Shows a small form that returns two linked numbers, a stack size and a main picture within it.
 * The constructor builds the widgets, wires them, and then applies the caller's values. The index
 * slider and spin box mirror each other, and a new stack size caps both. Callers read the result
 * through the getters, which take it straight from the spin boxes.
 */
#include "Vistamer2/groups/UICreateStacksByN.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>

namespace {
QString formText(const char *text)
{
    return QCoreApplication::translate("UICreateStacksByNClass", text);
}
} // namespace

UICreateStacksByN::UICreateStacksByN(int largestN, int initialN, int initialMainIndex, QWidget *parent)
    : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UICreateStacksByNClass"));
    resize(379, 99);
    setWindowTitle(formText(QT_TRANSLATE_NOOP("UICreateStacksByNClass", "Create stacks by N")));
    auto *outer = new QGridLayout(this);
    outer->setObjectName(QStringLiteral("gridLayout_2"));
    auto *inner = new QGridLayout;
    inner->setObjectName(QStringLiteral("gridLayout"));
    auto *label = new QLabel(formText(QT_TRANSLATE_NOOP("UICreateStacksByNClass", "Number of pictures per stack")));
    label->setObjectName(QStringLiteral("label"));
    m_spinBoxN = new QSpinBox;
    m_spinBoxN->setObjectName(QStringLiteral("spinBoxN"));
    m_spinBoxN->setRange(2, 5);
    m_spinBoxN->setValue(3);
    auto *label2 = new QLabel(formText(QT_TRANSLATE_NOOP("UICreateStacksByNClass", "Index of main picture")));
    label2->setObjectName(QStringLiteral("label_2"));
    m_sliderIndex = new QSlider(Qt::Horizontal);
    m_sliderIndex->setObjectName(QStringLiteral("horizontalSliderIndex"));
    m_sliderIndex->setRange(0, 5);
    m_sliderIndex->setPageStep(1);
    m_sliderIndex->setTickPosition(QSlider::TicksAbove);
    m_sliderIndex->setTickInterval(1);
    m_spinBoxIndex = new QSpinBox;
    m_spinBoxIndex->setObjectName(QStringLiteral("spinBoxIndex"));
    m_spinBoxIndex->setRange(0, 5);
    inner->addWidget(label, 0, 0);
    inner->addItem(new QSpacerItem(13, 13), 0, 1);
    inner->addWidget(m_spinBoxN, 0, 2);
    inner->addWidget(label2, 1, 0);
    inner->addWidget(m_sliderIndex, 1, 1);
    inner->addWidget(m_spinBoxIndex, 1, 2);
    auto *ok = new QPushButton(formText(QT_TRANSLATE_NOOP("UICreateStacksByNClass", "OK")));
    ok->setObjectName(QStringLiteral("okButton"));
    auto *cancel = new QPushButton(formText(QT_TRANSLATE_NOOP("UICreateStacksByNClass", "Cancel")));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    outer->addLayout(inner, 0, 0, 1, 3);
    outer->addItem(new QSpacerItem(196, 13, QSizePolicy::Expanding), 1, 0);
    outer->addWidget(ok, 1, 1);
    outer->addWidget(cancel, 1, 2);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The two connections form a circle that ends by itself, because setValue emits valueChanged
    // only when the value really changes.
    connect(m_sliderIndex, &QSlider::valueChanged, m_spinBoxIndex, &QSpinBox::setValue);
    connect(m_spinBoxIndex, QOverload<int>::of(&QSpinBox::valueChanged), m_sliderIndex, &QSlider::setValue);
    // Binds on_spinBoxN_valueChanged through the object name "spinBoxN", so the name must match
    // and the widgets must already be children of the dialog.
    QMetaObject::connectSlotsByName(this);

    m_spinBoxN->setMaximum(largestN);
    m_spinBoxN->setValue(initialN);
    m_spinBoxIndex->setMinimum(1);
    // Set explicitly because an initialN of 3 equals the value already in the box: no signal
    // fires, and the index limit would stay at 5.
    m_spinBoxIndex->setMaximum(initialN);
    m_spinBoxIndex->setValue(initialMainIndex + 1);
    m_sliderIndex->setMinimum(1);
    m_sliderIndex->setMaximum(initialN);
    m_sliderIndex->setValue(initialMainIndex + 1);
}

UICreateStacksByN::~UICreateStacksByN() = default;

int UICreateStacksByN::GetN() const
{
    return m_spinBoxN->value();
}

int UICreateStacksByN::GetMainIndex() const
{
    return m_spinBoxIndex->value() - 1;
}

// Lowering the size pulls the index down too, since both controls clamp to their maximum: with 5
// chosen, going from 5 to 3 gives index 3, which GetMainIndex returns as 2.
void UICreateStacksByN::on_spinBoxN_valueChanged(int i)
{
    m_spinBoxIndex->setMaximum(i);
    m_sliderIndex->setMaximum(i);
}
