// single_app_helper ID [MESSAGE]: when another instance with ID runs, sends it
// MESSAGE (5000 ms) and prints "sent" (exit 0) or "lost" (exit 1); otherwise
// prints "primary", then "got:" and the first message it receives (exit 0).
#include "ZSingleApp/ZSingleApp.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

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
    QObject::connect(&single, &ZSingleApp::messageReceived, [](const QString &m) {
        std::printf("got:%s\n", m.toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    std::printf("primary\n");
    std::fflush(stdout);
    return app.exec();
}
