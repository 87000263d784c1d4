#pragma once

#include <QString>

// A statement text as the program records it (the SQL history): every
// password literal replaced by N'****' — the value of a PASSWORD = clause
// (OLD_PASSWORD, SECRET and the named arguments @passwd, @old, @new too) and
// the password arguments of sp_addlogin and sp_password. The rest of the
// text stays as it is.
QString MaskPasswords(const QString &text);
