#include "phrases/findtext.h"

#include <algorithm>

QString FoldForFind(const QString& text)
{
    QString folded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    for (QChar& c : folded) {
        const char16_t u = c.unicode();
        // ァ..ヶ and the iteration marks ヽヾ sit 0x60 above their hiragana.
        if ((u >= 0x30A1 && u <= 0x30F6) || u == 0x30FD || u == 0x30FE)
            c = QChar(char16_t(u - 0x60));
    }
    if (folded.isNull())
        folded = QStringLiteral("");
    return folded;
}

void TFindScan::Start(const QString& foldedQuery, std::vector<int> within, bool limited)
{
    m_query = foldedQuery;
    m_within = std::move(within);
    m_limited = limited;
    m_next = 0;
    m_matches.clear();
    m_done = false;
}

bool TFindScan::Run(const QStringList& items, QStringList& folded, const QDeadlineTimer& deadline)
{
    if (m_done)
        return true;
    // Room for a fold of every phrase, taken as the scan gets there: made whole at once, the
    // memory of a long page's folds was faulted in within one slice, milliseconds at 100,000.
    if (folded.capacity() < items.size())
        folded.reserve(items.size());
    const std::size_t count = m_limited ? m_within.size() : std::size_t(items.size());
    while (m_next < count) {
        const int real = m_limited ? m_within[m_next] : int(m_next);
        ++m_next;
        if (real >= items.size())
            continue;
        if (real >= folded.size())
            folded.resize(std::min<qsizetype>(items.size(), qsizetype(real) + 1024));
        QString& f = folded[real];
        if (f.isNull())
            f = FoldForFind(items.at(real));
        if (f.contains(m_query))
            m_matches.push_back(real);
        // The clock is read only now and then: it costs more than a short phrase's compare.
        if ((m_next & 255) == 0 && deadline.hasExpired())
            return false;
    }
    m_done = true;
    return true;
}
