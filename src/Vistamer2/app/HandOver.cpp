/*
 * Passes the arguments of a second start to the instance already running and tells the user what
 * could not be passed. handOverArguments() sends them first as one message; when that is longer
 * than a frame and is refused or too long, onePerFrame() splits them into messages that fit and
 * each is sent by itself. Whatever stays undelivered is listed in a message box, under a reason
 * that why() takes from the first attempt. The result, 0 or 1, says whether all of it was taken.
 */
#include "Vistamer2/app/HandOver.h"

#include "Vistamer2/app/VistamerApp.h"
#include "Vistamer2/mainwindow/ForwardingMessage.h"
#include "ZSingleApp/ZSingleApp.h"
#include "Zui/ZuiListMessage.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("HandOver", text); }

QString why(ZSingleApp::Delivery delivery, int timeoutMs, bool longerThanAFrame)
{
    // Three significant digits without trailing zeros: 2500 ms reads "2.5", 3000 ms reads "3".
    const QString seconds = QString::number(timeoutMs / 1000.0, 'g', 3);
    switch (delivery) {
    case ZSingleApp::Delivery::NoInstance:
        return tr("the running instance could not be reached within %1 seconds").arg(seconds);
    case ZSingleApp::Delivery::TooLong:
        return tr("the arguments take more than the %1 MiB one start may hand over")
            .arg(ZSingleApp::kMaxTotal / (1024 * 1024));
    case ZSingleApp::Delivery::Refused:
        return longerThanAFrame ? tr("the running instance closed the connection without taking the arguments "
                                     "(earlier versions take at most %1 KiB of them at once)")
                                      .arg(ZSingleApp::kMaxMessage / 1024)
                                : tr("the running instance closed the connection without taking the arguments");
    case ZSingleApp::Delivery::NoAnswer:
        return tr("the running instance did not answer within %1 seconds").arg(seconds);
    case ZSingleApp::Delivery::Taken:
        break;
    }
    return QString();
}

// The paths and options in messages of the start-folder form (read as
// arguments given in the start's folder, against which an option's relative
// file is read), each of at most one frame. An argument that does not fit in
// one frame, and an option that form would read back as something else, are
// left in `unsent`.
QStringList onePerFrame(const StartArguments &given, QStringList *unsent, QList<QStringList> *sentIn)
{
    const QString folder = given.folder.isEmpty() ? QStringLiteral("/") : given.folder;
    // Each message opens with this head, a null character and the folder; each argument follows
    // behind a null of its own. Sizes are counted in UTF-8 bytes, where a null takes one: "/tmp"
    // makes a head of 5.
    const QString head = QChar(0) + folder;
    const int headBytes = head.toUtf8().size();
    QStringList messages;
    QString message;
    int bytes = 0;
    QStringList in;
    const auto flush = [&] {
        if (message.isEmpty())
            return;
        // Both lists grow together: entry i of sentIn holds the arguments of message i, which the
        // caller needs to name those of a failed send.
        messages << message;
        *sentIn << in;
        message.clear();
        in.clear();
    };
    const auto add = [&](const QString &argument) {
        const QString field = QChar(0) + argument;
        const int fieldBytes = field.toUtf8().size();
        // Even alone behind the head it would overrun a frame, so no split can help.
        if (headBytes + fieldBytes > ZSingleApp::kMaxMessage) {
            *unsent << argument;
            return;
        }
        // Were the limit 20 bytes, a head of 8 and two fields of 7 would need 22, so the second
        // field would start a new message.
        if (!message.isEmpty() && bytes + fieldBytes > ZSingleApp::kMaxMessage)
            flush();
        if (message.isEmpty()) {
            message = head;
            bytes = headBytes;
        }
        message += field;
        bytes += fieldBytes;
        in << argument;
    };
    for (const QString &path : given.paths)
        add(path);
    for (const QString &option : given.options) {
        if (startArguments({option}, folder).options == QStringList{option})
            add(option);
        else
            *unsent << option; // the folder holds an entry of its name now: it would arrive as a path
    }
    // The last message is still open here.
    flush();
    return messages;
}

} // namespace

int handOverArguments(ZSingleApp &single, const QStringList &arguments, const QString &startFolder, int timeoutMs)
{
    const StartArguments given = startArguments(arguments, startFolder);
    const QString message = forwardingMessage(given);
    const ZSingleApp::Delivery delivery = single.send(message, timeoutMs);
    if (delivery == ZSingleApp::Delivery::Taken)
        return 0;
    const bool longerThanAFrame = message.toUtf8().size() > ZSingleApp::kMaxMessage;
    QStringList notTaken;
    if ((delivery == ZSingleApp::Delivery::Refused || delivery == ZSingleApp::Delivery::TooLong) && longerThanAFrame) {
        QList<QStringList> sentIn;
        const QStringList pieces = onePerFrame(given, &notTaken, &sentIn);
        // A failed piece does not stop the later ones; its arguments join those that onePerFrame()
        // left unsent.
        for (int i = 0; i < pieces.size(); ++i)
            if (single.send(pieces[i], timeoutMs) != ZSingleApp::Delivery::Taken)
                notTaken += sentIn[i];
        if (notTaken.isEmpty())
            return 0;
    } else {
        // Nothing is sent again here, so every path and option is reported.
        notTaken = given.paths + given.options;
    }
    const QString text = VistamerApp::productFamily() + QStringLiteral(": ") + why(delivery, timeoutMs, longerThanAFrame)
        + QLatin1Char('.') + (notTaken.isEmpty() ? QString() : QLatin1Char('\n') + tr("Not opened:") + QLatin1Char('\n')
                                  + notTaken.join(QLatin1Char('\n')));
    ZuiListMessage::show(nullptr, QMessageBox::Critical, VistamerApp::productFamily(),
                         ZuiListMessage::unbrokenPaths(text));
    return 1;
}

QString unreachableInstanceWarning(const ZSingleApp &single)
{
    // No reason means no warning: the text stays empty.
    if (single.unavailableReason().isEmpty())
        return QString();
    return VistamerApp::productFamily() + QStringLiteral(": ")
        + tr("later starts cannot hand their arguments to this window and open windows of their own (%1).")
              .arg(single.unavailableReason());
}
