#include "clipboard/staging.h"

#include "system/textline.h"

#include <QClipboard>
#include <QGuiApplication>

TStagingEdit::TStagingEdit(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void TStagingEdit::SetText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_selStart = m_selLength = 0;
}

void TStagingEdit::SelectAll()
{
    m_selStart = 0;
    m_selLength = m_text.size();
}

void TStagingEdit::Clear()
{
    m_text.clear();
    m_selStart = m_selLength = 0;
}

void TStagingEdit::CopyToClipboard()
{
    if (m_selLength == 0)
        return;
    QGuiApplication::clipboard()->setText(m_text.mid(m_selStart, m_selLength));
}

void TStagingEdit::PasteFromClipboard()
{
    const QString clip = QGuiApplication::clipboard()->text();
    const QStringView line = FirstLine(clip);
    m_text.replace(m_selStart, m_selLength, line.data(), line.size());
    m_selStart += line.size();
    m_selLength = 0;
}

void PutText(TStagingEdit* field, const QString& text)
{
    field->SetText(text);
    field->SelectAll();
    field->CopyToClipboard();
}

QString TakeText(TStagingEdit* field)
{
    field->Clear();
    field->PasteFromClipboard();
    return field->Text();
}

QString PeekText()
{
    const QString clip = QGuiApplication::clipboard()->text();
    return FirstLine(clip).toString();
}
