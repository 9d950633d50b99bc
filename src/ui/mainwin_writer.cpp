// Writer page: detection, download and hand-off.
#include "ui/mainwin.h"

#include "ui/usbnotify.h"

void TMainForm::InitWriterPart() {}

void TMainForm::RegisterWriterNotification()
{
    if (!WriterNotify)
        WriterNotify = new TUsbDeviceMonitor(this, this);
}

void TMainForm::UnregisterWriterNotification()
{
    delete WriterNotify;
    WriterNotify = nullptr;
}

void TMainForm::LoadUsbBridge() {}
void TMainForm::DetectWriterLocked() {}
