// The panorama controller: its loop on a small synthetic panorama (three
// pictures written by the test) with a stand-in optimiser function, the
// recording of changes into the history, undo and redo, the editor state,
// saving, exporting, reloading, logging and closing a busy panorama.
#include "ControllerFixture.h"
#include "common/OtherThread.h"
#include "ZMath/projections/ZProjection.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using namespace VoxTest;

TEST_F(PanoFixture, FirstRunRecordsLoadedOrDetected)
{
    struct Case
    {
        QString projectFile;
        QString entry;
        bool modified;
        bool autoTheta;
    };
    // A grid of pictures is optimised like a detection, yet shown as placed;
    // its placeholder path names no file.
    const Case cases[] = {{QString(), "Detected", true, true},
                          {"/nowhere/saved.pano", "Loaded", false, false},
                          {"Generated", "Generated", true, false}};
    for (const Case &c : cases) {
        make(c.projectFile);
        EXPECT_EQ(pano->definition->projectFile, c.projectFile == "Generated" ? QString() : c.projectFile);
        const PreviewRenderFlags f = pano->renderer->PendingFlags();
        EXPECT_TRUE(f.RenderPieces && f.Blend);
        EXPECT_EQ(f.AutoTheta, c.autoTheta);
        EXPECT_EQ(f.AutoLevel, c.autoTheta);
        EXPECT_FLOAT_EQ(f.clipW, 0.001f);
        EXPECT_EQ(pano->layers.size(), 3);
        SignalRecorder updated(pano.get(), &Pano::Updated);
        calculate();
        EXPECT_EQ(updated.count(), 1);
        // The preview writes the working copy's cameras on its thread, the
        // editor the definition's: they never share one array.
        EXPECT_NE(pano->definition->cameras.constData(), pano->workingCopy->cameras.constData());
        EXPECT_EQ(pano->GetHistoryList(), QVector<QString>{">>>" + c.entry});
        EXPECT_EQ(pano->history.SnapshotCount(), 1); // the first state is pinned
        EXPECT_EQ(dirty(), c.modified);
        EXPECT_EQ(pano->savedState.isNull(), c.modified);
        EXPECT_FALSE(pano->previewImage.isNull());
        ASSERT_EQ(pano->layers.size(), 3);
        EXPECT_TRUE(pano->layers[1].bitmap);
        EXPECT_FALSE(pano->previewBitmap.IsEmpty());
        EXPECT_TRUE(pano->timingText.contains("TIMING RenderPreview"));
        EXPECT_TRUE(pano->generalText.contains("General information"));
        EXPECT_TRUE(lockFree());
    }
}

TEST_F(PanoFixture, UndoToTheLoadedStateClearsTheModifiedFlag)
{
    make("/nowhere/saved.pano");
    calculate();
    edit("Move", 5);
    calculate();
    EXPECT_EQ(pano->GetHistoryList(), (QVector<QString>{"Loaded", ">>>Move"}));
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(pano->HistoryCanUndo());
    EXPECT_FALSE(pano->HistoryCanRedo());

    SignalRecorder requests(pano.get(), &Pano::NeedRenderingPreview);
    pano->HistoryUndo();
    EXPECT_FALSE(dirty());
    EXPECT_EQ(panoId(), 0);
    EXPECT_EQ(requests.count(), 1);
    pano->wait();
    pano->HistoryRedo();
    EXPECT_TRUE(dirty());
    EXPECT_EQ(panoId(), 5);
    pano->wait();
    EXPECT_EQ(pano->GetHistoryList(), (QVector<QString>{"Loaded", ">>>Move"}));
}

TEST_F(PanoFixture, AnEditDuringACalculationRestartsItAndOnlyTheLastNameIsRecorded)
{
    make("/nowhere/saved.pano");
    calculate();
    stubMode = StubMode::Hold;
    SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
    SignalRecorder updated(pano.get(), &Pano::Updated);
    edit("First", 1);
    ASSERT_TRUE(waitForCalls(2)); // the pass is held in the optimiser
    edit("Second", 2);            // arrives while the first pass works on its copy
    stubRelease = true;
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
    pano->wait();
    EXPECT_EQ(stubCalls.load(), 3); // the loop copied again
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(pano->GetHistoryList(), (QVector<QString>{"Loaded", ">>>Second"}));
    EXPECT_EQ(pano->definition->panoID, 2); // not overwritten by the older copy
    EXPECT_EQ(pano->workingCopy->panoID, 2);
}

