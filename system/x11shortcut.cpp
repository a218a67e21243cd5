/*
 * Turns a key combination into passive key grabs on the root window of Qt's own X connection, then
 * picks the matching presses out of Qt's native events and emits them as a signal. Grab asks the
 * server for its keyboard and modifier maps, because keycodes and the bits for Alt, Super and Num
 * Lock differ between keyboards. What it finds is kept in the members, and both release and the
 * event filter go by them, so they must describe the grabs in force. An empty keycode list means
 * nothing is grabbed.
 */
#include "system/x11shortcut.h"

#include "system/xcbconnection.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {
xcb_connection_t* conn(void* c)
{
    return static_cast<xcb_connection_t*>(c);
}

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The keyboard's map: the keysyms of every keycode.
Reply<xcb_get_keyboard_mapping_reply_t> keyboardMapping(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends are included: keycodes 8 to 255 make 248, which still fits the request's 8-bit
    // count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    return Reply<xcb_get_keyboard_mapping_reply_t>(
        xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr),
        std::free);
}

// The modifier bit (Mod1 to Mod5) a key of these keysyms sets, where the keyboard has one.
quint16 modifierOf(xcb_connection_t* c, std::initializer_list<xcb_keysym_t> keysyms,
                   quint16 otherwise)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const Reply<xcb_get_keyboard_mapping_reply_t> map = keyboardMapping(c);
    Reply<xcb_get_modifier_mapping_reply_t> mods(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), std::free);
    // Without either map, the caller's conventional bit has to do.
    if (!map || !mods)
        return otherwise;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mods.get());
    const int perModifier = mods->keycodes_per_modifier;
    // The modifier map has eight rows: Shift, Lock, Control, then Mod1 to Mod5. The row number is
    // also the bit number, so row 3 gives 8 (Mod1) and row 6 gives 64 (Mod4).
    for (int modifier = 3; modifier < 8; ++modifier) // Mod1 to Mod5
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            // Unused slots hold keycode 0. Skipping them also keeps the index into the keysyms
            // from going negative.
            if (code < setup->min_keycode || code > setup->max_keycode)
                continue;
            for (int level = 0; level < map->keysyms_per_keycode; ++level)
                for (const xcb_keysym_t keysym : keysyms)
                    if (syms[(code - setup->min_keycode) * map->keysyms_per_keycode + level] ==
                        keysym)
                        return quint16(1 << modifier);
        }
    return otherwise;
}

// Every keycode that types `keysym` on the keyboard's first level.
std::vector<quint8> keycodesOf(xcb_connection_t* c, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const Reply<xcb_get_keyboard_mapping_reply_t> map = keyboardMapping(c);
    std::vector<quint8> found;
    if (!map)
        return found;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    // Several keys may carry the same keysym, so the search does not stop at the first.
    for (int i = 0; i < count; ++i)
        if (syms[i * map->keysyms_per_keycode] == keysym)
            found.push_back(quint8(setup->min_keycode + i));
    return found;
}
} // namespace

std::unique_ptr<TX11Shortcut> TX11Shortcut::Create()
{
    xcb_connection_t* c = QtXcbConnection();
    if (!c)
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The constructor is private, out of std::make_unique's reach.
    return std::unique_ptr<TX11Shortcut>(new TX11Shortcut(c, screen->root));
}

