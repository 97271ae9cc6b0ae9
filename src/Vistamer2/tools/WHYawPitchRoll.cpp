/*
 * Builds a panel with three angle fields and two buttons, and turns the panorama by the typed
 * angles in one controller call. An event filter on the fields and the view turns Return and
 * Escape into animated button clicks, so keyboard and mouse end in the same two slots. The fields
 * keep their values after a transform, so pressing again turns the panorama by the same angles
 * once more.
 */
#include "Vistamer2/tools/WHYawPitchRoll.h"

#include "Vistamer2/views/ShellHelpers.h"
#include "Vistamer2/views/WPano5.h"
#include "VistamerKernel/controller/Pano.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// Makes a field that takes one full turn either way, with three decimals and arrow steps of a
// tenth. Values outside the range cannot be set.
QDoubleSpinBox *angleField(QWidget *parent, const char *name)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(-360, 360);
    box->setSingleStep(0.1);
    box->setDecimals(3);
    box->setValue(0);
    return box;
}

QLabel *iconLabel(QWidget *parent, const char *picture)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QPixmap(QLatin1String(picture)));
    return label;
}

// Deletes a widget's layout, leaving its child widgets in place.
void dropLayout(QWidget *w)
{
    // Before the first layout is made this deletes null, which does nothing.
    delete w->layout();
}
} // namespace

// Creates the controls, then lays them out, then connects the buttons. The controls start as
// children of the panel, and SetToolLayout moves them into the group box when needed.
WHYawPitchRoll::WHYawPitchRoll(QWidget *view)
    : EditorToolLayer(view, tr("Rotate"), QStringLiteral("UI:yaw_pitch_roll.png"))
{
    m_enableAction->setToolTip(tr("Modify yaw, pitch, roll"));
    m_enableAction->setStatusTip(tr("Modify yaw, pitch, roll"));
    m_help = buildWhatsThis(
        m_enableAction,
        tr("Transform panorama using Euler angles.<br/><b>Yaw</b> : moves panorama horizontally (as if you turned your "
           "head to the left or right)<br/><b>Pitch</b> : moves panorama vertically (as if you moved your head up and "
           "down)<br/><b>Roll</b> : rotates panorama (as if your head tilted left or right)<br/>"),
        QStringLiteral("UI:yaw_pitch_roll.png"), QString(), QString());
    if (m_view)
        m_view->installEventFilter(this);

    delete m_toolWidget.data();
    QWidget *panel = new QWidget;
    panel->setObjectName(QStringLiteral("WHYawPitchRoll"));
    m_toolWidget = panel;
    m_pbReset = new QPushButton(QStringLiteral("Reset"), panel);
    m_pbReset->setObjectName(QStringLiteral("m_pbReset"));
    // A click on the button leaves the keyboard focus where it was, for instance in the field
    // being edited.
    m_pbReset->setFocusPolicy(Qt::NoFocus);
    m_pbTransform = new QPushButton(QStringLiteral("Transform"), panel);
    m_pbTransform->setObjectName(QStringLiteral("m_pbTransform"));
    m_pbTransform->setFocusPolicy(Qt::NoFocus);
    m_gbTransformation = new QGroupBox(tr("Transformation"), panel);
    m_gbTransformation->setObjectName(QStringLiteral("m_gbTransformation"));
    m_lbYawIcon = iconLabel(panel, "UI:yaw.png");
    m_lbYaw = new QLabel(tr("&Yaw"), panel);
    m_sbYaw = angleField(panel, "m_sbYaw");
    // The buddy makes the letter after the ampersand in the label a shortcut that moves the focus
    // to the field.
    m_lbYaw->setBuddy(m_sbYaw);
    m_lbPitchIcon = iconLabel(panel, "UI:pitch.png");
    m_lbPitch = new QLabel(tr("&Pitch"), panel);
    m_sbPitch = angleField(panel, "m_sbPitch");
    m_lbPitch->setBuddy(m_sbPitch);
    m_lbRollIcon = iconLabel(panel, "UI:roll.png");
    m_lbRoll = new QLabel(tr("&Roll"), panel);
    m_sbRoll = angleField(panel, "m_sbRoll");
    m_lbRoll->setBuddy(m_sbRoll);
    m_teHelp = new QTextEdit(panel);
    m_teHelp->setObjectName(QStringLiteral("m_teHelp"));
    m_teHelp->setReadOnly(true);
    m_teHelp->setHtml(m_help);
    // Keys go to the widget with the focus, so the filter on the view alone would miss Return and
    // Escape typed in a field.
    for (QDoubleSpinBox *field : {m_sbYaw, m_sbPitch, m_sbRoll})
        field->installEventFilter(this);
    SetToolLayout(1);
    // The slots run on pressed, not clicked, so they act as soon as the button goes down.
    // animateClick also emits pressed at once, so a key does not wait for the 100 ms until the
    // release.
    connect(m_pbTransform, &QPushButton::pressed, this, &WHYawPitchRoll::OnEnterTriggered);
    connect(m_pbReset, &QPushButton::pressed, this, &WHYawPitchRoll::OnCancelTriggered);
}

