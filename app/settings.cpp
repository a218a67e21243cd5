// The settings load when the main window is created and the settings save when it closes.
#include "app/main.h"

#include "platform/colordialog.h"
#include "platform/error.h"
#include "platform/intconv.h"
#include "platform/listbox.h"
#include "platform/memo.h"
#include "settings/inifile.h"
#include "settings/location.h"
#include "settings/store.h"
#include "tags/colorpanel.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <optional>

namespace {
const QString Section = QString::fromUtf16(SettingsSection);

std::optional<int32_t> readStoredInteger(const TIniFile& ini, const QString& key)
{
    return StrToInt32(ini.ReadString(Section, key, QString()), true);
}
} // namespace

void TMainForm::FormCreate()
{
    const TIniFile ini(SettingsFilePath());

    const QRect frame = storedGeometry();
    const auto left = readStoredInteger(ini, QStringLiteral("MainFormLeft"));
    const auto top = readStoredInteger(ini, QStringLiteral("MainFormTop"));
    const auto width = readStoredInteger(ini, QStringLiteral("MainFormWidth"));
    const auto height = readStoredInteger(ini, QStringLiteral("MainFormHeight"));
    applyLoadedGeometry(QRect(left.value_or(frame.left()), top.value_or(frame.top()),
                              width.value_or(frame.width()), height.value_or(frame.height())),
                        width.has_value() && height.has_value());

    ListBox1->Assign(ReadPhrases(ini, ReadPhraseCount(ini, QStringLiteral("NameCount")),
                                 QStringLiteral("Name")));
    ListBox2->Assign(ReadPhrases(ini, ReadPhraseCount(ini, QStringLiteral("NameCount2")),
                                 QStringLiteral("Name2-")));

    CheckBox1->setChecked(
        ini.ReadBool(Section, QStringLiteral("StayOnTop"), CheckBox1->isChecked()));

    if (!ini.ReadString(Section, QStringLiteral("Color1"), QString()).isEmpty()) {
        for (int i = 1; i <= 16; ++i)
            ColorBuffer->Lines.append(
                ini.ReadString(Section, QStringLiteral("Color") + QString::number(i), QString()));
        ColorDialog->CustomColors = ColorBuffer->Lines;
    }

    PanelColor->SetColor(ini.ReadInteger(Section, QStringLiteral("ColorDef"), PanelColor->Color()));

    ListBox->Assign(*ListBox1);
    PanelColor->SetCaption(IntToColor(PanelColor->Color()));
    ColorDialog->Color = PanelColor->Color();
}

void TMainForm::FormClose()
{
    savePage();
    ColorBuffer->Lines = ColorDialog->CustomColors;

    const QString path = SettingsFilePath();
    // Two copies closing at once must not interleave their read and write of the file. A lock
    // that cannot be had (an unwritable folder) does not stop the save: the replace is atomic
    // anyway, and a save that cannot write reports it below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    lock.tryLock(10000);

    TIniFile ini(path);
    WriteSettings(ini,
                  StoredSettings{storedGeometry(), ListBox1->Items(), ListBox2->Items(),
                                 CheckBox1->isChecked(), ColorBuffer->Lines, PanelColor->Color()});
    ini.UpdateFile();
}
