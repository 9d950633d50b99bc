#pragma once
// The window messages through which popups, frames and the window itself defer
// work to the event loop. Each is a QEvent type numbered QEvent::User plus the
// message's offset above the first user message number, always posted (never
// sent), so the work runs after the poster's own handler has finished.
#include <QEvent>
#include <cstdint>

namespace uievent {

// Our window messages are numbered from 0x400 up (the numbers the project
// and its tests use); each becomes a QEvent type at the same offset above User.
constexpr int kUserBase = 0x400;
constexpr QEvent::Type MessageType(int number)
{
    return static_cast<QEvent::Type>(QEvent::User + (number - kUserBase));
}

} // namespace uievent

constexpr QEvent::Type UM_SILENCE_SET = uievent::MessageType(0x501);
constexpr QEvent::Type UM_GROUP_INDEX_SET = uievent::MessageType(0x502);
constexpr QEvent::Type UM_IOCFG_HIDE_EDITOR = uievent::MessageType(0x503);
constexpr QEvent::Type UM_IOCFG_SHOW_EDITOR = uievent::MessageType(0x504);
constexpr QEvent::Type UM_OPTIONS_CHANGED = uievent::MessageType(0x505);
constexpr QEvent::Type UM_POWERON_CLEARED = uievent::MessageType(0x506);
constexpr QEvent::Type UM_MULTIGROUP_SET = uievent::MessageType(0x507);
constexpr QEvent::Type UM_SECT_EDITOR_HIDE = uievent::MessageType(0x508);
constexpr QEvent::Type UM_GROUP_EDITOR_HIDE = uievent::MessageType(0x509);
constexpr QEvent::Type UM_WRITER_RESCAN = uievent::MessageType(0x510);
constexpr QEvent::Type UM_SECT_PLAYRATE_SET = uievent::MessageType(0x520);

// A posted window message with its two values. Only UM_SECT_PLAYRATE_SET
// carries data (the section and the new rate); the others carry zeros.
class TUiMessage : public QEvent {
public:
    explicit TUiMessage(QEvent::Type type, std::uintptr_t wParam = 0, std::intptr_t lParam = 0)
        : QEvent(type), WParam(wParam), LParam(lParam) {}
    std::uintptr_t WParam;
    std::intptr_t LParam;
};

// Posts a message to a window (or any object); the event loop delivers it
// later and owns it meanwhile.
void PostUiMessage(QObject* target, QEvent::Type type, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
