#include "system/x11paste.h"

#include "system/xcbconnection.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
xcb_connection_t* conn(void* c)
{
    return static_cast<xcb_connection_t*>(c);
}

// The keycode that gives `keysym` unshifted (0 where the keyboard has none).
xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    if (!map)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    xcb_keycode_t found = 0;
    for (int i = 0; i < count && !found; ++i)
        if (syms[i * map->keysyms_per_keycode] == keysym)
            found = xcb_keycode_t(setup->min_keycode + i);
    free(map);
    return found;
}

constexpr xcb_keysym_t ControlL = 0xffe3, ShiftL = 0xffe1, Insert = 0xff63, LowerV = 0x0076;
} // namespace

std::unique_ptr<TX11Paster> TX11Paster::Create()
{
    xcb_connection_t* c = QtXcbConnection();
    if (!c)
        return {};
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(c, &xcb_test_id);
    if (!test || !test->present)
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return std::unique_ptr<TX11Paster>(new TX11Paster(c, screen->root));
}

TX11Paster::TX11Paster(void* connection, quint32 root)
    : m_connection(connection), m_root(root), m_poll(new QTimer(this))
{
    xcb_connection_t* c = conn(m_connection);
    m_activeAtom = InternAtom(c, "_NET_ACTIVE_WINDOW");
    m_wmStateAtom = InternAtom(c, "WM_STATE");
    // Qt takes the pointer (and, with it, the keys of its popups) as XInput 2 events, which
    // carry the user's times too.
    static const char xinput[] = "XInputExtension";
    xcb_query_extension_reply_t* extension = xcb_query_extension_reply(
        c, xcb_query_extension(c, uint16_t(sizeof xinput - 1), xinput), nullptr);
    if (extension && extension->present)
        m_xinput = extension->major_opcode;
    free(extension);
    // Told of the root's property changes, adding to what Qt asked for there.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, m_root), nullptr);
    const uint32_t mask =
        (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    free(attributes);
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    qGuiApp->installNativeEventFilter(this);
    // The window with the keys before the start, if it is still there: the property may
    // still name a window of an earlier run of the program, whose id this run's window may get.
    const quint32 now = activeWindow();
    if (now && !ours(now) && viewable(now))
        m_previous = now;
    m_poll->setInterval(10);
    connect(m_poll, &QTimer::timeout, this, &TX11Paster::step);
}

TX11Paster::~TX11Paster()
{
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool TX11Paster::IsTerminal(QByteArrayView instance, QByteArrayView windowClass)
{
    static constexpr std::array<const char*, 16> terminals = {
        "xterm",      "uxterm",         "urxvt",
        "rxvt",       "gnome-terminal", "gnome-terminal-server",
        "konsole",    "xfce4-terminal", "mate-terminal",
        "lxterminal", "terminator",     "tilix",
        "kitty",      "alacritty",      "st-256color",
        "qterminal"};
    for (const char* name : terminals)
        if (instance.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0 ||
            windowClass.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

quint32 TX11Paster::activeWindow() const
{
    xcb_connection_t* c = conn(m_connection);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_root, m_activeAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    quint32 window = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        window = *static_cast<const quint32*>(xcb_get_property_value(reply));
    free(reply);
    return window;
}

namespace {
bool oneOfOurWindows(quint32 window)
{
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && quint32(w->winId()) == window)
            return true;
    return false;
}
} // namespace

bool TX11Paster::ours(quint32 window) const
{
    if (oneOfOurWindows(window))
        return true;
    // A dialog the desktop put over one of ours, on our behalf (a portal's question): the user
    // was in this program then too.
    xcb_connection_t* c = conn(m_connection);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    quint32 parent = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        parent = *static_cast<const quint32*>(xcb_get_property_value(reply));
    free(reply);
    return parent && parent != window && oneOfOurWindows(parent);
}

void TX11Paster::Map(QWindow* window)
{
    xcb_connection_t* c = conn(m_connection);
    xcb_map_window(c, xcb_window_t(window->winId()));
    xcb_flush(c);
}

bool TX11Paster::Mapped(QWindow* window) const
{
    return viewable(quint32(window->winId()));
}

bool TX11Paster::Withdrawn(QWindow* window) const
{
    xcb_connection_t* c = conn(m_connection);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, xcb_window_t(window->winId()), m_wmStateAtom, m_wmStateAtom, 0, 1),
        nullptr);
    // WithdrawnState is 0; no property at all is as withdrawn.
    const bool withdrawn = !reply || xcb_get_property_value_length(reply) < 4 ||
                           *static_cast<const quint32*>(xcb_get_property_value(reply)) == 0;
    free(reply);
    return withdrawn;
}

bool TX11Paster::keyboardIn(quint32 window) const
{
    xcb_connection_t* c = conn(m_connection);
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t at = focus ? focus->focus : xcb_window_t(XCB_NONE);
    free(focus);
    // The focus may be on a window inside it: walked up towards the root.
    for (int depth = 0;
         depth < 32 && at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT && at != m_root;
         ++depth) {
        if (at == window)
            return true;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
        at = tree ? tree->parent : xcb_window_t(XCB_NONE);
        free(tree);
    }
    return false;
}

bool TX11Paster::viewable(quint32 window) const
{
    xcb_connection_t* c = conn(m_connection);
    xcb_get_window_attributes_reply_t* there =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool shown = there && there->map_state == XCB_MAP_STATE_VIEWABLE;
    free(there);
    return shown;
}

bool TX11Paster::modifiersDown() const
{
    xcb_connection_t* c = conn(m_connection);
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    xcb_get_modifier_mapping_reply_t* mods =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    bool down = false;
    if (keymap && mods) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods);
        const int n = xcb_get_modifier_mapping_keycodes_length(mods);
        for (int i = 0; i < n && !down; ++i)
            down = codes[i] && (keymap->keys[codes[i] / 8] & (1 << (codes[i] % 8)));
    }
    free(keymap);
    free(mods);
    return down;
}

