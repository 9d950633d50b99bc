#pragma once
// USB arrival and removal notifications: a udev monitor read on the event
// loop. Each arrival or removal of a USB interface posts UM_WRITER_RESCAN to
// the target once, after the notification has been read; every other device
// event is ignored.
#include <QObject>
#include <QPointer>
#include <string>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// Whether one device event asks for a writer search: an interface that
// arrived or was removed. (The writer announces itself through its
// interface; whole devices, hubs and other subsystems are not looked at.)
bool IsWriterRescanEvent(const std::string& action, const std::string& subsystem, const std::string& devtype);
// Whether an interface's class (its "INTERFACE" property, "class/subclass/
// protocol") can be the writer's bridge: the bridge speaks through a
// vendor-specific interface (class 255), so keyboards, disks, hubs and the
// like do not start a search.
bool IsWriterBridgeInterface(const std::string& interfaceClass);

class TUsbDeviceMonitor : public QObject {
    Q_OBJECT
public:
    explicit TUsbDeviceMonitor(QObject* target, QObject* parent = nullptr);
    ~TUsbDeviceMonitor() override;
    // False when the system's device events cannot be followed (no udev, or
    // no access to its socket); the program then searches only at start.
    bool IsActive() const { return notifier_ != nullptr; }
    // Handles one event as the monitor would; true when it posted.
    bool HandleEvent(const std::string& action, const std::string& subsystem, const std::string& devtype);

private:
    void ReadEvents();
    QPointer<QObject> target_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};
