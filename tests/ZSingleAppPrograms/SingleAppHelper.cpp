// single_app_helper ID [MESSAGE [STARTUP_MS]]: when another instance with ID
// runs, sends it MESSAGE (5000 ms) and prints "sent" (exit 0) or "lost"
// (exit 1); otherwise prints "primary", then "got:" and the first message it
// receives (exit 0); or, when later starts could not reach it, prints "off:"
// and why (exit 3). STARTUP_MS: the primary first spends that long starting
// up, handling events with nothing connected to its messages yet, as the
// program does while its window is built.
#include "ZSingleApp/ZSingleApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    ZSingleApp single(QString::fromUtf8(argv[1]));
    if (single.isRunning()) {
        const bool sent = single.sendMessage(argc > 2 ? QString::fromUtf8(argv[2]) : QString(), 5000);
        std::printf(sent ? "sent\n" : "lost\n");
        return sent ? 0 : 1;
    }
    if (!single.unavailableReason().isEmpty()) {
        std::printf("off:%s\n", single.unavailableReason().toUtf8().constData());
        return 3;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    QElapsedTimer startingUp;
    startingUp.start();
    const int startupMs = argc > 3 ? std::atoi(argv[3]) : 0;
    while (startingUp.elapsed() < startupMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QObject::connect(&single, &ZSingleApp::messageReceived, [](const QString &m) {
        std::printf("got:%s\n", m.toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}
