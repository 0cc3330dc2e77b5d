// Makes the catalogue file named on the command line ready as the program
// does at start, opens it as the program then does, counts its sites and
// tries one change. Prints one line for each step:
//   refused: TEXT | read-only: yes|no, sites: N, write: ok|TEXT
#include "CatalogueLocation.h"
#include "EmbeddedCatalogue.h"
#include "Failure.h"
#include "TADOConnection.h"
#include "TADOQuery.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    if (argc != 2) {
        out << "usage: embedded_catalogue_probe FILE\n";
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    EmbeddedCatalogue::Prepared prepared;
    try {
        prepared = EmbeddedCatalogue::prepare(path);
    } catch (const Failure& failure) {
        out << "refused: " << failure.text().simplified() << '\n';
        return 1;
    }
    out << "read-only: " << (prepared.readOnly ? "yes" : "no") << '\n';
    TADOConnection connection(prepared.readOnly ? CatalogueLocation::readOnlySqliteSettings(path)
                                                : CatalogueLocation::sqliteSettings(path));
    try {
        TADOQuery sites(connection, QStringLiteral("sites"));
        sites.setStatement({QStringLiteral("select count(*) as Sites from Net")});
        sites.open();
        out << "sites: " << sites.fieldAsText(QStringLiteral("Sites")) << '\n';
    } catch (const Failure& failure) {
        out << "sites: " << failure.text().simplified() << '\n';
    }
    try {
        TADOQuery change(connection, QStringLiteral("change"));
        change.setStatement({QStringLiteral("update Net set NetName = NetName")});
        change.execute();
        out << "write: ok\n";
    } catch (const Failure& failure) {
        out << "write: " << failure.text().simplified() << '\n';
    }
    return 0;
}