TEST_F(PanoFixture, AChangeMarkedDuringACalculationIsNotOverwrittenByItsCopy)
{
    // The render dialog writes its settings into the definition and marks
    // it modified, without an edit of its own.
    make("/nowhere/saved.pano");
    calculate();
    stubMode = StubMode::Hold;
    SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
    edit("First", 1);
    ASSERT_TRUE(waitForCalls(2)); // the pass works on its copy
    {
        PanoLocker lock(pano.get());
        pano->definition->render_folderTpl = QStringLiteral("/renders/X");
        pano->definition->render_filenameTpl = QStringLiteral("petra");
    }
    pano->SetDirty(true);
    stubRelease = true;
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
    pano->wait();
    EXPECT_EQ(pano->definition->render_folderTpl, QStringLiteral("/renders/X"));
    EXPECT_EQ(pano->definition->render_filenameTpl, QStringLiteral("petra"));
    EXPECT_EQ(pano->definition->panoID, 1);
    EXPECT_TRUE(dirty());
}

TEST_F(PanoFixture, AbortDuringACalculationDoesNotEndIt)
{
    make();
    stubMode = StubMode::UntilAborted;
    SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
    pano->StartCalculation();
    ASSERT_TRUE(waitForCalls(1));
    stubMode = StubMode::Pass;
    pano->Abort();
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
    pano->wait();
    EXPECT_GE(stubCalls.load(), 2);
    EXPECT_EQ(pano->GetHistoryList(), QVector<QString>{">>>Detected"});
}

TEST_F(PanoFixture, OptimiserErrorsKeepThePreviousResults)
{
    struct Case
    {
        StubMode mode;
        QString error, shown; // in the log, and for the user
    };
    const Case cases[] = {{StubMode::ThrowZ, "Optimizer error\nboom\nFile: \"Test\" Line: 7", "Optimizer error: boom."},
                          {StubMode::ThrowStd, "Optimizer error\nbad options", "Optimizer error: bad options."}};
    for (const Case &c : cases) {
        make("/nowhere/saved.pano");
        calculate();
        const qint64 image = pano->previewImage.cacheKey();
        const auto bitmap = pano->layers[0].bitmap;
        stubMode = c.mode;
        OptimOptions wanted;
        wanted.Reset();
        wanted.optFinal1 = true;
        pano->optimizer->SetOptions(wanted);
        SignalRecorder errors(&pano->connector, &ZMessageConnector::errorMessage);
        SignalRecorder updated(pano.get(), &Pano::Updated);
        // Listening before the request: the failing pass can end before edit() returns.
        SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
        edit("Broken", 9);
        ASSERT_TRUE(VoxTest::waitForEmissions(done));
        pano->wait();
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors[0][0].toString(), c.shown);
        EXPECT_EQ(pano->lastErrorText(), c.error);
        EXPECT_EQ(updated.count(), 0);
        EXPECT_EQ(pano->previewImage.cacheKey(), image);
        EXPECT_EQ(pano->layers[0].bitmap, bitmap);
        EXPECT_EQ(pano->GetHistoryList(), QVector<QString>{">>>Loaded"});
        EXPECT_EQ(pano->pendingHistoryName, "Broken"); // waits for the next completed run
        // The requested optimisation is still pending for the next run.
        EXPECT_TRUE(pano->optimizer->PendingOptions().optFinal1);
        EXPECT_EQ(pano->optimizer->PendingOptions().EnabledStepCount(), wanted.EnabledStepCount());
        EXPECT_TRUE(lockFree());
        stubMode = StubMode::Pass;
        edit("Mended", 10);
        calculate(); // the completed run uses the options up
        EXPECT_EQ(pano->optimizer->PendingOptions().EnabledStepCount(), 0);
    }
}