TX11Shortcut::TX11Shortcut(void* connection, quint32 root) : m_connection(connection), m_root(root)
{
    // Needs the application object to exist already. The base class's destructor takes the filter
    // out again.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TX11Shortcut::~TX11Shortcut()
{
    // The connection is Qt's and only borrowed, so it must still be open here.
    release();
}

void TX11Shortcut::release()
{
    // Ungrabbing needs the same keycodes and modifier states as the grabs, so this must run before
    // the members take new values. With empty lists it only flushes, so calling it again does no
    // harm.
    xcb_connection_t* c = conn(m_connection);
    for (const quint8 code : m_keycodes)
        for (const quint16 variant : m_variants)
            xcb_ungrab_key(c, code, m_root, quint16(m_modifiers | variant));
    xcb_flush(c);
    m_keycodes.clear();
    m_variants.clear();
}

QString TX11Shortcut::Grab(const std::optional<TKeyCombo>& combo)
{
    // The old grabs go first, while the members still describe them; they are gone even if the new
    // combination fails.
    release();
    if (!combo)
        return {};
    xcb_connection_t* c = conn(m_connection);
    const std::vector<quint8> codes = keycodesOf(c, combo->X11Keysym());
    // Also the outcome when the keyboard map could not be fetched.
    if (codes.empty())
        return QStringLiteral("このキーボードには %1 のキーがありません")
            .arg(TKeyCombo{{}, combo->key}.Shown());
    // Shift and Control have fixed bits in X; Alt and Super are looked up in the modifier map.
    quint16 modifiers = 0;
    if (combo->modifiers & Qt::ShiftModifier)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (combo->modifiers & Qt::ControlModifier)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (combo->modifiers & Qt::AltModifier)
        modifiers |= modifierOf(c, {0xffe9, 0xffea}, XCB_MOD_MASK_1); // Alt_L, Alt_R
    if (combo->modifiers & Qt::MetaModifier)
        modifiers |= modifierOf(c, {0xffeb, 0xffec}, XCB_MOD_MASK_4); // Super_L, Super_R
    // With Num Lock on Mod2 (16) and Caps Lock's bit 2, the variants below are 0, 2, 16 and 18:
    // four grabs for each keycode.
    const quint16 numLock = modifierOf(c, {0xff7f}, XCB_MOD_MASK_2);  // Num_Lock
    // The grab is for the exact state: one for each of the lock keys on and off.
    const quint16 variants[] = {0, XCB_MOD_MASK_LOCK, numLock,
                                quint16(XCB_MOD_MASK_LOCK | numLock)};
    // The requests are all queued before the first answer is awaited, which saves a round trip to
    // the server for each grab.
    std::vector<xcb_void_cookie_t> cookies;
    for (const quint8 code : codes)
        for (const quint16 variant : variants)
            cookies.push_back(xcb_grab_key_checked(c, 1, m_root, quint16(modifiers | variant), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    // Goes on after a failure, so that each cookie's error is collected and freed.
    for (const xcb_void_cookie_t cookie : cookies)
        if (Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie), std::free); error)
            taken = true;
    // Stored before the result is looked at, because release needs them to undo the grabs that did
    // succeed when others failed.
    m_keycodes = codes;
    m_modifiers = modifiers;
    m_variants.assign(std::begin(variants), std::end(variants));
    m_locks = quint16(XCB_MOD_MASK_LOCK | numLock);
    if (taken) {
        // Another program (the window manager, a desktop shortcut) has it: let go of what this
        // program got, so that the combination does what it did before.
        release();
        return QStringLiteral("%1 はほかのプログラムが使っています").arg(combo->Shown());
    }
    return {};
}

bool TX11Shortcut::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t" || m_keycodes.empty())
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by a client; the rest is the event type.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Presses reported to other windows are left to Qt.
    if (press->event != m_root)
        return false;
    bool ours = false;
    for (const quint8 code : m_keycodes)
        ours |= press->detail == code;
    // The low eight bits are the modifiers; pointer buttons and the keyboard group lie above them.
    // For Ctrl+Alt with Num Lock on, the state 4 + 8 + 16 = 28 loses the 16 and matches the stored
    // 12.
    if (!ours || quint16(press->state & ~m_locks & 0xff) != m_modifiers)
        return false;
    // The grab took the whole keyboard at the press; it goes back at once, so that the window
    // that comes forward gets the keys that follow.
    xcb_ungrab_keyboard(conn(m_connection), press->time);
    // Without the flush, the ungrab could wait in the output buffer while the keyboard stays
    // grabbed.
    xcb_flush(conn(m_connection));
    emit Pressed(press->time);
    // Keeps Qt from handling the press as well.
    return true;
}
