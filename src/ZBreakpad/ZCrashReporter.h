#pragma once
// The crash reporter's one dialog: tells the user what happened, shows the
// report file, takes an e-mail address and a description, and uploads the dump
// with them or deletes it. Nothing leaves the machine unless the user presses
// Upload, and what is sent is exactly the shown report file, the e-mail field
// and the description, which starts empty. From its start this program owns
// the dump.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

namespace Ui {
class Dialog;
}
class ZCrashReportSender;

// Where reports go and who answers when that fails. Read from the reporter's
// own settings ("crashReporter/server", "crashReporter/supportEmail").
struct ZCrashReporterOptions
{
    QString server;       // "https://host[:port][/path]"; the report goes to <server>/upload.php
    QString supportEmail; // named in the upload-failure message
    QString checkpointFile; // counts the reports sent per day
    int timeoutMs = 60000;  // no progress for this long ends the upload
    int deadlineMs = 300000; // the whole upload ends after this long

    static ZCrashReporterOptions fromSettings();
};

// The nine positional arguments the main program's crash hook passes. The
// eighth (an error message) is passed over: a command line is readable by
// every local user, so nothing private travels on it, and the description
// is the user's own words.
struct ZCrashReporterArguments
{
    QString product, version, osText, locale, user, dumpFolder, minidumpId;
    bool crashed = false;

    // From the whole command line (program name first); none with fewer than
    // six arguments after the program name. Missing ones read as empty texts.
    static std::optional<ZCrashReporterArguments> parse(const QStringList &commandLine);
};

class ZCrashReporter : public QDialog
{
    Q_OBJECT
public:
    ZCrashReporter(const QString &product, const QString &version, const QString &osText, const QString &locale,
                   const QString &user, const QString &dumpFolder, const QString &minidumpId, bool crashed,
                   const ZCrashReporterOptions &options, QWidget *parent = nullptr);
    ZCrashReporter(const ZCrashReporterArguments &arguments, const ZCrashReporterOptions &options,
                   QWidget *parent = nullptr);
    ~ZCrashReporter() override;

    // Dump folder + "/" + minidump id + ".dmp".
    QString reportFile() const;
    // The user's address handed over beside the dump (crashReportUserFile),
    // never on the command line: read once, at most 1 KiB, from a regular
    // file of this user only, then removed (a link is removed, never what it
    // names; someone else's file is left alone). Empty when there is none.
    static QString takeUserFile(const QString &dumpFolder, const QString &minidumpId);
    bool isUploading() const;

private slots:
    void on_pushButtonDelete_clicked();
    void on_uploadButton_clicked();

private:
    // Empty when the report file may be touched, else why not.
    QString refusal() const;
    void uploadFinished(int result, const QString &replyText, const QString &error);
    // The warning of a failed upload: what happened, and the address to
    // send the report to.
    QString uploadFailureText(const QString &error) const;
    void setBusy(bool busy);

    Ui::Dialog *ui;
    QString product, version, osText, locale, dumpFolder, minidumpId;
    bool crashed;
    ZCrashReporterOptions options;
    ZCrashReportSender *sender = nullptr;
};