TEST_F(PanoFixture, UndoIndexesAndPinnedSnapshots)
{
    make("/nowhere/saved.pano", 3, false);
    {
        PanoLocker lock(pano.get());
        pano->PushHistory(false); // "Loaded", as a first run records it
    }
    {
        PanoLocker lock(pano.get());
        pano->definition->panoID = 4;
    }
    SignalRecorder updated(pano.get(), &Pano::Updated);
    pano->Validate("Edit");
    EXPECT_EQ(updated.count(), 1);
    EXPECT_TRUE(dirty());
    EXPECT_EQ(pano->GetHistoryList(), (QVector<QString>{"Loaded", ">>>Edit"}));

    SignalRecorder requests(pano.get(), &Pano::NeedRenderingPreview);
    for (int bad : {2, 40, -2, -9}) {
        pano->pendingHistoryName = "Pending";
        pano->HistoryUndo(bad);
        EXPECT_EQ(pano->definition->panoID, 4) << bad;
        EXPECT_TRUE(pano->pendingHistoryName.isEmpty()) << bad;
        EXPECT_TRUE(lockFree()) << bad;
    }
    EXPECT_EQ(requests.count(), 0);

    pano->HistoryUndo(-1); // pinned snapshot 0: the loaded state
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(pano->definition->panoID, 0);
    EXPECT_FALSE(dirty());
    EXPECT_FALSE(pano->HistoryCanUndo());
    EXPECT_TRUE(pano->HistoryCanRedo());
    EXPECT_TRUE(lockFree());
}

TEST_F(PanoFixture, SavedStateForgetsASnapshotThatWasCut)
{
    make(dir.filePath("a.pano"), 3, false);
    {
        PanoLocker lock(pano.get());
        pano->PushHistory(false);
    }
    pano->Validate("A");
    ASSERT_TRUE(pano->Save());
    EXPECT_EQ(pano->savedState.data(), pano->history.GetSnapshot(1));
    EXPECT_FALSE(dirty());
    pano->HistoryUndo(0);
    EXPECT_TRUE(dirty()); // saved at A
    pano->Validate("B");  // cuts A
    EXPECT_TRUE(pano->savedState.isNull());
    for (int i = 0; i < 2; ++i) {
        pano->HistoryUndo(i);
        EXPECT_TRUE(dirty()) << i;
    }
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A validated crop change, as the crop tool records one.
void cropTo(Pano &pano, double right, const QString &name)
{
    {
        PanoLocker lock(&pano);
        pano.definition->x_nMax = right;
    }
    pano.Validate(name);
}

} // namespace

// Undo and redo after a save: the panorama keeps the file it was saved to
// (a save writes there again, nothing beside it) and is marked modified
// exactly while it is not the state that file holds.
TEST_F(PanoFixture, UndoAndRedoKeepTheFileSavedTo)
{
    make(QString(), 3, false);
    {
        PanoLocker lock(pano.get());
        pano->PushHistory(false); // "Detected"
    }
    cropTo(*pano, 0.9, "Spherical");
    cropTo(*pano, 0.8, "Auto crop");
    const QString file = dir.filePath("petra.pano");
    SignalRecorder names(pano.get(), &Pano::NameChanged);
    ASSERT_TRUE(pano->SaveAs(file, false));
    const QByteArray atAutoCrop = fileBytes(file);
    ASSERT_FALSE(atAutoCrop.isEmpty());

    struct Step
    {
        const char *what; // "undo", "redo" or "save"
        bool modified;    // afterwards
        double right;     // the crop then
    };
    const Step steps[] = {{"undo", true, 0.9}, {"redo", false, 0.8}, {"undo", true, 0.9}, {"save", false, 0.9},
                          {"redo", true, 0.8}, {"undo", false, 0.9}, {"undo", true, 1.0}, {"redo", false, 0.9},
                          {"redo", true, 0.8}, {"save", false, 0.8}};
    QByteArray atSpherical;
    for (const Step &s : steps) {
        const QString what = QString::fromLatin1(s.what);
        if (what == "undo")
            pano->HistoryUndo();
        else if (what == "redo")
            pano->HistoryRedo();
        else
            ASSERT_TRUE(pano->Save()) << pano->lastErrorText().toStdString();
        SCOPED_TRACE(QStringLiteral("%1 to %2").arg(what).arg(s.right).toStdString());
        PanoLocker lock(pano.get());
        EXPECT_EQ(pano->definition->projectFile, file);
        EXPECT_EQ(pano->definition->GetProjectFilename(), QStringLiteral("petra.pano"));
        EXPECT_EQ(pano->definition->dirty, s.modified);
        EXPECT_DOUBLE_EQ(pano->definition->x_nMax, s.right);
        if (what == "save" && s.right == 0.9)
            atSpherical = fileBytes(file);
    }
    EXPECT_EQ(names.count(), 1); // named once, by the first save
    // The saves wrote the states of their moment into the one file.
    EXPECT_NE(atSpherical, atAutoCrop);
    EXPECT_EQ(fileBytes(file), atAutoCrop);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.pano"}, QDir::Files), QStringList{"petra.pano"});
}

