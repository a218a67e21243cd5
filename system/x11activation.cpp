#include "system/x11activation.h"

#include "system/startupid.h"
#include "system/xcbconnection.h"

#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
// A time from the server itself: the time of a property change on a window of a connection of
// our own, which Qt's event reader does not share.
xcb_timestamp_t serverTime()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return XCB_CURRENT_TIME;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window, screen->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0,
                        nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool property = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (property)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (property)
            break;
    }
    xcb_disconnect(c);
    return time;
}

void sendStartupMessage(xcb_connection_t* c, xcb_window_t root, xcb_window_t from,
                        const QByteArray& message)
{
    // In pieces of 20 bytes, the first of type BEGIN, ending with its NUL.
    const xcb_atom_t begin = InternAtom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = InternAtom(c, "_NET_STARTUP_INFO");
    const QByteArray whole = message + '\0';
    for (qsizetype at = 0; at < whole.size(); at += 20) {
        xcb_client_message_event_t piece{};
        piece.response_type = XCB_CLIENT_MESSAGE;
        piece.format = 8;
        piece.window = from;
        piece.type = at == 0 ? begin : more;
        std::memcpy(piece.data.data8, whole.constData() + at,
                    size_t(qMin<qsizetype>(20, whole.size() - at)));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&piece));
    }
}
} // namespace

bool ActivateOnX11(QWindow* window, const QByteArray& startupId, quint32 userTime)
{
    xcb_connection_t* c = QtXcbConnection();
    if (!window || !c)
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_timestamp_t time = userTime ? userTime : StartupIdTime(startupId);
    if (time == XCB_CURRENT_TIME)
        time = serverTime();

    if (!startupId.isEmpty()) {
        // The window the launch led to (the startup-notification rules for a window that was
        // already there), then the end of its feedback.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, InternAtom(c, "_NET_STARTUP_ID"),
                            InternAtom(c, "UTF8_STRING"), 8, uint32_t(startupId.size()),
                            startupId.constData());
        sendStartupMessage(c, root, id, StartupRemoveMessage(startupId));
    }
    if (time != XCB_CURRENT_TIME) {
        // Where Qt keeps the window's user time: a window of its own that the top level names.
        xcb_window_t userTimeWindow = id;
        const auto cookie = xcb_get_property(c, 0, id, InternAtom(c, "_NET_WM_USER_TIME_WINDOW"),
                                             XCB_ATOM_WINDOW, 0, 1);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(c, cookie, nullptr), std::free);
        if (reply && xcb_get_property_value_length(reply.get()) == 4)
            std::memcpy(&userTimeWindow, xcb_get_property_value(reply.get()), 4);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, userTimeWindow,
                            InternAtom(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &time);
    }
    // Asked as the application (source 1), with the time: the window manager's own rules judge
    // it, as they judge any program started by the user.
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = id;
    ask.type = InternAtom(c, "_NET_ACTIVE_WINDOW");
    ask.data.data32[0] = 1;
    ask.data.data32[1] = time;
    ask.data.data32[2] = XCB_NONE;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    return true;
}
