#pragma once
// The ranges of the numbers a ".pano" project carries, checked on the parsed
// document before a definition is built from it: one table per form (XML and
// tag-text) of element, attribute or tag, and rule. A project whose value lies
// outside its range is refused rather than read with the value replaced.
//
// Only numbers are checked: a text that is not a number at all keeps reading
// as 0, and a missing value keeps its default. The lens values of the cameras
// (focal length, distortion, offsets, orientation) are checked on the built
// cameras, where the refusal names the picture (PanoDefFactory).
#include <QByteArray>
#include <QString>

class QDomElement;

namespace ProjectValueChecks {

// The largest width or height, in pixels, that a render makes (the render
// settings offer no more).
constexpr int kMaxOutputSide = 10000000;

// The first value of the XML document under `root` ("pano") outside its
// range, described in plain words ("the element ... has ... = ..., which
// ..."); empty when every value is sound.
QString xmlFault(const QDomElement &root);
// The same for a tag-text document, read wrapped in its root element.
QString tagTextFault(const QDomElement &root);

// Whether the tag-text document shows that the file was cut short: its
// text, `text` (the file's bytes), ends as a cut can leave it after a
// section's end (without `text` the end is taken as one a cut may leave),
// and the file lacks what would have followed there: the last picture's
// camera, or in a file of this program's writer, which names the
// application, the last picture's colour record or the sections the writer
// always puts after the last one the file holds; or (with `byNames`) a
// layer, a stack or the mask names a picture the file lacks. A section
// missing before the last one the file holds was taken out of a whole file:
// it reads as missing (a new panorama's values), or, for a picture's camera,
// refuses the file by name (tagTextPictureWithoutCamera).
bool tagTextIsCut(const QDomElement &root, bool byNames = true, const QByteArray &text = QByteArray());

// The first picture (numbered from 0, as the file numbers them) for which a
// tag-text file holds no "Camera" section, a section the file needs; -1 when
// every picture has one.
int tagTextPictureWithoutCamera(const QDomElement &root);

} // namespace ProjectValueChecks
