/*
 * Keeps one colour, m_color, in step across pickers, swatches, spin boxes and the HTML field. A
 * picker's change travels the signal ring to SetValue; an edit in a box or the text field is
 * turned into a full colour by its slot. Both end in offer, which drops repeats and anything
 * arriving during an update, and then in update, which refreshes the editors and sends the colour
 * round the ring. The ring stops at the first member that already holds the colour or at the
 * m_updating flag. Closing compares the two swatches to decide whether a change is reported.
 */
#include "Zui/ZuiFrameColor.h"

#include "Zui/ZuiFrameColorAlpha.h"
#include "Zui/ZuiFrameColorLuminance.h"
#include "Zui/ZuiFrameColorRGB.h"
#include "Zui/ZuiFrameColorShow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QVBoxLayout>

ZuiFrameColor::ZuiFrameColor(QColor colour, QWidget *parent, Qt::WindowFlags flags) : QFrame(parent, flags)
{
    setObjectName(QStringLiteral("colorButton"));
    m_field = new ZuiFrameColorRGB(this);
    const QMargins margins = m_field->contentsMargins();
    // Adds 2 pixels above and below the field; its size hint counts margins, so it grows 4 pixels
    // taller.
    m_field->setContentsMargins(margins.left(), margins.top() + 2, margins.right(), margins.bottom() + 2);
    // Orientation 0 makes the bar vertical.
    m_luminance = new ZuiFrameColorLuminance(0, this);
    m_luminance->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_alpha = new ZuiFrameColorAlpha(0, this);
    m_alpha->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_show = new ZuiFrameColorShow(this);
    const auto spin = [this](const char *name, int maximum) {
        auto *box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(0, maximum);
        return box;
    };
    // Hue is an angle and stops at 359; the ranges keep the box values valid for QColor::fromHsv
    // and the RGB constructor.
    m_hue = spin("spinBoxHue", 359);
    m_sat = spin("spinBoxSat", 255);
    m_val = spin("spinBoxVal", 255);
    m_red = spin("spinBoxRed", 255);
    m_green = spin("spinBoxGreen", 255);
    m_blue = spin("spinBoxBlue", 255);
    m_alphaBox = spin("spinBoxAlpha", 255);
    m_html = new QLineEdit(this);
    m_html->setObjectName(QStringLiteral("lineEditHtml"));
    // The backslash makes # a literal character, and H demands a hex digit, so the line edit holds
    // back editingFinished until all six digits are there.
    m_html->setInputMask(QStringLiteral("\\#HHHHHH"));

    const auto label = [this](const char *text, QWidget *buddy) {
        // Qt's own colour dialog translations serve these words.
        auto *l = new QLabel(QCoreApplication::translate("QColorDialog", text), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setBuddy(buddy);
        return l;
    };
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(9, 9, 9, 9);
    auto *pickers = new QHBoxLayout();
    pickers->setSpacing(6);
    pickers->addWidget(m_field);
    pickers->addWidget(m_luminance);
    pickers->addWidget(m_alpha);
    top->addLayout(pickers);
    auto *grid = new QGridLayout();
    grid->addWidget(m_show, 0, 0, 4, 1);
    grid->addWidget(label("Hu&e:", m_hue), 0, 1);
    grid->addWidget(m_hue, 0, 2);
    grid->addWidget(label("&Red:", m_red), 0, 3);
    grid->addWidget(m_red, 0, 4);
    grid->addWidget(label("&Sat:", m_sat), 1, 1);
    grid->addWidget(m_sat, 1, 2);
    grid->addWidget(label("&Green:", m_green), 1, 3);
    grid->addWidget(m_green, 1, 4);
    grid->addWidget(label("&Val:", m_val), 2, 1);
    grid->addWidget(m_val, 2, 2);
    grid->addWidget(label("Bl&ue:", m_blue), 2, 3);
    grid->addWidget(m_blue, 2, 4);
    grid->addWidget(label("&Alpha:", m_alphaBox), 3, 1);
    grid->addWidget(m_alphaBox, 3, 2);
    grid->addWidget(label("&HTML:", m_html), 3, 3);
    grid->addWidget(m_html, 3, 4);
    top->addLayout(grid);

    // The ring: field, value bar, opacity bar, current swatch, editor, field.
    connect(m_field, &ZuiFrameColorRGB::ValueChanged, m_luminance, &ZuiFrameColorBar::SetValue);
    connect(m_luminance, &ZuiFrameColorBar::ValueChanged, m_alpha, &ZuiFrameColorBar::SetValue);
    connect(m_alpha, &ZuiFrameColorBar::ValueChanged, m_show, &ZuiFrameColorShow::SetValueA);
    connect(m_show, &ZuiFrameColorShow::ValueAChanged, this, &ZuiFrameColor::SetValue);
    connect(this, &ZuiFrameColor::ValueChanged, m_field, &ZuiFrameColorRGB::SetValue);
    for (QSpinBox *box : {m_hue, m_sat, m_val})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &ZuiFrameColor::OnHSVChanged);
    for (QSpinBox *box : {m_red, m_green, m_blue})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &ZuiFrameColor::OnSBRgbChanged);
    connect(m_alphaBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &ZuiFrameColor::OnAlphaChanged);
    connect(m_html, &QLineEdit::editingFinished, this, &ZuiFrameColor::OnHtmlChanged);
    connect(m_html, &QLineEdit::textChanged, this, &ZuiFrameColor::OnHtmlTextChanged);

    // Comes after the connections so that the start colour reaches the pickers. A default QColor
    // equals the initial m_color, so nothing is sent for it.
    if (colour != m_color)
        update(colour);
    m_show->SetValueB(colour);
}