WHYawPitchRoll::~WHYawPitchRoll() = default;

// Layout 0 gives a single row with the group box hidden, any other value gives a grid inside the
// box. It can be called again at any time, as the controls are reused.
void WHYawPitchRoll::SetToolLayout(int Layout)
{
    QWidget *panel = m_toolWidget.data();
    if (!panel)
        return;
    // Both old layouts must go before new ones are made, since a widget holds only one layout.
    dropLayout(panel);
    dropLayout(m_gbTransformation);
    auto *column = new QVBoxLayout(panel);
    m_teHelp->hide();
    if (Layout == 0) {
        m_gbTransformation->hide();
        auto *row = new QHBoxLayout;
        row->addWidget(m_lbYawIcon);
        row->addWidget(m_lbYaw);
        row->addWidget(m_sbYaw);
        row->addSpacing(6);
        row->addWidget(m_lbPitchIcon);
        row->addWidget(m_lbPitch);
        row->addWidget(m_sbPitch);
        row->addSpacing(6);
        row->addWidget(m_lbRollIcon);
        row->addWidget(m_lbRoll);
        row->addWidget(m_sbRoll);
        row->addWidget(m_pbTransform);
        row->addWidget(m_pbReset);
        row->addStretch();
        column->addLayout(row);
        column->addStretch();
        showControls();
        return;
    }
    m_gbTransformation->show();
    auto *grid = new QGridLayout(m_gbTransformation);
    const QList<QList<QWidget *>> rows = {{m_lbYawIcon, m_lbYaw, m_sbYaw},
                                          {m_lbPitchIcon, m_lbPitch, m_sbPitch},
                                          {m_lbRollIcon, m_lbRoll, m_sbRoll}};
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            grid->addWidget(rows[r][c], r, c);
    // Column 3 holds nothing and takes the spare width, which keeps the icons, labels and fields
    // together on the left.
    grid->setColumnStretch(3, 1);
    column->addWidget(m_gbTransformation);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pbTransform);
    buttons->addWidget(m_pbReset);
    column->addLayout(buttons);
    column->addStretch();
    column->addWidget(m_teHelp);
    showControls();
}

void WHYawPitchRoll::showControls()
{
    // Moving between the panel and the group box hides a control until shown again.
    for (QWidget *w : std::initializer_list<QWidget *>{m_lbYawIcon, m_lbYaw, m_sbYaw, m_lbPitchIcon, m_lbPitch,
                                                       m_sbPitch, m_lbRollIcon, m_lbRoll, m_sbRoll, m_pbTransform,
                                                       m_pbReset})
        w->show();
}

// The key is not consumed, as QObject::eventFilter returns false; a field therefore still handles
// Return or Escape in its own way.
bool WHYawPitchRoll::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && IsEnabled() &&
        (watched == m_sbYaw || watched == m_sbPitch || watched == m_sbRoll || watched == m_view))
        KeyPressEvent(static_cast<QKeyEvent *>(e));
    return QObject::eventFilter(watched, e);
}

void WHYawPitchRoll::KeyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: m_pbTransform->animateClick(100); break;
    case Qt::Key_Escape: m_pbReset->animateClick(100); break;
    default: break;
    }
}

// Passes the angles in the order yaw, pitch, roll, narrowed to float. Without a panorama it does
// nothing.
void WHYawPitchRoll::OnEnterTriggered()
{
    if (!m_pano)
        return;
    m_pano->PanoramaRotate(static_cast<float>(m_sbYaw->value()), static_cast<float>(m_sbPitch->value()),
                           static_cast<float>(m_sbRoll->value()));
    // The cast gives null when the view is null or of another class, and the step is then skipped.
    if (auto *pano = qobject_cast<WPano5 *>(m_view))
        pano->disablePreviewBoxesDrawing();
}

// Clears only the fields; a rotation already applied stays.
void WHYawPitchRoll::OnCancelTriggered()
{
    for (QDoubleSpinBox *field : {m_sbYaw, m_sbPitch, m_sbRoll})
        field->setValue(0);
}
