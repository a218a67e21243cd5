#pragma once

#include <QStringList>

#include <cstdint>
#include <functional>

class QColorDialog;
class QWidget;

// The colour dialog as the window uses it: it opens on Color (a colour value, 0x00BBGGRR or a
// system colour), fills its 16 custom-colour cells from the CustomColors lines, and on OK
// returns true with Color a plain colour and the lines rewritten. Cancel, Esc and the close
// box return false and change nothing. Always Qt's own dialog: the desktop's has no custom
// colours.
class TColorDialog {
public:
    int32_t Color = 0;
    QStringList CustomColors;

    bool Execute(QWidget* parent);

    // Tests answer in place of the user: the hook gets the prepared dialog and returns whether
    // it was confirmed with OK.
    using Hook = std::function<bool(QColorDialog&)>;
    static void SetHook(Hook hook);
};
