#pragma once
// WorkspaceValues: every number a workspace file carries, with the values
// each may hold, in one table, and the check that a workspace's numbers are
// all sound before anything of it is opened.
//
// A number outside its range (not a number, infinite, too large for its
// field, or a code the program does not know) refuses the whole file; an
// attribute that is missing or empty is not checked here, since the readers
// give it their own value. Texts of picture numbers (the "link" elements of
// the optimiser options) are checked piece by piece.
#include <QDomElement>
#include <QString>

namespace WorkspaceValues {

// The first number under the workspace root `root` that is outside its
// range, said in plain words with its element, attribute and line; empty
// when every number is sound.
QString Refusal(const QDomElement &root);

} // namespace WorkspaceValues
