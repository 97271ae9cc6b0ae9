#pragma once
// The contract of a settings page: commit (accept), drop (reject), reset to
// the factory defaults (restore) or commit while the host stays open (apply);
// false keeps the host open. As an event filter on its boxes the page turns
// wheel turns over combo and spin boxes into scrolling of the enclosing area.
#include <QDialogButtonBox>
#include <QWidget>

class ZuiWidgetSettings : public QWidget
{
    Q_OBJECT
public:
    explicit ZuiWidgetSettings(QWidget *parent = nullptr);
    ~ZuiWidgetSettings() override;

    virtual QDialogButtonBox::StandardButtons standardButtons();
    virtual bool isDirty();

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    virtual bool accept() = 0;
    virtual bool reject();
    virtual void restore() = 0;
    virtual bool apply();

signals:
    void dirtyChanged();
};
