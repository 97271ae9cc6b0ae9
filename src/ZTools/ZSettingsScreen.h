#pragma once
// Screening of a settings file's typed values before QSettings reads them.
//
// QSettings writes values of other types than text in typed forms:
// "@ByteArray(...)", "@Rect(x y w h)", "@Size(w h)", "@Point(x y)", and
// "@Variant(...)" / "@DateTime(...)" holding a value in QDataStream form
// (Qt 4.0's stream for "@Variant", Qt 5.6's for "@DateTime"), spelt with the
// INI escapes (\0, \x87, \" ...). Qt 5.15 hands the stream to QDataStream
// whatever it holds: a damaged one can declare a list or a polygon of
// billions of elements, which Qt allocates before it reads them, and the
// process ends before any window; a date and time of a time zone names a
// file under the system's zone folder, which Qt opens as it reads. The
// screen reads the file as QSettings does (lines, sections, keys, quotes and
// escapes, with our own reader) and walks each stream by hand: a value passes
// when it is of a type Qt writes into a settings file (numbers, characters,
// texts, byte and bit arrays, lists and maps, dates and times, addresses,
// identifiers, locales, regular expressions, easing curves, JSON and CBOR,
// colours, fonts, pens, brushes, palettes, key sequences, geometry, matrices,
// regions, text formats, cursors and pictures) and every length and count
// lies within the bytes that are there, so that nothing Qt allocates as it
// reads is larger than the file; a picture is a PNG file of at most 2^24
// pixels, read chunk by chunk; a time zone is named by a plain zone name
// (letters, digits, "_", "-", "+" and single "/" between them). A value of
// any other type is damaged, as Qt's reader of it is not known to be
// bounded. A key whose value does not pass is damaged; the file without the
// lines of its damaged keys is what the store then reads.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ZSettingsScreen {

struct Screened
{
    QStringList damagedKeys; // "group/name", in file order
    QByteArray kept;         // the file without the lines of those keys
};

// Screens INI text as QSettings reads it.
Screened screen(const QByteArray &ini);

// Whether one value, as QSettings has it after the INI escapes, decodes to a
// value of a known type (text that is no typed form always does).
bool decodes(const QString &value);

// Why the damaged values of a file could not be set aside.
struct Failure
{
    QString keys;   // the damaged keys, as shownKeys() gives them
    QString reason; // why the copy or the rewrite failed
};

// Up to five keys (each cut to 60 characters, control characters shown as
// "?"), then "and N more".
QString shownKeys(const QStringList &keys);

// Screens the settings file at `path` (nothing when it is missing or clean).
// When keys are damaged, the file as it was is kept beside it under a new
// name (".damaged", then ".damaged-2", ...; nothing is overwritten) and the
// file is rewritten without them. Returns the message that says which file
// and keys were set aside; empty when nothing was. When the damaged copy or
// the rewrite fails, `failure` receives why (the file is then not to be read
// by QSettings as it is) and an empty text is returned.
QString setAside(const QString &path, Failure *failure);

// The messages for a file whose values could not be set aside: the user's
// own file, so that nothing is read; a file the store only falls back on
// (the system's), left out on its own.
QString notReadMessage(const QString &path, const Failure &failure);
QString leftOutMessage(const QString &path, const Failure &failure);

} // namespace ZSettingsScreen
