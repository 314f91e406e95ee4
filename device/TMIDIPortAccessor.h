#pragma once
// The system's MIDI devices as port entries "<port id>;<device name>", each
// with a persistent identity (a GUID) kept in a settings store below
// "/preferences/SystemPorts/" and matched to devices by name. The store is
// the default settings store unless the program names its own.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>

class QSettings;

class TMIDIPortAccessor {
public:
    enum Direction { Input = 0, Output = 1 };

    virtual ~TMIDIPortAccessor();
    // The identities of a direction ordered by the port id in front of their
    // entries (entries without ';' left out; of two with the same id the
    // later in map order wins).
    virtual void portIds(int direction, QList<QUuid>& ids) const;
    // The entry of an identity (inputs searched first), or "0;<unknown port name>".
    virtual QString portName(const QUuid& id) const;
    // The device name part of portName: everything after the first ';'.
    virtual QString portDeviceName(const QUuid& id) const;
    // The port id part of the entry; 0 for an unknown identity.
    virtual int portDeviceNumber(const QUuid& id) const;

    // The entries of a direction in map (identity) order.
    QStringList portEntries(int direction) const;

protected:
    const QMap<QUuid, QString>& entries(int direction) const;
    QMap<QUuid, QString>& entries(int direction);

    QMap<QUuid, QString> m_inputEntries;
    QMap<QUuid, QString> m_outputEntries;
};

class TUniMIDIPortAccessor : public TMIDIPortAccessor {
public:
    virtual int deviceCount(int direction) const = 0;
    // Empty when the device's name cannot be read.
    virtual QString deviceName(int direction, int index) const = 0;

    // Rebuilds both maps from the devices and the stored identities and
    // writes the identities back when they changed.
    void refresh();

    // Where every accessor of the process keeps the identities from now on
    // (the editor: its own settings); an empty function means the default
    // settings store. GUI thread only, like refresh.
    using IdentityStore = std::function<std::unique_ptr<QSettings>()>;
    static void setIdentityStore(IdentityStore store);
    static std::unique_ptr<QSettings> openIdentityStore();
};

class TWinMIDIPortAccessor : public TUniMIDIPortAccessor {
public:
    // Makes one and refreshes it at once.
    static TWinMIDIPortAccessor* create();
    // Makes one that reads the system's ports at its first refresh.
    static TWinMIDIPortAccessor* createUnread();

    int deviceCount(int direction) const override;
    QString deviceName(int direction, int index) const override;

private:
    TWinMIDIPortAccessor() = default;
};
