#pragma once

#include <QString>
#include <Qt>

#include <cstdint>
#include <optional>

// A key combination that brings the window forward from anywhere in the session: modifiers and
// one key, in each of the forms the desktops name it by.
struct TKeyCombo {
    Qt::KeyboardModifiers modifiers; // of Ctrl, Alt, Shift and Meta (the Super key)
    int key = 0;                     // a Qt::Key

    bool operator==(const TKeyCombo&) const = default;

    // Read from Text()'s form; empty for anything else, and for combinations Usable() refuses.
    static std::optional<TKeyCombo> FromText(const QString& text);
    // Whether the combination can serve: a key of those below with Ctrl, Alt or Super (a key
    // with Shift alone, or none, is typing).
    bool Usable() const;
    // Whether the key is one a combination may have: a letter, a digit, F1 to F12, Space,
    // Insert, Pause, Home, End, Page Up or Page Down.
    static bool SupportedKey(int key);

    // "Ctrl+Alt+Y", as Qt names it ("Meta" for Super); what the settings file keeps.
    QString Text() const;
    // As the user reads it: "Ctrl+Alt+Y", "Super+Y".
    QString Shown() const;
    // The X keysym of the key on its own, unshifted (a letter in lower case).
    uint32_t X11Keysym() const;
    // The key's name in X, as the shortcuts of the desktop portals and GNOME name it ("y",
    // "space", "Page_Up").
    QString KeysymName() const;
    // The desktop portals' form: "CTRL+ALT+y", "LOGO+y".
    QString PortalTrigger() const;
    // GNOME's: "<Primary><Alt>y", "<Super>y".
    QString GnomeAccelerator() const;
};
