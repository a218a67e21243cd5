// Phrases in from a text file and out to one: the popup menu's items and a file dropped on the
// list.
#include "app/main.h"

#include "phrases/listbox.h"
#include "settings/phrasetext.h"
#include "system/error.h"
#include "system/fileread.h"
#include "widgets/filedialog.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUndoStack>

namespace {
const QString TextFilter = QStringLiteral("テキストファイル (*.txt);;すべてのファイル (*)");

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The phrases of one text file; raises TError, naming the file, where it cannot be taken.
QStringList readPhraseFile(const QString& path)
{
    const QString name = shownPath(path);
    const QFileInfo info(path);
    if (info.isFile() && info.size() > PhraseTextFileLimit)
        throw TError(QStringLiteral("%1 は大きすぎて読み込めません (%2 MB まで)")
                         .arg(name)
                         .arg(PhraseTextFileLimit / (1024 * 1024)));
    QByteArray bytes;
    switch (ReadFileWhole(path, &bytes, nullptr, PhraseTextFileLimit)) {
    case TReadState::Missing: throw TError(QStringLiteral("%1 が見つかりません").arg(name));
    case TReadState::Unreadable: throw TError(QStringLiteral("%1 を読み込めません").arg(name));
    case TReadState::Read: break;
    }
    TPhraseText text = ReadPhraseText(bytes);
    switch (text.problem) {
    case TPhraseText::None: break;
    case TPhraseText::NotText:
        throw TError(QStringLiteral("%1 はテキストファイルではありません").arg(name));
    case TPhraseText::LineTooLong:
        throw TError(QStringLiteral("%1 の %2 行目が長すぎます (1 行 %3 文字まで)")
                         .arg(name)
                         .arg(text.line)
                         .arg(PhraseTextLineLimit));
    }
    return std::move(text.phrases);
}
} // namespace

void TMainForm::ImportTextClick()
{
    const QString path = ChooseFileToOpen(this, QStringLiteral("テキストから読み込む"), TextFilter);
    if (!path.isEmpty())
        ImportPhrases({path});
}

void TMainForm::ExportTextClick()
{
    const QString path = ChooseFileToSave(this, QStringLiteral("テキストに書き出す"), TextFilter,
                                          QStringLiteral("phrases.txt"));
    if (!path.isEmpty())
        ExportPhrases(path);
}

void TMainForm::ImportPhrases(const QStringList& paths)
{
    // Every file read before anything changes: one that cannot be taken changes nothing.
    QStringList phrases;
    for (const QString& path : paths)
        phrases += readPhraseFile(path);
    if (phrases.isEmpty()) {
        showNote(QStringLiteral("読み込む文字列がありません"));
        return;
    }
    const int first = ListBox->Count();
    // One step for undo: each phrase is an add of its own within it, so that a merge with an
    // outside change follows each, as it follows a phrase added by hand.
    m_undo->beginMacro(QStringLiteral("読み込み %1 件").arg(phrases.size()));
    for (const QString& phrase : std::as_const(phrases)) {
        ListBox->Append(phrase);
        pushPhraseCommand(TPhraseCommand::Add, ListBox->Count() - 1, phrase);
    }
    m_undo->endMacro();
    if (!m_findOpen)
        ListBox->Select(first);
    showNote(QStringLiteral("読み込みました: %1 件").arg(phrases.size()));
}

void TMainForm::ExportPhrases(const QString& path)
{
    const QStringList& phrases = ListBox->Items();
    const QByteArray bytes = WritePhraseText(phrases);
    // Written whole beside the file and renamed over it: a failure leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw TError(
            QStringLiteral("%1 に書き出せません: %2").arg(shownPath(path), file.errorString()));
    showNote(QStringLiteral("書き出しました: %1 件").arg(phrases.size()));
}