// A save while a change is being calculated writes that change: the pass
// copied back keeps the file's name, and no state recorded before counts
// as the saved one.
TEST_F(PanoFixture, ASaveDuringAPassKeepsTheFileAndMatchesNoEarlierState)
{
    make();
    calculate(); // "Detected"
    stubMode = StubMode::Hold;
    SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
    edit("Move", 5);
    ASSERT_TRUE(waitForCalls(2)); // the pass works on its copy
    const QString file = dir.filePath("petra.pano");
    ASSERT_TRUE(pano->SaveAs(file, false));
    EXPECT_TRUE(pano->savedState.isNull());
    stubRelease = true;
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
    pano->wait();
    EXPECT_EQ(pano->GetHistoryList(), (QVector<QString>{"Detected", ">>>Move"}));
    EXPECT_EQ(pano->definition->projectFile, file);
    pano->HistoryUndo(0);
    pano->wait();
    EXPECT_EQ(pano->definition->projectFile, file);
    EXPECT_EQ(panoId(), 0);
    EXPECT_TRUE(dirty()); // the file holds the move
}

TEST_F(PanoFixture, SaveAsRenamesOnlyAfterAWrite)
{
    make();
    SignalRecorder names(pano.get(), &Pano::NameChanged);
    SignalRecorder updated(pano.get(), &Pano::Updated);
    SignalRecorder errors(&pano->connector, &ZMessageConnector::errorMessage);

    // A folder that cannot be made: a file stands in its place.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(pano->SaveAs(dir.filePath("file/sub/x.pano"), false));
    EXPECT_EQ(errors.count(), 1);
    EXPECT_FALSE(errors[0][0].toString().isEmpty());
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(updated.count(), 0);
    EXPECT_TRUE(pano->definition->projectFile.isEmpty());
    EXPECT_TRUE(dirty());

    // Before the first run: nothing in the history to call saved.
    ASSERT_TRUE(pano->SaveAs(dir.filePath("x"), false));
    EXPECT_TRUE(QFile::exists(dir.filePath("x.pano")));
    ASSERT_EQ(names.count(), 1);
    EXPECT_EQ(names[0][0].toString(), dir.filePath("x.pano"));
    EXPECT_EQ(pano->definition->projectFile, dir.filePath("x.pano"));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_FALSE(dirty());
    EXPECT_TRUE(pano->savedState.isNull());

    ASSERT_TRUE(pano->Save()); // same name: no rename
    EXPECT_EQ(names.count(), 1);
    EXPECT_EQ(updated.count(), 2);
}

TEST_F(PanoFixture, SaveOfAPanoramaNeverSavedWritesNothing)
{
    // Detected, and generated from a grid of pictures (before and after its
    // first run).
    for (const QString &project : {QString(), QStringLiteral("Generated")}) {
        for (const bool ran : {false, true}) {
            SCOPED_TRACE(project.toStdString() + (ran ? " after its first run" : ""));
            make(project);
            if (ran)
                calculate();
            SignalRecorder names(pano.get(), &Pano::NameChanged);
            SignalRecorder errors(&pano->connector, &ZMessageConnector::errorMessage);
            EXPECT_FALSE(pano->CanSaveInPlace());
            const QString before = QDir::currentPath();
            ASSERT_TRUE(QDir::setCurrent(dir.path()));
            const bool saved = pano->Save();
            QDir::setCurrent(before);
            EXPECT_FALSE(saved);
            EXPECT_TRUE(QDir(dir.path()).entryList({"*.pano"}, QDir::Files | QDir::Hidden).isEmpty());
            EXPECT_TRUE(dirty());
            EXPECT_TRUE(pano->definition->projectFile.isEmpty());
            EXPECT_EQ(names.count(), 0);
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors[0][0].toString(), "The project has no file name yet: choose one with Save as.");
        }
    }
}

