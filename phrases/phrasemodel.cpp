#include "phrases/phrasemodel.h"

#include "phrases/findphrase.h"
#include "phrases/release.h"
#include "system/background.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopedValueRollback>
#include <QThreadPool>

#include <algorithm>
#include <utility>

int TPhraseModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_narrowed ? int(m_rows.size()) : int(m_items.size());
}

int TPhraseModel::RowOf(int index) const
{
    if (index < 0 || index >= m_items.size())
        return -1;
    if (!m_narrowed)
        return index;
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), index);
    return at != m_rows.end() && *at == index ? int(at - m_rows.begin()) : -1;
}

QVariant TPhraseModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QString& phrase = m_items.at(RealIndex(index.row()));
    if (role == Qt::DisplayRole) {
        // A row is a few hundred pixels wide: laying out more of a very long phrase only costs.
        if (phrase.size() <= DisplayedLength)
            return phrase;
        // Never half of a character made of two UTF-16 units.
        const bool splitsPair = phrase.at(DisplayedLength - 1).isHighSurrogate();
        return phrase.left(DisplayedLength - (splitsPair ? 1 : 0));
    }
    if (role == Qt::AccessibleDescriptionRole)
        return BlanksDescription(phrase);
    return {};
}

QString TPhraseModel::BlanksDescription(const QString& phrase)
{
    qsizetype leading = 0, trailing = 0;
    while (leading < phrase.size() && phrase.at(leading).isSpace())
        ++leading;
    if (leading == phrase.size())
        return leading == 0 ? QString() : QStringLiteral("空白のみ %1 個").arg(leading);
    while (phrase.at(phrase.size() - 1 - trailing).isSpace())
        ++trailing;
    QStringList parts;
    if (leading > 0)
        parts << QStringLiteral("先頭に空白 %1 個").arg(leading);
    if (trailing > 0)
        parts << QStringLiteral("末尾に空白 %1 個").arg(trailing);
    return parts.join(u'、');
}

// The folded forms are kept in step with the phrases as far as they reach; the rest is folded
// when a find text first needs it.
void TPhraseModel::Insert(int index, const QString& phrase)
{
    const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), index);
    const int row = m_narrowed ? int(at - m_rows.begin()) : index;
    beginInsertRows({}, row, row);
    forgetSource();
    m_items.insert(index, phrase);
    if (index <= m_folded.size())
        m_folded.insert(index, QString());
    if (m_narrowed) {
        for (auto later = at; later != m_rows.end(); ++later)
            ++*later;
        m_rows.insert(m_rows.begin() + row, index);
    }
    endInsertRows();
}

void TPhraseModel::Replace(int index, const QString& phrase)
{
    forgetSource();
    m_items[index] = phrase;
    if (index < m_folded.size())
        m_folded[index] = QString();
    if (const int row = RowOf(index); row >= 0) {
        const QModelIndex changed = this->index(row);
        emit dataChanged(changed, changed);
    }
}

void TPhraseModel::Delete(int index)
{
    const int row = RowOf(index);
    if (row >= 0)
        beginRemoveRows({}, row, row);
    forgetSource();
    m_items.removeAt(index);
    if (index < m_folded.size())
        m_folded.removeAt(index);
    if (m_narrowed) {
        if (row >= 0)
            m_rows.erase(m_rows.begin() + row);
        for (auto later = std::lower_bound(m_rows.begin(), m_rows.end(), index);
             later != m_rows.end(); ++later)
            --*later;
    }
    if (row >= 0)
        endRemoveRows();
}

void TPhraseModel::Assign(const QStringList& items, const QStringList& folded)
{
    beginResetModel();
    QStringList oldItems = std::exchange(m_items, items);
    QStringList oldFolded =
        std::exchange(m_folded, folded.size() <= items.size() ? folded : QStringList());
    m_rows.clear(); // a narrowed list shows nothing until the new phrases were looked through
    QStringList oldSource = std::exchange(m_source, items);
    m_fromSource = true;
    endResetModel();
    ReleaseInSlices(std::move(oldSource));
    ReleaseInSlices(std::move(oldItems));
    ReleaseInSlices(std::move(oldFolded));
    ownLater();
}

void TPhraseModel::Adopt(const QStringList& items)
{
    QStringList old = std::exchange(m_items, items);
    QStringList oldSource = std::exchange(m_source, items);
    m_fromSource = true;
    ReleaseInSlices(std::move(oldSource));
    ReleaseInSlices(std::move(old));
    ownLater();
}

void TPhraseModel::forgetSource()
{
    if (!m_fromSource)
        return;
    m_fromSource = false;
    ReleaseInSlices(std::move(m_source));
    m_source = QStringList();
}

// A list given from elsewhere shares its array with whoever gave it (the version it came from,
// the other page's list), and the first change would copy the whole array on the window's
// thread. A pool thread makes the list's own copy instead (the same strings), which the list
// takes if it still holds the same array by then.
void TPhraseModel::ownLater()
{
    static constexpr qsizetype CopiedHereBelow = 4096; // well under a millisecond
    if (m_keepShared || m_items.size() < CopiedHereBelow || m_items.isDetached())
        return;
    QThreadPool::globalInstance()->start([self = QPointer<TPhraseModel>(this), shared = m_items] {
        YieldToTheWindow();
        QStringList own = shared;
        own.detach();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, shared, own]() mutable {
            if (self && self->m_items.constData() == shared.constData())
                self->m_items = std::move(own);
            ReleaseInSlices(std::move(shared));
            ReleaseInSlices(std::move(own));
        });
    });
}

void TPhraseModel::Narrow(std::vector<int> rows)
{
    const QScopedValueRollback<bool> viewOnly(m_viewOnly, true);
    beginResetModel();
    m_rows = std::move(rows);
    m_narrowed = true;
    endResetModel();
}

void TPhraseModel::Widen()
{
    const QScopedValueRollback<bool> viewOnly(m_viewOnly, true);
    beginResetModel();
    m_rows.clear();
    m_narrowed = false;
    endResetModel();
}
