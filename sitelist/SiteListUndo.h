#pragma once

#include "SiteListStore.h"

#include <QList>
#include <QString>
#include <vector>

// The latest changes to the machine's list, newest last, so that the user
// can take them back one after the other (at most kDepth of them).
class SiteListUndo
{
public:
    static constexpr int kDepth = 20;

    void recordEdit(const Site& before, const Site& after);
    void recordRemoval(const QList<Site>& removed);
    bool isEmpty() const { return m_changes.empty(); }
    // The UsersMID of the row the newest change edited, 0 for a removal or none.
    qlonglong newestEditedId() const { return m_changes.empty() ? 0 : m_changes.back().after.id; }

    // Takes back the newest change and says what was done. A change that
    // cannot be taken back (Refusal, or a failing statement) stays recorded.
    QString undo(SiteListStore& store, const QString& machine);

private:
    struct Change
    {
        Site before; // an edit: the row before and after it
        Site after;
        QList<Site> removed; // a removal: the rows removed
    };
    void push(Change change);

    std::vector<Change> m_changes;
};
