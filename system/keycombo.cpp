/*
 * Turns a key combination into the spellings that Qt, X, the portals and GNOME use, and reads Qt's
 * spelling back. Two tables hold the names that differ; letters, digits and F1 to F12 are computed
 * from their Qt::Key codes. The text forms go through joined(), which puts the modifiers in table
 * order before the key, while FromText() searches the same tables and accepts what Usable()
 * allows. An unsupported key gives an empty name or keysym 0.
 */
#include "system/keycombo.h"

#include <QStringList>

#include <array>

namespace {
struct Modifier {
    Qt::KeyboardModifier qt;
    const char* text;   // Qt's portable name
    const char* shown;  // the user's
    const char* portal; // the portals'
    const char* gnome;  // GNOME's
};
// In the order every desktop writes them.
constexpr std::array<Modifier, 4> Modifiers{{
    {Qt::ControlModifier, "Ctrl", "Ctrl", "CTRL", "<Primary>"},
    {Qt::AltModifier, "Alt", "Alt", "ALT", "<Alt>"},
    {Qt::ShiftModifier, "Shift", "Shift", "SHIFT", "<Shift>"},
    {Qt::MetaModifier, "Meta", "Super", "LOGO", "<Super>"},
}};

struct NamedKey {
    int key;
    const char* text;   // Qt's portable name
    const char* keysym; // X's name
    uint32_t code;      // X's keysym
};
constexpr std::array<NamedKey, 7> NamedKeys{{
    {Qt::Key_Space, "Space", "space", 0x20},
    {Qt::Key_Insert, "Ins", "Insert", 0xff63},
    {Qt::Key_Pause, "Pause", "Pause", 0xff13},
    {Qt::Key_Home, "Home", "Home", 0xff50},
    {Qt::Key_End, "End", "End", 0xff57},
    {Qt::Key_PageUp, "PgUp", "Page_Up", 0xff55},
    {Qt::Key_PageDown, "PgDown", "Page_Down", 0xff56},
}};

const NamedKey* namedKey(int key)
{
    for (const NamedKey& named : NamedKeys)
        if (named.key == key)
            return &named;
    return nullptr;
}

bool letter(int key)
{
    return key >= Qt::Key_A && key <= Qt::Key_Z;
}
bool digit(int key)
{
    return key >= Qt::Key_0 && key <= Qt::Key_9;
}
bool functionKey(int key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F12;
}

// The table column is passed as a pointer to member, so one loop serves the four text forms. Ctrl,
// Alt and Page Up give "Ctrl+Alt+PgUp" through text and "<Primary><Alt>Page_Up" through gnome.
QString joined(const TKeyCombo& combo, const char* Modifier::*name, const QString& key,
               const char* separator)
{
    QString text;
    for (const Modifier& modifier : Modifiers)
        if (combo.modifiers & modifier.qt)
            text += QLatin1String(modifier.*name) + QLatin1String(separator);
    return text + key;
}

// The key as Qt names it: "Y", "5", "F5", "Space".
QString keyText(int key)
{
    // Qt's codes for letters and digits equal their ASCII characters, so the code is the name.
    if (letter(key) || digit(key))
        return QString(QChar(key));
    if (functionKey(key))
        return u'F' + QString::number(key - Qt::Key_F1 + 1);
    if (const NamedKey* named = namedKey(key))
        return QLatin1String(named->text);
    return {};
}
} // namespace

bool TKeyCombo::SupportedKey(int key)
{
    return letter(key) || digit(key) || functionKey(key) || namedKey(key);
}

bool TKeyCombo::Usable() const
{
    // The last test refuses modifiers outside these four, such as the keypad's: the table has no
    // names for them, so they would be lost in the text forms.
    return SupportedKey(key) &&
           (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
           !(modifiers &
             ~(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier));
}

// The last part is the key and those before it are modifiers, in any order and case: "alt+ctrl+y"
// gives the same combination as "Ctrl+Alt+Y".
std::optional<TKeyCombo> TKeyCombo::FromText(const QString& text)
{
    const QStringList parts = text.split(u'+');
    TKeyCombo combo;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const Modifier* found = nullptr;
        for (const Modifier& modifier : Modifiers)
            if (parts[i].compare(QLatin1String(modifier.text), Qt::CaseInsensitive) == 0)
                found = &modifier;
        // An unknown modifier or a repeated one, as in "Ctrl+Ctrl+Y", refuses the whole text.
        if (!found || (combo.modifiers & found->qt))
            return std::nullopt;
        combo.modifiers |= found->qt;
    }
    const QString& key = parts.last();
    // This range of codes takes in Space, the digits and the letters; SupportedKey() passes over
    // the punctuation between them. Where nothing here or below matches, key stays 0, which
    // Usable() refuses.
    for (int candidate = Qt::Key_Space; candidate <= Qt::Key_Z; ++candidate)
        if (SupportedKey(candidate) && keyText(candidate).compare(key, Qt::CaseInsensitive) == 0)
            combo.key = candidate;
    for (int candidate = Qt::Key_F1; candidate <= Qt::Key_F12; ++candidate)
        if (keyText(candidate).compare(key, Qt::CaseInsensitive) == 0)
            combo.key = candidate;
    for (const NamedKey& named : NamedKeys)
        if (key.compare(QLatin1String(named.text), Qt::CaseInsensitive) == 0)
            combo.key = named.key;
    if (!combo.Usable())
        return std::nullopt;
    return combo;
}

QString TKeyCombo::Text() const
{
    return joined(*this, &Modifier::text, keyText(key), "+");
}

QString TKeyCombo::Shown() const
{
    return joined(*this, &Modifier::shown, keyText(key), "+");
}

uint32_t TKeyCombo::X11Keysym() const
{
    if (letter(key))
        return uint32_t(key - Qt::Key_A + 'a');
    if (digit(key))
        return uint32_t(key);
    // The function keys' keysyms run on from F1 at 0xffbe, so F5 is 0xffbe + 4 = 0xffc2.
    if (functionKey(key))
        return uint32_t(0xffbe + (key - Qt::Key_F1));
    if (const NamedKey* named = namedKey(key))
        return named->code;
    return 0;
}

QString TKeyCombo::KeysymName() const
{
    if (letter(key))
        return QString(QChar(key - Qt::Key_A + 'a'));
    if (const NamedKey* named = namedKey(key))
        return QLatin1String(named->keysym);
    return keyText(key); // digits and F1 to F12 are named as Qt names them
}

QString TKeyCombo::PortalTrigger() const
{
    return joined(*this, &Modifier::portal, KeysymName(), "+");
}

QString TKeyCombo::GnomeAccelerator() const
{
    // No separator: the angle brackets already set the modifiers apart.
    return joined(*this, &Modifier::gnome, KeysymName(), "");
}
