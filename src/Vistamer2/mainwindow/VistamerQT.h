#pragma once
// VistamerQT: the main window. For now a plain window with its title and a
// "Ready" status line; the menus, panes and file handling come with it later.
// What the application object already calls on it is here: the messages of
// a later start, the arguments to open, the error messages of the kernel.
#include <QMainWindow>
#include <QStringList>

class VistamerQT : public QMainWindow
{
    Q_OBJECT
public:
    explicit VistamerQT(QWidget *parent = nullptr);
    ~VistamerQT() override;

    // The arguments handed to openArguments and the error messages received, in order.
    const QStringList &openedArguments() const { return m_opened; }
    const QStringList &errorMessages() const { return m_errors; }

public slots:
    // The message of a later start: its arguments between double quotes.
    void OnWakeUp(const QString &message);
    void openArguments(const QStringList &arguments);
    void OnMessageError(const QString &message);

private:
    QStringList m_opened;
    QStringList m_errors;
};
