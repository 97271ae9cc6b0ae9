#pragma once
// Camera chooser: two linked boxes (brand, models of that brand) over a sorted
// copy of the camera table with a "Not found" row at index 0, and the best
// match of a picture's EXIF maker and model among those rows.
#include "ZImage/picture/CameraProperties.h"

#include <QFrame>
#include <QList>

class QComboBox;
class QGridLayout;
class QLabel;

namespace Ui {
class UICameraSensorClass
{
public:
    QGridLayout *gridLayout = nullptr;
    QLabel *m_lbBrand = nullptr;
    QLabel *m_lbBrand2 = nullptr;
    QComboBox *m_cbBrand = nullptr;
    QLabel *m_lbModel = nullptr;
    QLabel *m_lbModel2 = nullptr;
    QComboBox *m_cbModel = nullptr;
    void setupUi(QFrame *frame);
};
} // namespace Ui

class UICameraModel : public QFrame, public Ui::UICameraSensorClass
{
    Q_OBJECT
public:
    // Copies the process-wide camera table as it is loaded now.
    explicit UICameraModel(QWidget *parent = nullptr);
    // Copies the given rows instead (the table of a test or a host).
    UICameraModel(const QList<CameraProperties::CameraProperty> &rows, QWidget *parent);
    ~UICameraModel() override;

    // Row of m_cameras whose brand and model occur in maker and model (case
    // ignored) with the longest brand + model text; 0 when none matches.
    int FindCamera(const QString &maker, const QString &model) const;
    void SelectRow(int row);
    void SelectCamera(const QString &maker, const QString &model);

    // Sorted copy of the table, "Not found" at index 0; fixed after construction.
    QList<CameraProperties::CameraProperty> m_cameras;

signals:
    void Selected(int row);
    void Selected(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

protected slots:
    void OnBrandActivated(const QString &text);
    void OnModelActivated(const QString &text);

private:
    void Build(const QList<CameraProperties::CameraProperty> &rows);
};
