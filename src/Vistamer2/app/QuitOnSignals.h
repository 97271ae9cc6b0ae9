#pragma once
// SIGTERM, SIGINT and SIGHUP (a closed terminal, a dropped remote login) end
// the program the way File > Exit does, without its questions: the handler
// only writes the signal's number into a pipe (the one async-signal-safe
// step it needs), and the GUI thread, woken by the pipe, ends every event
// loop with 128 + that number, the loop of a question that is up among
// them. What follows the loop then runs as after an exit: the settings are
// saved, the render in progress is aborted and its partial output removed,
// and the end is bounded (ShutdownDeadline).
//
// A second signal ends the process at once by the signal's default action,
// after removing the partial outputs being written and the lock and socket
// of the single instance (async-signal-safe steps only).
//
// The pipe is made once and stays open for the life of the process, so that
// a handler running on another thread never writes into a descriptor that
// was closed, or that a later open took. One object at a time; the handlers
// it replaced come back when it goes. SIGQUIT keeps its default action (a
// core dump); fatal signals stay with the crash hook.
#include <QObject>

#include <csignal>
#include <iterator>

class QSocketNotifier;

class QuitOnSignals : public QObject
{
    Q_OBJECT
public:
    // The signals taken.
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool installed() const { return m_installed; }
    // The first signal taken, or 0; also one taken while no loop listened
    // (before the application's loop, whose start forgets an earlier exit,
    // or after it ended).
    int received();
    // Once the loop has ended: later signals are still taken (the end is
    // bounded on its own), but nothing listens for them any more.
    void stopListening();

signals:
    // Emitted on the GUI thread for the first signal, just before the loops are told to end.
    void quitting(int signal);

private:
    void onReadable();
    // Reads what the pipe holds; the first signal it names, or 0.
    int drain();

    bool m_installed = false;
    int m_received = 0;
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_previous[std::size(kSignals)] = {};
};
