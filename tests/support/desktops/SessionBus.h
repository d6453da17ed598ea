#pragma once

#include <QDBusConnection>
#include <QDBusMessage>

#include <filesystem>
#include <string>

// A connection of the tests' own to a desktop session's D-Bus, closed with this: calls answered
// or failed within 30 s. Where a name is given, the connection owns it first, as a desktop's own
// tool does that the compositor answers alone (GNOME Shell's screenshot answers the owner of
// org.gnome.Screenshot).
class SessionBus {
public:
    explicit SessionBus(const std::string& address, const QString& ownedName = {});
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    ~SessionBus();

    bool connected() const;
    // The method's reply; an error message where it failed.
    QDBusMessage call(const QDBusMessage& method) const;
    // A property of an object, set through org.freedesktop.DBus.Properties; whether it was.
    bool setProperty(const QString& service, const QString& path, const QString& interface,
                     const QString& property, const QVariant& value) const;
    // A property read; an invalid value where it could not be.
    QVariant property(const QString& service, const QString& path, const QString& interface,
                      const QString& property) const;

private:
    QString name;
    QDBusConnection connection;
};

// The bus address a session's start wrote into the file; empty before it has.
std::string busAddressIn(const std::filesystem::path& file);
