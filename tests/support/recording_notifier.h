/*
 * Keeps what the protocol code reports in two stores: single events in a list, in order and with
 * repeats, and amounts summed per category and code. Tests read both through the query methods,
 * and clear() empties them between steps.
 */
#pragma once

#include "bvsw/protocol/notifier.h"

#include <QList>
#include <QPair>

#include <map>
#include <utility>

namespace fwup::test {

// Notifier that remembers every event, for asserting what the protocol code reported.
class RecordingNotifier : public bvsw::fennox::Notifier
{
public:
    void notify(quint32 category, quint32 code) override { notified.append(qMakePair(category, code)); }
    void count(quint32 category, quint32 code, quint32 amount) override { counts[{category, code}] += amount; }

    int notifications(quint32 category, quint32 code) const { return notified.count(qMakePair(category, code)); }
    quint32 counted(quint32 category, quint32 code) const
    {
        // Looked up with find because operator[] would insert a zero entry, and isQuiet() would
        // then turn false merely through asking.
        const auto found = counts.find({category, code});
        return found == counts.end() ? 0 : found->second;
    }
    bool isQuiet() const { return notified.isEmpty() && counts.empty(); }
    void clear()
    {
        notified.clear();
        counts.clear();
    }

    QList<QPair<quint32, quint32>> notified;
    std::map<std::pair<quint32, quint32>, quint32> counts;
};

} // namespace fwup::test
