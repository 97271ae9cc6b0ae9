#pragma once
// The editor's default tool: no drawing, only the "Information" panel with
// the panorama's stitching-quality report (the full one in a vertical panel,
// the short one in a horizontal panel), whose links it emits as commands.
#include "Vistamer2/views/WLayer.h"

#include <QColor>
#include <QPointer>
#include <QString>

class Pano;
class QGroupBox;
class QScrollArea;
class WLabel;

class WHAdvisor : public WLayer
{
    Q_OBJECT
public:
    explicit WHAdvisor(WImage5 *view);
    ~WHAdvisor() override;

    void SetPano(Pano *pano);
    QWidget *GetToolWidget() override;
    WLabel *Label() const { return m_label; }
    int ToolLayout() const { return m_layout; }

    // The report as shown: "#XXXXXX" in the label's text colour, and with a
    // device pixel ratio of 2 the "@2x.png" icons.
    static QString ForScreen(QString text, const QColor &textColour, int pixelRatio);

public slots:
    void SetToolLayout(int layout);
    void OnPanoUpdated();
    void OnLabelActionClicked(QString code);

signals:
    void ControlPointCommand(QString cmd);

private:
    void buildLayout();
    // The report of the current layout, as shown on a screen of that ratio.
    void showReport(int pixelRatio);

    Pano *m_pano = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QPointer<QWidget> m_panel; // the editor's dock may take it over
    QGroupBox *m_box = nullptr;
    WLabel *m_label = nullptr;
    qint32 m_layout = 1;
};
