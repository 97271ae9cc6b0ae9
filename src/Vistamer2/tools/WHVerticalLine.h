#pragma once
// The "Verticals" tool of the panorama editor: the user draws segments over
// features that ought to be vertical (or, in the planar projection,
// horizontal); Enter hands them all to the controller, which levels the
// panorama from them (one history step). Lines are kept until Enter or
// Cancel and dropped at every panorama update.
#include "Vistamer2/tools/EditorToolLayer.h"

#include <QMenu>
#include <QPointF>
#include <QVector>

class QGroupBox;
class QRadioButton;
class QTextEdit;
class QToolButton;

class WHVerticalLine : public EditorToolLayer
{
    Q_OBJECT
public:
    explicit WHVerticalLine(QWidget *view);
    ~WHVerticalLine() override;

    void SetPano(Pano *pano) override;
    void UpdateProjection(int projection);
    void SetProjection(int projection) { UpdateProjection(projection); }
    int Projection() const { return m_projection; }
    QByteArray SaveState() const;
    bool RestoreState(const QByteArray &state);

    bool eventFilter(QObject *watched, QEvent *e) override;
    void PostPaintEvent(WLPaintEvent *e) override;
    void KeyPressEvent(QKeyEvent *e) override;
    void MouseMoveEvent(QMouseEvent *e) override;
    void MousePressEvent(QMouseEvent *e) override;
    void MouseReleaseEvent(QMouseEvent *e) override;

    // Hit test result: 0 none, 1 an end, 2 a line's body; `index` the end
    // (for a body: the line's first end).
    int HitTest(const QPointF &p, int &index) const;
    const QVector<QPointF> &Points() const { return m_points; }
    const QVector<int> &Kinds() const { return m_kinds; }
    int NewKind() const { return m_newKind; }
    int CurrentPoint() const { return m_currentPoint; }
    QMenu *ContextMenu() { return &m_menu; }

    static constexpr quint32 kVersion = 0x56312E31;

    QAction *m_actEnter = nullptr;
    QAction *m_actCancel = nullptr;
    QAction *m_actRemove = nullptr;
    QToolButton *m_tbCancel = nullptr;
    QToolButton *m_tbEnter = nullptr;
    QGroupBox *m_gbOptions = nullptr;
    QTextEdit *m_teHelp = nullptr;
    QRadioButton *m_rbVertical = nullptr;
    QRadioButton *m_rbHorizontal = nullptr;

public slots:
    void SetToolLayout(int mode);
    void OnEnterTriggered();
    void OnCancelTriggered();
    void OnRBVerticalLineToggled(bool b);
    void OnRBHorizontalToggled(bool b);
    void OnRemoveCurrentLine();
    bool isDirty();
    void dirtyValidation(int type);

private:
    QPointF eventPoint(const QMouseEvent *e) const;
    void hover(const QPointF &p);
    void clearLines();

    QVector<QPointF> m_points;
    QVector<int> m_kinds;
    int m_newKind = 0;
    int m_dragMode = 0;
    int m_currentPoint = -1;
    QString m_help;
    QPointF m_grab1, m_grab2;
    int m_projection = 0;
    QMenu m_menu;
};
