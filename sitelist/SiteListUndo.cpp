/*
 * Keeps a stack of up to kDepth edits and removals and takes back the newest against the store. An
 * edit is undone by editing the row from its after state back to its before state. A removal is
 * undone by restoring the removed rows, and the message counts how many came back.
 */
#include "SiteListUndo.h"

void SiteListUndo::push(Change change)
{
    m_changes.push_back(std::move(change));
    // Dropping the front keeps the newest kDepth changes, so the twenty-first push discards the
    // oldest.
    if (m_changes.size() > std::size_t(kDepth))
        m_changes.erase(m_changes.begin());
}

void SiteListUndo::recordEdit(const Site& before, const Site& after)
{
    push({before, after, {}});
}

void SiteListUndo::recordRemoval(const QList<Site>& removed)
{
    // An empty removal is never pushed, so in undo an empty removed list always marks an edit.
    if (!removed.isEmpty())
        push({{}, {}, removed});
}

QString SiteListUndo::undo(SiteListStore& store, const QString& machine)
{
    if (m_changes.empty())
        return QStringLiteral("没有可以撤销的操作。");
    const Change change = m_changes.back();
    if (change.removed.isEmpty()) {
        store.edit(machine, change.after, change.before);
        m_changes.pop_back();
        return QStringLiteral("已撤销对“%1”的修改").arg(change.before.name);
    }
    const QList<Site> restored = store.restore(machine, change.removed);
    m_changes.pop_back();
    if (restored.size() < change.removed.size())
        return QStringLiteral("已恢复 %1 个网站，另有 %2 个网址已在列表中").arg(restored.size()).arg(change.removed.size() - restored.size());
    return QStringLiteral("已恢复 %1 个网站").arg(restored.size());
}