ZuiFrameColor::~ZuiFrameColor() = default;

// Sets m_updating before touching the boxes: each setValue may fire a slot, which would otherwise
// build a colour from half-updated boxes. Greys can report hue -1, which the hue box shows as 0.
void ZuiFrameColor::update(const QColor &c)
{
    m_color = c;
    m_updating = true;
    m_hue->setValue(std::max(0, c.hsvHue()));
    m_val->setValue(c.value());
    m_sat->setValue(c.hsvSaturation());
    m_red->setValue(c.red());
    m_green->setValue(c.green());
    m_blue->setValue(c.blue());
    m_alphaBox->setValue(c.alpha());
    m_html->setText(c.name());
    // Emitted while m_updating is still set, so the ring's return to SetValue is ignored. A
    // listener that calls SetValue from this signal is ignored too.
    emit ValueChanged(c);
    m_updating = false;
}

void ZuiFrameColor::offer(const QColor &c)
{
    // QColor equality also compares the colour model, so an HSV and an RGB colour that look alike
    // count as different.
    if (m_updating || c == m_color)
        return;
    update(c);
}

void ZuiFrameColor::SetValue(QColor c) { offer(c); }

void ZuiFrameColor::SetDefaultValue(QColor c)
{
    if (!m_updating)
        m_show->SetValueB(c);
}

void ZuiFrameColor::OnHSVChanged()
{
    if (!m_updating)
        offer(QColor::fromHsv(m_hue->value(), m_sat->value(), m_val->value(), m_alphaBox->value()));
}

void ZuiFrameColor::OnSBRgbChanged()
{
    if (!m_updating)
        offer(QColor(m_red->value(), m_green->value(), m_blue->value(), m_alphaBox->value()));
}

void ZuiFrameColor::OnAlphaChanged()
{
    if (m_updating)
        return;
    // Starts from m_color, not from the boxes, to keep its colour model and hue.
    QColor c = m_color;
    c.setAlpha(m_alphaBox->value());
    offer(c);
}

// The text carries no opacity, so the alpha box supplies it. Text that does not parse leaves the
// colour alone.
void ZuiFrameColor::offerNamed(const QString &text)
{
    if (m_updating)
        return;
    QColor c;
    c.setNamedColor(text);
    if (!c.isValid())
        return;
    c.setAlpha(m_alphaBox->value());
    offer(c);
}

void ZuiFrameColor::OnHtmlChanged() { offerNamed(m_html->text()); }

void ZuiFrameColor::OnHtmlTextChanged(const QString &text)
{
    // Takes effect while typing, at three or six digits after the #. "#1af" is read as "#11aaff",
    // and update then writes the long form back into the field.
    if (text.size() == 4 || text.size() == 7)
        offerNamed(text);
}

void ZuiFrameColor::mousePressEvent(QMouseEvent *event)
{
    // QWidget's own handler would close a popup on a press outside it; here closing waits for the
    // release.
    if (!rect().contains(event->pos())) {
        event->accept(); // a popup stays open
        return;
    }
    QFrame::mousePressEvent(event);
}

void ZuiFrameColor::mouseReleaseEvent(QMouseEvent *event)
{
    if (!rect().contains(event->pos())) {
        close();
        event->accept();
    }
    QFrame::mouseReleaseEvent(event);
}

void ZuiFrameColor::keyPressEvent(QKeyEvent *event)
{
    // Going back to the reference first makes both swatches equal, so a close that follows reports
    // no accepted colour. QWidget's handler then closes the widget if it is a popup.
    if (event->key() == Qt::Key_Escape)
        m_show->SetValueA(m_show->valueB());
    QFrame::keyPressEvent(event);
}

void ZuiFrameColor::closeEvent(QCloseEvent *event)
{
    // Copies are taken because SetValueB changes the reference before the signal goes out. Going
    // from alpha 128 to 255 with the same RGB reports rgb false and alpha true. Once the swatches
    // match, a second close emits just closeFrame.
    const QColor a = m_show->valueA(), b = m_show->valueB();
    if (a != b) {
        const bool rgb = a.red() != b.red() || a.green() != b.green() || a.blue() != b.blue();
        const bool alpha = a.alpha() != b.alpha();
        m_show->SetValueB(a);
        emit ValueAccepted(a, rgb, alpha);
    }
    QFrame::closeEvent(event);
    emit closeFrame();
}
