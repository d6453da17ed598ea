#include "QtSettings.h"

#include "QtPlatform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler qtsOwnHandler = nullptr;

// Qt's X event reader notes in debug lines when its queue grows while the loop is busy, even
// with Qt's debug lines off; everything else goes on to Qt's own handler.
void withoutEventReaderNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && std::strcmp(context.category, "qt.qpa.events.reader") == 0)
        return;
    qtsOwnHandler(type, context, message);
}

} // namespace

void applyQtSettings()
{
    chooseQtPlatform();
    // Qt's X platform names a window's instance after RESOURCE_NAME, else after argv[0], and its
    // class after the application's name; OpenCV starts Qt with an empty argv[0], which names
    // neither, so the windows would carry no WM_CLASS at all.
    setenv("RESOURCE_NAME", "edgeInk", 0);
    QCoreApplication::setApplicationName(QStringLiteral("EdgeInk"));
    // A native Wayland window's app_id, by which the desktop finds the program's desktop entry
    // (its name, its icon), is the desktop file's name, else the program file's.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.edgeink.EdgeInk"));
    // Logging rules of the user's own may ask for those notes.
    if (!std::getenv("QT_LOGGING_RULES") && !std::getenv("QT_LOGGING_CONF"))
        qtsOwnHandler = qInstallMessageHandler(&withoutEventReaderNotes);
}