void TX11Paster::activeChanged(quint32 now, quint32 time)
{
    if (!now) {
        if (!m_noneSince)
            m_noneSince = time;
        return;
    }
    // No X window with the keys for a while: the user was in a window X cannot see (one on
    // Wayland itself), and the window before it is not where they were typing. Window managers
    // pass through none for a moment between two windows; that is not counted. The while is
    // measured in the server's times of the changes, which a busy program reads late.
    if (m_noneSince && quint32(time - *m_noneSince) >= quint32(NoneCountsAfterMs)) {
        m_previous = 0;
        m_elsewhere = true;
    }
    m_noneSince.reset();
    if (!ours(now)) {
        m_previous = now;
        m_elsewhere = false;
    }
}

bool TX11Paster::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_PROPERTY_NOTIFY: {
        auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
        m_lastTime = change->time;
        if (change->window == m_root && change->atom == m_activeAtom)
            activeChanged(activeWindow(), change->time);
        break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: m_lastTime = reinterpret_cast<xcb_key_press_event_t*>(event)->time; break;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
        m_lastTime = reinterpret_cast<xcb_button_press_event_t*>(event)->time;
        break;
    case XCB_GE_GENERIC: {
        // An XInput 2 device event: its type at byte 8, its time at byte 12. Window managers
        // that check activation times (mutter) refuse one older than the user's last
        // click, so the double-click's own time must be the one used.
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (!m_xinput || generic->extension != m_xinput)
            break;
        const auto* bytes = reinterpret_cast<const uint8_t*>(event);
        uint16_t type;
        std::memcpy(&type, bytes + 8, sizeof type);
        // XI_KeyPress, XI_KeyRelease, XI_ButtonPress, XI_ButtonRelease, XI_TouchBegin,
        // XI_TouchEnd
        if ((type >= 2 && type <= 5) || type == 18 || type == 20)
            std::memcpy(&m_lastTime, bytes + 12, sizeof m_lastTime);
        break;
    }
    default: break;
    }
    return false;
}