// "Save in place, else ask a name", as the card, the editor and the
// control-point editor run it: the name is asked only when the panorama
// may not be saved in place, and the answer says what happened.
TEST_F(PanoFixture, SaveInPlaceOrAsAsksOnlyWhenItMustAndSaysWhatItDid)
{
    const QString own = dir.filePath(QStringLiteral("own.pano"));
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const struct
    {
        const char *name;
        QString project, answer;
        Pano::SaveOutcome outcome;
        int asked;
        QString written;
    } cases[] = {
        {"in place", own, QString(), Pano::SaveOutcome::Saved, 0, own},
        {"in place, a file where its folder should be", dir.filePath(QStringLiteral("file/own.pano")), QString(),
         Pano::SaveOutcome::Failed, 0, QString()},
        {"never saved, named", QString(), dir.filePath(QStringLiteral("named.pano")), Pano::SaveOutcome::Saved, 1,
         dir.filePath(QStringLiteral("named.pano"))},
        {"never saved, no name given", QString(), QString(), Pano::SaveOutcome::NoName, 1, QString()},
        {"never saved, named where nothing can be written", QString(), dir.filePath(QStringLiteral("file/n.pano")),
         Pano::SaveOutcome::Failed, 1, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        make(c.project);
        calculate();
        pano->SetDirty(true);
        int asked = 0;
        const Pano::SaveOutcome outcome = pano->SaveInPlaceOrAs([&] {
            ++asked;
            return c.answer;
        });
        EXPECT_EQ(int(outcome), int(c.outcome));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(dirty(), outcome != Pano::SaveOutcome::Saved);
        if (!c.written.isEmpty()) {
            EXPECT_TRUE(QFile::exists(c.written));
            PanoLocker lock(pano.get());
            EXPECT_EQ(pano->definition->projectFile, c.written);
        }
        if (outcome == Pano::SaveOutcome::Failed) {
            EXPECT_FALSE(pano->lastErrorMessage().isEmpty());
        }
        QFile::remove(own);
        QFile::remove(dir.filePath(QStringLiteral("named.pano")));
    }
}

// A change made to the definition in place (the render settings) is a step
// of the history of its own: an undo of a later step comes back to it, and
// only an undo past it reaches the state the file holds.
TEST_F(PanoFixture, AChangeInPlaceIsAStepAnUndoComesBackTo)
{
    // The render settings in question, read under the lock while the
    // controller may run.
    const auto pictures = [this] {
        PanoLocker lock(pano.get());
        return pano->definition->render_outputPictures;
    };
    const auto dpi = [this] {
        PanoLocker lock(pano.get());
        return pano->definition->render_fileDPI;
    };
    make("/nowhere/saved.pano");
    calculate();
    {
        PanoLocker lock(pano.get());
        pano->definition->render_outputPictures = true;
    }
    SignalRecorder updated(pano.get(), &Pano::Updated);
    pano->RecordInPlaceChange(QStringLiteral("Render settings"));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_TRUE(dirty());
    edit("Move", 5);
    calculate();
    EXPECT_EQ(pano->GetHistoryList(), (QVector<QString>{"Loaded", "Render settings", ">>>Move"}));
    pano->HistoryUndo();
    pano->wait();
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(pictures());
    pano->HistoryUndo();
    pano->wait();
    EXPECT_FALSE(dirty());
    EXPECT_FALSE(pictures());

    // With an edit pending, that edit's record holds the change too.
    pano->HistoryRedo();
    pano->wait();
    {
        PanoLocker lock(pano.get());
        pano->BeginEdit(QStringLiteral("Turn"));
        pano->definition->panoID = 7;
        pano->definition->render_fileDPI = 300;
    }
    pano->RecordInPlaceChange(QStringLiteral("Render settings"));
    pano->StandardRequest();
    pano->wait();
    calculate();
    EXPECT_EQ(pano->GetHistoryList(), (QVector<QString>{"Loaded", "Render settings", ">>>Turn"}));
    pano->HistoryUndo();
    pano->wait();
    EXPECT_EQ(dpi(), 72.f);
    pano->HistoryRedo();
    pano->wait();
    EXPECT_EQ(dpi(), 300.f);
    EXPECT_EQ(panoId(), 7);
}

// A save in the old form is an export: the panorama keeps its own file, and
// the modified mark says whether that file holds the state. Save never
// rewrites an old-form file in the current form.
TEST_F(PanoFixture, AnOldFormatSaveIsAnExport)
{
    struct Case
    {
        const char *name;
        bool ownFile;    // saved in the current form first
        bool fisheye;    // a projection the old form cannot hold
        bool overOwn;    // the export rewrites the own file
        bool modified;   // after the export
    };
    const Case cases[] = {
        {"never saved, fisheye", false, true, false, true},
        {"saved, fisheye, to another file", true, true, false, false},
        {"saved, fisheye, over its own file", true, true, true, true},
        {"saved, spherical, over its own file", true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        if (c.fisheye) {
            PanoLocker lock(pano.get());
            pano->definition->SetProjection(PROJECTION_FISHEYE);
        }
        calculate();
        const QString own = dir.filePath(QStringLiteral("own.pano"));
        QFile::remove(own);
        if (c.ownFile) {
            ASSERT_TRUE(pano->SaveAs(own, false));
        }
        const QString expectedOwn = c.ownFile ? own : QString();
        const QString target = c.overOwn ? own : dir.filePath(QStringLiteral("old.pano"));
        SignalRecorder names(pano.get(), &Pano::NameChanged);
        ASSERT_TRUE(pano->SaveAs(target, true)) << pano->lastErrorText().toStdString();
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().startsWith("<Version>"));
        EXPECT_EQ(pano->definition->projectFile, expectedOwn);
        EXPECT_EQ(names.count(), 0);
        EXPECT_EQ(dirty(), c.modified);
        // Undoing to the state the export wrote over the own file finds no
        // saved state when the file lost part of it.
        if (c.overOwn) {
            EXPECT_EQ(pano->savedState.isNull(), c.modified);
        }
        // Save writes the own file only while it is in the current form.
        const bool inPlace = c.ownFile && !c.overOwn;
        EXPECT_EQ(pano->CanSaveInPlace(), inPlace);
        if (c.overOwn) {
            SignalRecorder errors(&pano->connector, &ZMessageConnector::errorMessage);
            EXPECT_FALSE(pano->Save());
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors[0][0].toString(),
                      "The project file " + own
                          + " is in the old format: choose a name with Save as, so that it is not replaced by the "
                            "current format without asking.");
            QFile again(own);
            ASSERT_TRUE(again.open(QIODevice::ReadOnly));
            EXPECT_TRUE(again.readAll().startsWith("<Version>"));
            EXPECT_EQ(dirty(), c.modified);
        }
        pano.reset();
    }
}

