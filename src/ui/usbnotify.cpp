#include "ui/usbnotify.h"

#include <QSocketNotifier>
#include <libudev.h>

#include "ui/uievents.h"

bool IsWriterRescanEvent(const std::string& action, const std::string& subsystem, const std::string& devtype)
{
    return (action == "add" || action == "remove") && subsystem == "usb" && devtype == "usb_interface";
}

TUsbDeviceMonitor::TUsbDeviceMonitor(QObject* target, QObject* parent) : QObject(parent), target_(target)
{
    udev_ = udev_new();
    if (!udev_)
        return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_)
        return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_interface") < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0)
        return;
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0)
        return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TUsbDeviceMonitor::ReadEvents);
}

TUsbDeviceMonitor::~TUsbDeviceMonitor()
{
    delete notifier_;
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

bool TUsbDeviceMonitor::HandleEvent(const std::string& action, const std::string& subsystem, const std::string& devtype)
{
    if (!IsWriterRescanEvent(action, subsystem, devtype))
        return false;
    PostUiMessage(target_, UM_WRITER_RESCAN);
    return true;
}

bool IsWriterBridgeInterface(const std::string& interfaceClass)
{
    return interfaceClass.rfind("255/", 0) == 0;
}

void TUsbDeviceMonitor::ReadEvents()
{
    // The socket is non-blocking: read what is there, never wait.
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
        const auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
        if (IsWriterBridgeInterface(text(udev_device_get_property_value(dev, "INTERFACE"))))
            HandleEvent(text(udev_device_get_action(dev)), text(udev_device_get_subsystem(dev)),
                        text(udev_device_get_devtype(dev)));
        udev_device_unref(dev);
    }
}
