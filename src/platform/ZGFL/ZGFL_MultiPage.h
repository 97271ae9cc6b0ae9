#pragma once
// Multi-page files beyond gflFileClose: closing with the result of completing
// the file, for callers that must know whether it was written.
#include "ZGFL/ZGFL.h"

// Completes and closes the file as gflFileClose does, and says how that went:
// GFL_NO_ERROR when the complete file is now under its final name; the code of
// a page that failed before; GFL_ERROR_BAD_PARAMETERS when no page was added;
// GFL_ERROR_FILE_WRITE when completing the file failed (disk full). In every
// case but the first nothing was written under the final name. Null allowed.
GFL_ERROR gflFileCloseChecked(GFL_FILE_HANDLE handle);

// Closes the file without completing it: nothing is written under its final
// name (an old file there stays) and its partial file goes. Null allowed.
void gflFileDiscard(GFL_FILE_HANDLE handle);