TEST_F(PanoFixture, ExportsChooseTheWriterByTheEnding)
{
    make();
    const QString ptgui = dir.filePath("ref.ptgui");
    const QString hugin = dir.filePath("ref.hugin");
    const QString ptassembler = dir.filePath("ref.ptassembler");
    ASSERT_TRUE(pano->definition->ExportPtGuiProject(ptgui));
    ASSERT_TRUE(pano->definition->ExportPanoToolsScript(hugin, true));
    ASSERT_TRUE(pano->definition->ExportPanoToolsScript(ptassembler, false));
    auto bytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    struct Case
    {
        const char *name;
        QString reference;
    };
    const Case cases[] = {{"a.ptp", ptassembler}, {"a.pto", hugin}, {"a.PTO", ptgui}, {"a.pts", ptgui}};
    SignalRecorder updated(pano.get(), &Pano::Updated);
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(pano->ExportPanoTools(path)) << c.name;
        EXPECT_EQ(bytes(path), bytes(c.reference)) << c.name;
    }
    ASSERT_TRUE(pano->ExportPapywizard(dir.filePath("p.xml")));
    EXPECT_TRUE(bytes(dir.filePath("p.xml")).contains("papywizard"));
    EXPECT_EQ(updated.count(), 0);
    SignalRecorder errors(&pano->connector, &ZMessageConnector::errorMessage);
    EXPECT_FALSE(pano->ExportPanoTools(dir.filePath("a.pto/b.pto"))); // a file stands for the folder
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(PanoFixture, LogLinesCarryThePanoramaValue)
{
    make("/nowhere/saved.pano", 4);
    SignalRecorder logs(&pano->connector, &ZMessageConnector::logMessage);
    pano->renderer->log("from the renderer\n", QVariant(5));
    pano->optimizer->log("from the optimiser\n", QVariant(QStringLiteral("x")));
    QCoreApplication::processEvents();
    ASSERT_EQ(logs.count(), 2);
    for (const auto &l : logs.list())
        EXPECT_EQ(l[1], QVariant(1004));
    EXPECT_EQ(logs[0][0].toString(), "from the renderer\n");

    logs.clear();
    calculate();
    QCoreApplication::processEvents();
    ASSERT_GE(logs.count(), 3);
    const QString rule = QString(102, QLatin1Char('=')) + "\n";
    EXPECT_EQ(logs[0][0].toString(), rule);
    EXPECT_EQ(logs[1][0].toString(), "======== Loaded \n");
    EXPECT_EQ(logs[2][0].toString(), rule);
    for (const auto &l : logs.list())
        EXPECT_EQ(l[1], QVariant(1004));
}

