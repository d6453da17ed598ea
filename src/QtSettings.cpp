#include "QtSettings.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdlib>

void applyQtSettings()
{
    // Qt's X platform names a window's instance after RESOURCE_NAME, else after argv[0], and its
    // class after the application's name; OpenCV starts Qt with an empty argv[0], which names
    // neither, so the windows would carry no WM_CLASS at all.
    setenv("RESOURCE_NAME", "edgeInk", 0);
    QCoreApplication::setApplicationName(QStringLiteral("EdgeInk"));
    // The X event reader's debug lines (a queue that grows while the loop is busy). Rules of the
    // user's own (QT_LOGGING_RULES, QT_LOGGING_CONF) come after these and win.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.events.reader.debug=false"));
}
