#include "widgets/colors.h"

#include <QPalette>

#include <iterator>

int32_t ColorValueFromQColor(const QColor& color)
{
    const QRgb rgb = color.rgb();
    return int32_t(qRed(rgb) | (qGreen(rgb) << 8) | (qBlue(rgb) << 16));
}

QColor QColorFromPlainValue(int32_t value)
{
    const auto v = uint32_t(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

namespace {
struct SystemRole {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The system colour table by index, and the palette roles that play their part here.
constexpr SystemRole SystemRoles[] = {
    {QPalette::Active, QPalette::Mid},             // 0: scroll bar
    {QPalette::Active, QPalette::Dark},            // 1: desktop
    {QPalette::Active, QPalette::Highlight},       // 2: active caption
    {QPalette::Inactive, QPalette::Mid},           // 3: inactive caption
    {QPalette::Active, QPalette::Window},          // 4: menu
    {QPalette::Active, QPalette::Base},            // 5: window background
    {QPalette::Active, QPalette::Shadow},          // 6: window frame
    {QPalette::Active, QPalette::WindowText},      // 7: menu text
    {QPalette::Active, QPalette::Text},            // 8: window text
    {QPalette::Active, QPalette::HighlightedText}, // 9: caption text
    {QPalette::Active, QPalette::Mid},             // 10: active border
    {QPalette::Inactive, QPalette::Mid},           // 11: inactive border
    {QPalette::Active, QPalette::Dark},            // 12: application workspace
    {QPalette::Active, QPalette::Highlight},       // 13: selection
    {QPalette::Active, QPalette::HighlightedText}, // 14: selected text
    {QPalette::Active, QPalette::Button},          // 15: button face
    {QPalette::Active, QPalette::Dark},            // 16: button shadow
    {QPalette::Disabled, QPalette::Text},          // 17: grey text
    {QPalette::Active, QPalette::ButtonText},      // 18: button text
    {QPalette::Inactive, QPalette::WindowText},    // 19: inactive caption text
    {QPalette::Active, QPalette::Light},           // 20: button highlight
    {QPalette::Active, QPalette::Shadow},          // 21: 3D dark shadow
    {QPalette::Active, QPalette::Midlight},        // 22: 3D light
    {QPalette::Active, QPalette::ToolTipText},     // 23: info text
    {QPalette::Active, QPalette::ToolTipBase},     // 24: info background
    {QPalette::Active, QPalette::NoRole},          // 25: (none)
    {QPalette::Active, QPalette::Link},            // 26: hot light
    {QPalette::Active, QPalette::Highlight},       // 27: gradient active caption
    {QPalette::Inactive, QPalette::Mid},           // 28: gradient inactive caption
    {QPalette::Active, QPalette::Highlight},       // 29: menu highlight
    {QPalette::Active, QPalette::Window},          // 30: menu bar
};

SystemRole systemRole(uint32_t index)
{
    return index < std::size(SystemRoles) ? SystemRoles[index]
                                          : SystemRole{QPalette::Active, QPalette::NoRole};
}
} // namespace

QColor DisplayColor(int32_t value, const QPalette& palette)
{
    if (!IsSystemColor(value))
        return QColorFromPlainValue(value);
    const SystemRole r = systemRole(uint32_t(value) & 0x7FFFFFFFu);
    if (r.role == QPalette::NoRole)
        return Qt::black;
    return palette.color(r.group, r.role);
}
