// The current colour: its text, and choosing it through the colour dialog from the swatch or
// from the colour button, which also copies a colour tag.
#include "app/main.h"

#include "clipboard/staging.h"
#include "tags/colordialog.h"
#include "tags/colorpanel.h"
#include "tags/colortext.h"
#include "tags/tagtext.h"

#include <QCheckBox>

QString TMainForm::IntToColor(int32_t value) const
{
    return IntToColorText(value);
}

bool TMainForm::chooseColor()
{
    if (!ColorDialog->Execute(this))
        return false;
    if (PanelColor) {
        PanelColor->SetColor(ColorDialog->Color);
        PanelColor->SetCaption(IntToColor(PanelColor->Color()));
    }
    describeTagButtons();
    SettingsChanged();
    return true;
}

void TMainForm::PanelColorClick()
{
    if (!chooseColor())
        return;
    CheckColor->setChecked(true);
}

void TMainForm::Page0Click()
{
    if (!chooseColor())
        return;
    // The colour alone, around nothing, whatever the panel's boxes say.
    TagSettings colourOnly;
    colourOnly.color = true;
    colourOnly.colorValue = ColorDialog->Color;
    const QString tag = ComposeTag(colourOnly, QString(), QString());
    PutText(TempBuffer, tag);
    copyDone(tag);
}
