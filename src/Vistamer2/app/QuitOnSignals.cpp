#include "Vistamer2/app/QuitOnSignals.h"

#include "ZGFL/ZGFL_PartialFiles.h"
#include "ZSingleApp/ZSingleApp.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

// The pipe, made once and never closed; -1 until made.
int g_read = -1;
int g_write = -1;
// Signals taken since the object in place was made.
std::atomic<int> g_taken{0};

bool makePipe()
{
    static const bool made = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        g_read = ends[0];
        g_write = ends[1];
        return true;
    }();
    return made;
}

void onSignal(int signal)
{
    const int saved = errno;
    if (g_taken.fetch_add(1) == 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal: the loop is ending anyway.
        while (::write(g_write, &byte, 1) < 0 && errno == EINTR) {
        }
    } else {
        // The second: what the end would have removed goes now, then the
        // default action ends the process once this handler returns.
        gflRemoveOpenPartialFiles();
        ZSingleApp::removeFilesAtForcedEnd();
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
    }
    errno = saved;
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent) : QObject(parent)
{
    if (!makePipe())
        return;
    drain(); // what an earlier object left unread
    g_taken = 0;
    m_received = 0;
    m_notifier = new QSocketNotifier(g_read, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::onReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal); // one handler at a time, whichever signal came
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &m_previous[i]);
    m_installed = true;
}

QuitOnSignals::~QuitOnSignals()
{
    if (!m_installed)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &m_previous[i], nullptr);
    stopListening();
}

void QuitOnSignals::stopListening()
{
    delete m_notifier;
    m_notifier = nullptr;
}

int QuitOnSignals::drain()
{
    int first = 0;
    unsigned char byte = 0;
    while (::read(g_read, &byte, 1) == 1)
        if (!first)
            first = byte;
    return first;
}

int QuitOnSignals::received()
{
    if (m_installed && !m_received)
        m_received = drain();
    return m_received;
}

void QuitOnSignals::onReadable()
{
    const int signal = drain();
    if (!signal || m_received)
        return;
    m_received = signal;
    emit quitting(m_received);
    QCoreApplication::exit(128 + m_received);
}
