/*
 * Builds a form of three line edits filled with the site's name, address and trade, with OK and
 * Cancel buttons relabelled 确定 and 取消. The getters read the fields as they stand when called, so a
 * caller reads them after exec() returns Accepted. Nothing is written here.
 */
#include "SiteEditDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLineEdit* field(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    // A minimum width of 260 pixels keeps a short or empty value from leaving the dialog narrow.
    edit->setMinimumWidth(260);
    return edit;
}

} // namespace

// The fields are created in the initialiser list with the dialog as parent, so they are deleted
// with it. Each gets an object name by which it can be found.
SiteEditDialog::SiteEditDialog(const QString& name, const QString& address, const QString& trade, QWidget* parent)
    : QDialog(parent),
      m_name(field(QStringLiteral("SiteNameEdit"), name, this)),
      m_address(field(QStringLiteral("SiteAddressEdit"), address, this)),
      m_trade(field(QStringLiteral("SiteTradeEdit"), trade, this))
{
    setObjectName(QStringLiteral("SiteEditDialog"));
    setWindowTitle(QStringLiteral("修改网站"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("网站名称"), m_name);
    form->addRow(QStringLiteral("网址"), m_address);
    form->addRow(QStringLiteral("行业"), m_trade);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    form->addRow(buttons);
    // The button box's accepted and rejected signals end exec() with Accepted or Rejected.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Focus starts on the name field.
    m_name->setFocus();
}

QString SiteEditDialog::name() const
{
    return m_name->text();
}

QString SiteEditDialog::address() const
{
    return m_address->text();
}

QString SiteEditDialog::trade() const
{
    return m_trade->text();
}
