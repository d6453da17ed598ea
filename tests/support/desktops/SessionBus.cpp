/*
 * Keeps one named D-Bus connection for the life of the object and sends blocking calls over it.
 * The property methods go through call as well and turn anything but a proper reply into false or
 * an invalid QVariant. The function at the end reads the address a starting session leaves in a
 * file.
 */
#include "SessionBus.h"

#include "ChildProcess.h"

#include <QDBusVariant>

#include <atomic>
#include <sstream>

namespace {

// Each connection of the process goes under a name of its own.
QString connectionName()
{
    static std::atomic<int> made{0};
    // Qt hands out the existing connection for a name already in use, so a shared name would let
    // one object's destructor cut off another's.
    return QStringLiteral("edgeink-tests-%1").arg(++made);
}

} // namespace

SessionBus::SessionBus(const std::string& address, const QString& ownedName)
    : name(connectionName()), connection(QDBusConnection::connectToBus(QString::fromStdString(address), name))
{
    if (connection.isConnected() && !ownedName.isEmpty())
        connection.registerService(ownedName);
}

SessionBus::~SessionBus()
{
    QDBusConnection::disconnectFromBus(name);
}

bool SessionBus::connected() const
{
    return connection.isConnected();
}

QDBusMessage SessionBus::call(const QDBusMessage& method) const
{
    // Waits up to 30 seconds; a failure comes back as a message of another type, not as an
    // exception.
    return connection.call(method, QDBus::Block, 30000);
}

bool SessionBus::setProperty(const QString& service, const QString& path, const QString& interface,
                             const QString& property, const QVariant& value) const
{
    QDBusMessage set = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    // Set takes its value as a D-Bus variant, hence the wrapping; a bare bool would not match its
    // signature.
    set << interface << property << QVariant::fromValue(QDBusVariant(value));
    return call(set).type() == QDBusMessage::ReplyMessage;
}

QVariant SessionBus::property(const QString& service, const QString& path, const QString& interface,
                              const QString& property) const
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << property;
    const QDBusMessage reply = call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
}

std::string busAddressIn(const std::filesystem::path& file)
{
    // Reading one word drops echo's newline; an empty file gives an empty address, which callers
    // take as not ready yet.
    std::istringstream in(readFile(file));
    std::string address;
    in >> address;
    return address;
}
