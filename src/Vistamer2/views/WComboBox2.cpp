/*
 * Draws a combo box whose popup is a panel of added widgets instead of the item list. A press on
 * the arrow marks it sunken and opens the container; a mouse release or the hiding of the
 * container releases it. InitStyleOption turns the arrow state, the hovered part and the
 * container's visibility into what is painted, so code that changes one of them must also ask for
 * a repaint.
 */
#include "Vistamer2/views/WComboBox2.h"

#include <QHoverEvent>
#include <QMouseEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

// Runs inside the combo's own initialiser list, so it may use only the QComboBox part of `combo`.
// As a child of the combo, the container is deleted with it.
WComboBoxContainer::WComboBoxContainer(WComboBox2 *combo) : QFrame(combo, Qt::Popup), m_combo(combo)
{
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    setFrameStyle(style()->styleHint(QStyle::SH_ComboBox_PopupFrameStyle, &opt, combo));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

WComboBoxContainer::~WComboBoxContainer() = default;

void WComboBoxContainer::mousePressEvent(QMouseEvent *e)
{
    QStyleOptionComboBox opt;
    opt.initFrom(m_combo);
    opt.rect = m_combo->rect();
    opt.palette = m_combo->palette();
    opt.editable = m_combo->isEditable();
    opt.subControls = QStyle::SC_All;
    opt.activeSubControls = QStyle::SC_ComboBoxArrow;
    const QStyle::SubControl sc = m_combo->style()->hitTestComplexControl(
        QStyle::CC_ComboBox, &opt, m_combo->mapFromGlobal(e->globalPos()), m_combo);
    // Qt closes a popup on a press outside it and can replay that press to the widget below; on
    // the arrow, that would open the popup again at once. The replay is turned off for the arrow
    // of an editable combo and for any part of one that is not editable.
    if ((m_combo->isEditable() && sc == QStyle::SC_ComboBoxArrow) || (!m_combo->isEditable() && sc != QStyle::SC_None))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(e);
}

void WComboBoxContainer::showEvent(QShowEvent *e)
{
    m_combo->update();
    QFrame::showEvent(e);
}

void WComboBoxContainer::hideEvent(QHideEvent *e)
{
    // The popup can take the mouse release, which would otherwise leave the arrow sunken.
    m_combo->ReleaseArrow();
    m_combo->update();
    QFrame::hideEvent(e);
}

WComboBox2::WComboBox2(QWidget *parent) : QComboBox(parent), m_container(new WComboBoxContainer(this)) {}

WComboBox2::~WComboBox2() = default;

void WComboBox2::AddWidget(QWidget *w) { m_container->layout()->addWidget(w); }

void WComboBox2::InitStyleOption(QStyleOptionComboBox *opt) const
{
    opt->initFrom(this);
    opt->editable = isEditable();
    opt->frame = hasFrame();
    if (hasFocus() && !isEditable())
        opt->state |= QStyle::State_Selected;
    opt->subControls = QStyle::SC_All;
    if (m_arrowState == QStyle::State_Sunken) {
        opt->activeSubControls = QStyle::SC_ComboBoxArrow;
        opt->state |= QStyle::State_Sunken;
    } else {
        opt->activeSubControls = m_hoverControl;
    }
    if (currentIndex() >= 0) {
        opt->currentText = currentText();
        opt->currentIcon = itemIcon(currentIndex());
    }
    opt->iconSize = iconSize();
    if (m_container->isVisible())
        opt->state |= QStyle::State_On;
}

QRect WComboBox2::arrowRect() const
{
    QStyleOptionComboBox opt;
    InitStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, nullptr);
}

void WComboBox2::ReleaseArrow()
{
    // Runs on both release and hide; whichever comes second finds nothing to do.
    if (m_arrowState != QStyle::State_None) {
        m_arrowState = QStyle::State_None;
        update(arrowRect());
    }
}

bool WComboBox2::event(QEvent *e)
{
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave || e->type() == QEvent::HoverMove) {
        const QRect oldRect = m_hoverRect;
        const QStyle::SubControl oldControl = m_hoverControl;
        QStyleOptionComboBox opt;
        InitStyleOption(&opt);
        const QPoint pos = static_cast<QHoverEvent *>(e)->pos();
        m_hoverControl = style()->hitTestComplexControl(QStyle::CC_ComboBox, &opt, pos, this);
        m_hoverRect = m_hoverControl == QStyle::SC_None
                          ? QRect()
                          : style()->subControlRect(QStyle::CC_ComboBox, &opt, m_hoverControl, this);
        // Both rectangles are repainted: the old part loses its highlight and the new one gains
        // it.
        if (oldControl != m_hoverControl && testAttribute(Qt::WA_Hover)) {
            update(oldRect);
            update(m_hoverRect);
        }
    }
    return QComboBox::event(e);
}

void WComboBox2::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    InitStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void WComboBox2::mousePressEvent(QMouseEvent *e)
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Presses off the arrow end here and are not passed to QComboBox.
    if (style()->hitTestComplexControl(QStyle::CC_ComboBox, &opt, e->pos(), this) != QStyle::SC_ComboBoxArrow)
        return;
    if (m_arrowState != QStyle::State_Sunken) {
        m_arrowState = QStyle::State_Sunken;
        update(arrowRect());
    }
    showPopup();
}

void WComboBox2::mouseReleaseEvent(QMouseEvent *) { ReleaseArrow(); }

void WComboBox2::showPopup()
{
    const QSize sh = m_container->sizeHint();
    const int w = std::max(sh.width(), width());
    // Centred under the combo and overlapping its last pixel row: a 100 px combo with 160 px
    // content gets a popup that starts 30 px to its left and ends 30 px beyond its right.
    const QPoint topLeft = mapToGlobal(QPoint(-((w - width()) / 2), height() - 1));
    m_container->setFocus(Qt::OtherFocusReason);
    m_container->setGeometry(QRect(topLeft, QSize(w, sh.height())));
    m_container->show();
}

// The container's hideEvent does the rest, releasing the arrow and repainting the combo.
void WComboBox2::hidePopup() { m_container->hide(); }
