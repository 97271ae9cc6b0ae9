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

// Whether the tag-text document shows that the file was cut short at the end
// of a section: a picture without its camera (or, in a file of this
// program's writer, which names the application, without its colour record
// or its projection, or without the sections it always writes after the
// last one the file holds, when `text`, the file's bytes, ends as such a cut
// leaves it), or a picture that a layer, a stack, the mask or a match names
// and the file lacks (without `byNames`, only what the sections themselves
// show). A section missing before the last one the file holds was taken out
// of a whole file: it reads as missing. Without `text` the file's end is
// taken as one a cut may leave.
bool tagTextIsCut(const QDomElement &root, bool byNames = true, const QByteArray &text = QByteArray());

} // namespace ProjectValueChecks