void TX11Paster::Paste(std::function<void(bool)> beforeKey, std::function<void(bool)> done)
{
    m_poll->stop();
    m_beforeKey = std::move(beforeKey);
    m_done = std::move(done);
    m_target = m_previous;
    xcb_connection_t* c = conn(m_connection);
    // Gone, never known, or (its id taken since by a window of ours) the program itself:
    // nothing is sent anywhere.
    if (!m_target || ours(m_target) || !viewable(m_target)) {
        finish(false);
        return;
    }
    // Asked for as the user's own act (source 2), with a real time, so that no focus-stealing
    // rule stops it.
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = m_target;
    ask.type = m_activeAtom;
    ask.data.data32[0] = 2;
    ask.data.data32[1] = m_lastTime;
    ask.data.data32[2] = activeWindow();
    xcb_send_event(c, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    m_stage = Stage::Activating;
    m_since.start();
    m_poll->start();
}

void TX11Paster::GiveBack(QWindow* window, std::function<void(bool)> done)
{
    m_poll->stop();
    m_beforeKey = nullptr;
    m_done = std::move(done);
    m_giving = window;
    m_stage = Stage::ReleasingToGive;
    m_since.start();
    m_poll->start();
    step();
}

void TX11Paster::step()
{
    if (m_stage == Stage::ReleasingToGive) {
        // Keys the user still holds would go with the paste's.
        if (modifiersDown()) {
            if (m_since.elapsed() > ModifiersMs)
                finish(false);
            return;
        }
        if (!m_giving) {
            finish(false);
            return;
        }
        m_giving->showMinimized();
        m_stage = Stage::Giving;
        m_since.start();
        m_noneFor.invalidate();
        return;
    }
    if (m_stage == Stage::Giving) {
        const quint32 now = activeWindow();
        if (now && !ours(now)) {
            finish(false); // an X window: not the one the user came from
            return;
        }
        if (!now && !m_noneFor.isValid())
            m_noneFor.start();
        else if (now)
            m_noneFor.invalidate();
        if (m_noneFor.isValid() && m_noneFor.elapsed() >= GivenBackAfterMs) {
            finish(true);
            return;
        }
        if (m_since.elapsed() > ActivationMs)
            finish(false);
        return;
    }
    if (m_stage == Stage::Activating) {
        // Active as the window manager says, and with the X server's keyboard focus: a window
        // manager names a window active when it offers it the keys (WM_TAKE_FOCUS), and the
        // window takes them itself a moment later; a key sent in between goes to the window
        // before, this program's, where Insert would add a phrase. A window manager that
        // never moves the focus into the window is taken at its word once the time is up.
        const bool active = activeWindow() == m_target;
        if (active && (keyboardIn(m_target) || m_since.elapsed() > ActivationMs)) {
            m_stage = Stage::Releasing;
            m_since.start();
        } else if (!active && m_since.elapsed() > ActivationMs) {
            finish(false);
            return;
        }
    }
    if (m_stage == Stage::Releasing) {
        if (activeWindow() != m_target) {
            finish(false); // the user went elsewhere meanwhile
            return;
        }
        if (modifiersDown()) {
            if (m_since.elapsed() > ModifiersMs)
                finish(false);
            return;
        }
        xcb_connection_t* c = conn(m_connection);
        xcb_get_property_reply_t* wmClass = xcb_get_property_reply(
            c, xcb_get_property(c, 0, m_target, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
            nullptr);
        QByteArray names;
        if (wmClass)
            names = QByteArray(static_cast<const char*>(xcb_get_property_value(wmClass)),
                               xcb_get_property_value_length(wmClass));
        free(wmClass);
        const QList<QByteArray> parts = names.split('\0');
        const bool terminal = IsTerminal(
            parts.value(0), parts.size() > 1 ? QByteArrayView(parts.at(1)) : QByteArrayView());
        if (m_beforeKey)
            m_beforeKey(terminal);
        // A keyboard without the key (a Russian layout has no "v") sends nothing: that is no
        // paste, and is said as none.
        finish(sendKeys(terminal));
    }
}

bool TX11Paster::sendKeys(bool terminal)
{
    xcb_connection_t* c = conn(m_connection);
    const xcb_keycode_t modifier = keycodeOf(c, terminal ? ShiftL : ControlL);
    const xcb_keycode_t key = keycodeOf(c, terminal ? Insert : LowerV);
    if (!modifier || !key)
        return false;
    for (const auto& [type, code] :
         {std::pair{XCB_KEY_PRESS, modifier}, std::pair{XCB_KEY_PRESS, key},
          std::pair{XCB_KEY_RELEASE, key}, std::pair{XCB_KEY_RELEASE, modifier}})
        xcb_test_fake_input(c, uint8_t(type), code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    return true;
}

void TX11Paster::finish(bool sent)
{
    m_poll->stop();
    m_stage = Stage::Idle;
    m_giving = nullptr;
    if (auto done = std::exchange(m_done, nullptr))
        done(sent);
}
