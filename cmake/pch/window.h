// Window libraries: the standard headers and QtCore's object and string. The
// widgets' own headers bring the whole of QtGui: a compiled header holding them
// is so big that loading it took longer than what it saved.
#pragma once

#include "headless.h"

#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
