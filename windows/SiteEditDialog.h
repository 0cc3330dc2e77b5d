#pragma once

#include <QDialog>

class QLineEdit;

// "修改…": the name, address and trade of one site of the machine's list,
// with 确定 and 取消. It only collects the texts; the caller writes them.
class SiteEditDialog : public QDialog
{
    Q_OBJECT

public:
    SiteEditDialog(const QString& name, const QString& address, const QString& trade, QWidget* parent = nullptr);

    QString name() const;
    QString address() const;
    QString trade() const;

private:
    QLineEdit* m_name;
    QLineEdit* m_address;
    QLineEdit* m_trade;
};