TEST_F(PanoFixture, ClosingTheEditorFreesAndFlattensOnlyWhenIdle)
{
    make("/nowhere/saved.pano");
    calculate();
    edit("Move", 1);
    calculate();
    ASSERT_FALSE(pano->renderer->layers.isEmpty());

    stubMode = StubMode::Hold;
    edit("Busy", 2);
    ASSERT_TRUE(waitForCalls(3));
    pano->SetEditorOpen(false); // running: only the flag changes
    EXPECT_FALSE(pano->IsEditorOpen());
    EXPECT_FALSE(pano->renderer->layers.isEmpty());
    EXPECT_EQ(pano->history.Count(), 2);
    stubRelease = true;
    pano->wait();

    SignalRecorder requests(pano.get(), &Pano::NeedRenderingPreview);
    pano->SetEditorOpen(false);
    EXPECT_TRUE(pano->renderer->layers.isEmpty());
    EXPECT_TRUE(pano->renderer->floatPreview.IsEmpty());
    EXPECT_EQ(pano->GetHistoryList(), QVector<QString>{">>>Flattened history"});
    EXPECT_EQ(pano->history.SnapshotCount(), 1);
    EXPECT_EQ(requests.count(), 0);

    SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
    pano->SetEditorOpen(true); // idle: a preview
    EXPECT_TRUE(pano->IsEditorOpen());
    EXPECT_EQ(requests.count(), 1);
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
}

TEST_F(PanoFixture, SetDirtyTellsTheEditorWhenIdle)
{
    make("/nowhere/saved.pano");
    SignalRecorder updated(pano.get(), &Pano::Updated);
    pano->SetDirty();
    EXPECT_TRUE(dirty());
    pano->SetDirty(false);
    EXPECT_FALSE(dirty());
    EXPECT_EQ(updated.count(), 2);
    pano->RefreshAdvisor();
    EXPECT_TRUE(pano->generalText.contains("General information"));
}

TEST_F(PanoFixture, ReloadReadsTheProjectAgain)
{
    make();
    ASSERT_TRUE(pano->SaveAs(dir.filePath("r.pano"), false));
    {
        PanoLocker lock(pano.get());
        pano->definition->panoID = 99;
        pano->definition->autoFlags = PanoDatas::AutoCrop | PanoDatas::AutoSave;
        pano->definition->colorConstraintsDirty = false;
    }
    pano->wait();
    SignalRecorder requests(pano.get(), &Pano::NeedRenderingPreview);
    ASSERT_TRUE(pano->Reload()) << pano->lastErrorText().toStdString();
    EXPECT_EQ(requests.count(), 1);
    {
        PanoLocker lock(pano.get());
        EXPECT_NE(pano->definition->panoID, 99);
        EXPECT_EQ(pano->definition->images.size(), 3);
        EXPECT_EQ(pano->definition->autoFlags, PanoDatas::AutoCrop | PanoDatas::AutoSave);
        EXPECT_TRUE(pano->definition->colorConstraintsDirty);
    }
    SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
    ASSERT_TRUE(VoxTest::waitForEmissions(done));
    pano->wait();

    ASSERT_TRUE(QFile::remove(dir.filePath("r.pano")));
    SignalRecorder errors(&pano->connector, &ZMessageConnector::errorMessage);
    const int id = pano->definition->panoID;
    EXPECT_FALSE(pano->Reload());
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(pano->definition->panoID, id);
    EXPECT_EQ(requests.count(), 1);
}

