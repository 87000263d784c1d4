#pragma once

#include <QString>

// File-dialog filters are kept as the settings and the windows write them,
// "description|pattern|description|pattern" with patterns separated by ";".
// Qt's dialogs take "description (pattern pattern);;...". A description that
// already ends with its pattern in parentheses is kept as it is; "*.*" becomes
// "*", since a file name without a dot must match "all files" here. A trailing
// description without a pattern is dropped.
QString VclFilterToQt(const QString &filter);
