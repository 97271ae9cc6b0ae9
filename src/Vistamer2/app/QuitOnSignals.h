#pragma once
// SIGTERM and SIGINT end the program the way File > Exit does, without its
// questions: the handler only writes the signal's number into a pipe (the
// one async-signal-safe step it needs), and the GUI thread, woken by the
// pipe, ends the event loop with 128 + that number. What follows the loop
// then runs as after an exit: the settings are saved, and a render being
// written is finished (the render queue waits for it) or, when the end's
// bound passes first, its partial output is removed.
//
// One object at a time; the handlers it replaced come back when it goes.
// Fatal signals stay with the crash hook.
#include <QObject>

#include <csignal>

class QSocketNotifier;

class QuitOnSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool installed() const { return m_write >= 0; }
    // The signal taken, or 0. One taken before the application's loop runs
    // is only noted: that loop's start forgets an earlier exit, so the
    // caller ends without starting it.
    int received() const { return m_received; }
    // Once the loop has ended: later signals are still taken (the end is
    // bounded on its own), but nothing listens for them any more.
    void stopListening();

signals:
    // Emitted on the GUI thread for the first signal, just before the loop is told to end.
    void quitting(int signal);

private:
    void onReadable();

    int m_read = -1;
    int m_write = -1;
    int m_received = 0;
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previousTerm = {};
    struct sigaction m_previousInt = {};
};