TEST_F(PanoFixture, ClosingABusyPanoramaEndsItsLoop)
{
    make();
    stubMode = StubMode::UntilAborted; // every pass waits for an abort: the loop would start over forever
    pano->StartCalculation();
    ASSERT_TRUE(waitForCalls(1));
    pano.reset();
    SUCCEED();
}

// A drag during a pass: the running pass is not thrown away by each move
// (as the direct connection and the threading manager's Abort would do); it
// ends, is shown, and one more pass renders the last move. An edit that is
// not a move still discards the pass.
TEST_F(PanoFixture, MovesDuringAPassShowItAndTheLastMoveWins)
{
    for (const bool editAfterMoves : {false, true}) {
        SCOPED_TRACE(editAfterMoves);
        SetUp();
        make("/nowhere/saved.pano");
        calculate();
        pano->gpuPreview = 0; // moves ask the processor preview
        const int id = panoId();
        stubMode = StubMode::Hold;
        SignalRecorder done(pano.get(), &Pano::PreviewRenderDone);
        SignalRecorder updated(pano.get(), &Pano::Updated);
        pano->SetMouseTranslation({1}, 300.0f, 200.0f);
        ASSERT_TRUE(waitForCalls(2)); // the first move's pass is held
        for (int k = 1; k <= 5; ++k) {
            pano->SetMouseTranslation({1}, 300.0f + 20.0f * k, 200.0f);
            pano->Abort();
        }
        if (editAfterMoves)
            edit("Edit", 7);
        DenseMatrix last;
        {
            PanoLocker lock(pano.get());
            last = pano->definition->cameras[1].rotation;
        }
        stubRelease = true;
        ASSERT_TRUE(VoxTest::waitForEmissions(done));
        pano->wait();
        EXPECT_EQ(stubCalls.load(), 3);
        EXPECT_EQ(updated.count(), editAfterMoves ? 1 : 2);
        for (const PanoDef *def : {pano->definition, pano->workingCopy})
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    EXPECT_DOUBLE_EQ(def->cameras[1].rotation.Get(r, c), last.Get(r, c));
        ASSERT_GT(pano->layers.size(), 1);
        EXPECT_NEAR(pano->layers[1].centreX, 400.0f, 1.0f);
        EXPECT_NEAR(pano->layers[1].centreY, 200.0f, 1.0f);
        EXPECT_EQ(pano->definition->panoID, editAfterMoves ? 7 : id);
        TearDown();
    }
}

TEST_F(PanoFixture, PreviewRequestsGoOutWithTheDefinitionLockFree)
{
    // The scheduler receives the request: another thread taking the
    // definition lock meanwhile gets it, also when the slot (or the editor
    // around it) held the lock as the request was made.
    make(QString(), 3, false);
    OtherThreadCheck lockers;
    QObject::connect(
        pano.get(), &Pano::NeedRenderingPreview, pano.get(),
        [&](Pano *p) { lockers.check([p] { PanoLocker lock(p); }); }, Qt::DirectConnection);
    SignalRecorder requests(pano.get(), &Pano::NeedRenderingPreview);
    pano->SetMouseTranslation({0}, 1.0f, 2.0f); // requests under its own lock
    EXPECT_EQ(requests.count(), 1);
    {
        PanoLocker held(pano.get());
        pano->SetMouseRotation({1}, 0.5f);
        pano->PanoramaCrop(0.1, 0.9, 0.1, 0.9);
        EXPECT_EQ(requests.count(), 1); // not while the editor holds the lock
    }
    EXPECT_EQ(requests.count(), 3);
    pano->PanoramaCrop(0.2, 0.8, 0.2, 0.8); // requests after its lock
    EXPECT_EQ(requests.count(), 4);
    EXPECT_EQ(lockers.checked, 4);
    EXPECT_EQ(lockers.blocked, 0);
}

} // namespace
