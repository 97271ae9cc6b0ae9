#include "Vistamer2/app/QuitOnSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end the handler uses; -1 while no object is installed.
volatile sig_atomic_t g_writeEnd = -1;

void onSignal(int signal)
{
    const int saved = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal: the loop is ending anyway.
        while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
        }
    }
    errno = saved;
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent) : QObject(parent)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_read = ends[0];
    m_write = ends[1];
    g_writeEnd = m_write;
    m_notifier = new QSocketNotifier(m_read, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::onReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_previousTerm);
    ::sigaction(SIGINT, &action, &m_previousInt);
}

QuitOnSignals::~QuitOnSignals()
{
    if (m_write < 0)
        return;
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    g_writeEnd = -1;
    stopListening();
    ::close(m_read);
    ::close(m_write);
}

void QuitOnSignals::stopListening()
{
    delete m_notifier;
    m_notifier = nullptr;
}

void QuitOnSignals::onReadable()
{
    unsigned char byte = 0;
    bool any = false;
    while (::read(m_read, &byte, 1) == 1)
        any = true;
    if (!any || m_received)
        return;
    m_received = byte;
    emit quitting(m_received);
    QCoreApplication::exit(128 + m_received);
}
