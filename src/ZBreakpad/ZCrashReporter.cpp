/*
 * Takes a crash report from the command line to its upload or deletion. Parsed arguments and
 * stored options fill the dialog, and building it also consumes the address file beside the dump.
 * Both button slots stop first on a running upload, then ask refusal() whether the report path may
 * be touched. The upload's result comes back through the sender's finished signal to
 * uploadFinished, which frees the buttons and either closes the dialog or says what failed.
 * Throughout, the crashed flag gates the controls: without it setBusy leaves them disabled.
 */
#include "ZBreakpad/ZCrashReporter.h"

#include "ZCrashHandler/ZCrashHandler.h"
#include "ZCrashHandler/ZCrashReportSender.h"
#include "ZTools/ZSettingsManager.h"
#include "ui_ZCrashReporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxUserFileBytes = 1024;

void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // The text may hold a server's reply or a name from the command line; plain format keeps Qt
    // from rendering markup found in it.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

ZCrashReporterOptions ZCrashReporterOptions::fromSettings()
{
    // A refused store (a pipe, say) leaves the defaults.
    const std::unique_ptr<QSettings> settings = ZSettingsManager::openCheckedStore(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvek"), QStringLiteral("ZCrashReporter"));
    const auto value = [&settings](const QString &key, const QString &defaultValue) {
        return settings ? settings->value(key, defaultValue).toString() : defaultValue;
    };
    // No key is read for the two time limits, so they keep the values the struct gives them.
    ZCrashReporterOptions o;
    // The host is configured per installation; without one the upload fails
    // with the message naming the support address.
    o.server = value(QStringLiteral("crashReporter/server"), QStringLiteral("https://"));
    o.supportEmail = value(QStringLiteral("crashReporter/supportEmail"), QStringLiteral("support@orvek.com"));
    o.checkpointFile =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/checkpoint");
    return o;
}

std::optional<ZCrashReporterArguments> ZCrashReporterArguments::parse(const QStringList &commandLine)
{
    // The program name counts, so 7 entries reach just to the dump folder at index 6. A missing
    // minidump id reads as empty, passes here and is turned down later by refusal().
    if (commandLine.size() < 7)
        return std::nullopt;
    ZCrashReporterArguments a;
    a.product = commandLine.value(1);
    a.version = commandLine.value(2);
    a.osText = commandLine.value(3);
    a.locale = commandLine.value(4);
    a.user = commandLine.value(5);
    a.dumpFolder = commandLine.value(6);
    a.minidumpId = commandLine.value(7);
    // A missing, empty or non-numeric flag means not crashed: "1" gives true, "0" and "yes" give
    // false.
    bool isNumber = false;
    const int flag = commandLine.value(9).toInt(&isNumber);
    a.crashed = isNumber && flag != 0;
    return a;
}

ZCrashReporter::ZCrashReporter(const QString &product_, const QString &version_, const QString &osText_,
                               const QString &locale_, const QString &user, const QString &dumpFolder_,
                               const QString &minidumpId_, bool crashed_,
                               const ZCrashReporterOptions &options_, QWidget *parent)
    : QDialog(parent), ui(new Ui::Dialog), product(product_), version(version_), osText(osText_), locale(locale_),
      dumpFolder(dumpFolder_), minidumpId(minidumpId_), crashed(crashed_), options(options_)
{
    ui->setupUi(this);
    // The wrapped explanation keeps all its lines whatever the font.
    const int w = qMax(width(), minimumSizeHint().width());
    resize(w, qMax(height(), layout()->totalHeightForWidth(w)));
    setWindowIcon(QIcon(QStringLiteral(":/UI/mosaique.png")));
    ui->program->setText(product);
    if (!dumpFolder.isEmpty() && !minidumpId.isEmpty())
        ui->lineEdit->setText(reportFile());
    // The description is the user's own words, empty at the start.
    const QString handedOver = takeUserFile(dumpFolder, minidumpId);
    // An address from the file wins over the argument. Since reading removes the file, a second
    // dialog for the same dump would fall back to the argument.
    ui->lineEditEmail->setText(handedOver.isEmpty() ? user : handedOver);
    setBusy(false);
}

ZCrashReporter::ZCrashReporter(const ZCrashReporterArguments &a, const ZCrashReporterOptions &options_,
                               QWidget *parent)
    : ZCrashReporter(a.product, a.version, a.osText, a.locale, a.user, a.dumpFolder, a.minidumpId,
                     a.crashed, options_, parent)
{
}

ZCrashReporter::~ZCrashReporter()
{
    // The generated form class is no QObject, so Qt's parent ownership does not free it.
    delete ui;
}

QString ZCrashReporter::takeUserFile(const QString &dumpFolder, const QString &minidumpId)
{
    if (dumpFolder.isEmpty() || minidumpId.isEmpty() || minidumpId.contains(QLatin1Char('/')))
        return QString();
    const QString path = crashReportUserFile(dumpFolder, minidumpId);
    // lstat describes a link itself; stat would follow it, and the S_ISLNK test below could never
    // hold.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    const bool own = S_ISREG(st.st_mode) && st.st_uid == ::getuid();
    if (!own && !S_ISLNK(st.st_mode))
        return QString(); // someone else's: neither read nor removed
    QString text;
    QFile file(path);
    // A file over the limit is not cut short but left unread, and the removal below still takes
    // it. The same happens when opening fails.
    if (own && st.st_size <= kMaxUserFileBytes && file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.read(kMaxUserFileBytes)).trimmed();
    file.close();
    QFile::remove(path); // a link goes, never what it names
    return text;
}

QString ZCrashReporter::reportFile() const
{
    return dumpFolder + QLatin1Char('/') + minidumpId + QStringLiteral(".dmp");
}

bool ZCrashReporter::isUploading() const
{
    return sender && sender->isRunning();
}

void ZCrashReporter::setBusy(bool busy)
{
    // The text fields depend on crashed alone and stay editable during an upload, whose parameters
    // were copied from them beforehand.
    const bool enabled = crashed && !busy;
    ui->uploadButton->setEnabled(enabled);
    ui->pushButtonDelete->setEnabled(enabled);
    ui->lineEdit->setEnabled(crashed);
    ui->lineEditEmail->setEnabled(crashed);
}

// A report that does not exist is not refused: deleting it then fails with its own message, and an
// upload goes on to the sender.
QString ZCrashReporter::refusal() const
{
    // Without a folder the report would be "/<id>.dmp", a file of the root.
    if (dumpFolder.isEmpty())
        return QStringLiteral("No dump folder was given, so there is no report file.");
    // The id comes from the command line: it must name a file of the dump
    // folder, nothing above or beside it.
    if (minidumpId.isEmpty() || minidumpId.contains(QLatin1Char('/')) || minidumpId.contains(QLatin1String(".."))
        || minidumpId.contains(QChar(0)))
        return QStringLiteral("The report name \"%1\" is not a plain file name.").arg(minidumpId);
    const QFileInfo info(reportFile());
    // The link test is needed beside the other: exists() and isFile() follow links, so a link to a
    // regular file would pass as one, and a dangling link would count as absent.
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return QStringLiteral("The report file \"%1\" is not a regular file.").arg(reportFile());
    return QString();
}

void ZCrashReporter::on_pushButtonDelete_clicked()
{
    if (isUploading())
        return;
    const QString why = refusal();
    if (!why.isEmpty()) {
        showMessage(this, QMessageBox::Critical, tr("Error"), why);
        return;
    }
    if (!QDir(dumpFolder).remove(minidumpId + QStringLiteral(".dmp"))) {
        showMessage(this, QMessageBox::Critical, tr("Error"), tr("Unable to delete the file."));
        return;
    }
    ui->lineEdit->clear();
    accept();
}

void ZCrashReporter::on_uploadButton_clicked()
{
    if (isUploading())
        return;
    const QString why = refusal();
    if (!why.isEmpty()) {
        showMessage(this, QMessageBox::Critical, tr("Error"), why);
        return;
    }
    // A dump of no bytes is no report; it can still be deleted.
    const QFileInfo report(reportFile());
    if (report.isFile() && report.size() == 0) {
        showMessage(this, QMessageBox::Warning, tr("Report upload"), ZCrashReportSender::emptyReportText(reportFile()));
        return;
    }
    // Address and description travel as one text: the first line is the address, blank if none was
    // entered, and the description follows.
    const QString comments = ui->lineEditEmail->text() + QLatin1Char('\n') + ui->descriptionTextEdit->toPlainText();
    QMap<QString, QString> parameters;
    parameters.insert(QStringLiteral("prod"), product);
    parameters.insert(QStringLiteral("ver"), version);
    parameters.insert(QStringLiteral("os"), osText);
    parameters.insert(QStringLiteral("comments_"), comments);

    // The sender outlives its upload because uploadFailureText still asks it about the server, so
    // it is replaced only here. On the first upload it is null and the delete does nothing.
    delete sender;
    sender = new ZCrashReportSender(options.checkpointFile, this);
    sender->setTimeout(options.timeoutMs);
    sender->setDeadline(options.deadlineMs);
    connect(sender, &ZCrashReportSender::finished, this,
            [this](ZCrashReportSender::Result result, const QString &reply, const QString &error) {
                uploadFinished(int(result), reply, error);
            });
    // Both the connection and the busy state come before send(): a result reported from within
    // send() would otherwise be lost, or its setBusy(false) overridden, leaving the buttons
    // disabled.
    setBusy(true);
    sender->send(options.server, parameters, reportFile());
}

// The result arrives as an int because the header only forward-declares the sender class and
// cannot name its nested Result type.
void ZCrashReporter::uploadFinished(int result, const QString &replyText, const QString &error)
{
    setBusy(false);
    if (result == int(ZCrashReportSender::Result::Succeeded)) {
        showMessage(this, QMessageBox::Information, tr("Report upload"), replyText);
        accept();
        return;
    }
    if (!error.isEmpty())
        qWarning("Crash report upload failed: %s", qPrintable(error));
    showMessage(this, QMessageBox::Warning, tr("Report upload"), uploadFailureText(error));
}

QString ZCrashReporter::uploadFailureText(const QString &error) const
{
    // The advice ends the message when the server answered or the report was refused, but precedes
    // the error detail when the server was unreachable. A null sender counts as unreachable.
    const QString sendItYourself = tr("Please send the report to ") + options.supportEmail + QLatin1Char('.');
    // A server that cannot be reached seems down; one that answered, or a
    // report refused before sending, is named for what happened.
    if (!sender || sender->serverUnreachable())
        return tr("The server seems to be down. ") + sendItYourself
            + (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error);
    return tr("The report was not sent. ") + (error.isEmpty() ? QString() : error + QLatin1Char(' '))
        + sendItYourself;
}
