// SPDX-License-Identifier: MIT
#include "btentrytexts.h"

#include <QBrush>
#include <QListWidget>
#include <QListWidgetItem>
#include <QStringList>
#include <QtTest/QTest>

// Every step changes the list the way some caller could; after each one the
// look-up must answer what an exact-match search of the list answers, for
// every text the steps use and a few they never add.
class tst_BtEntryTexts : public QObject
{
    Q_OBJECT

private:
    // These entries belong to the test once they leave the list, so cleanup() has to delete them.
    QList<QListWidgetItem *> m_kept;

    // A step is an operation name and its arguments split by '|'; row numbers count in the list as
    // it stands at that step. QFAIL only returns from this function, so the caller has to ask
    // QTest::currentTestFailed() before going on.
    void apply(QListWidget &list, const QString &step)
    {
        const QStringList parts = step.split(QLatin1Char('|'));
        const QString op = parts.at(0);
        if (op == QLatin1String("add")) {
            list.addItem(new QListWidgetItem(parts.at(1)));
        } else if (op == QLatin1String("addMany")) {
            list.addItems(parts.mid(1));
        } else if (op == QLatin1String("insert")) {
            list.insertItem(parts.at(1).toInt(), parts.at(2));
        } else if (op == QLatin1String("take")) {
            // takeItem() hands the entry over to the caller, so it is already out of the list when
            // it is deleted.
            delete list.takeItem(parts.at(1).toInt());
        } else if (op == QLatin1String("takeKeep")) {
            // Taken out and kept alive, as the dialog keeps unpaired entries.
            m_kept << list.takeItem(parts.at(1).toInt());
        } else if (op == QLatin1String("delete")) {
            // Here the entry is still listed when it dies; its destructor takes the row out of the
            // list.
            delete list.item(parts.at(1).toInt());
        } else if (op == QLatin1String("clear")) {
            list.clear();
        } else if (op == QLatin1String("relabel")) {
            list.item(parts.at(1).toInt())->setText(parts.at(2));
        } else if (op == QLatin1String("green")) {
            // The list reports a changed entry although its text is the same.
            list.item(parts.at(1).toInt())->setForeground(QBrush(Qt::green, Qt::SolidPattern));
        } else if (op == QLatin1String("sort")) {
            list.sortItems();
        } else if (op == QLatin1String("textless")) {
            list.addItem(new QListWidgetItem());
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

private slots:
    // QtTest runs this after each data row, a failed one too; by then the row's list and look-up
    // are destroyed.
    void cleanup()
    {
        qDeleteAll(m_kept);
        m_kept.clear();
    }

    void answersAsAnExactSearch_data()
    {
        QTest::addColumn<QStringList>("prefill");
        QTest::addColumn<QStringList>("steps");

        const QString a = QStringLiteral("0A:1B:2C:3D:4E:01 Phone");
        const QString b = QStringLiteral("0A:1B:2C:3D:4E:02 Speaker");
        const QString c = QStringLiteral("0A:1B:2C:3D:4E:03 ");

        QTest::newRow("appended one by one")
            << QStringList{} << QStringList{"add|" + a, "add|" + b, "add|" + c};
        QTest::newRow("entries already listed when the look-up starts")
            << QStringList{a, b} << QStringList{"add|" + c};
        // The list goes from a, b to c, a, b and then to c, x, a, b.
        QTest::newRow("several at once, inserted at the front and the middle")
            << QStringList{} << QStringList{"addMany|" + a + "|" + b, "insert|0|" + c, "insert|1|x"};
        QTest::newRow("taken out and deleted")
            << QStringList{a, b, c} << QStringList{"take|1", "take|0", "add|" + b};
        // The kept entry still carries text a while the list holds only b; then a second entry
        // with that text is added.
        QTest::newRow("taken out and kept alive")
            << QStringList{a, b} << QStringList{"takeKeep|0", "add|" + a};
        QTest::newRow("deleted while listed")
            << QStringList{a, b, c} << QStringList{"delete|2", "delete|0"};
        QTest::newRow("cleared, then the same texts again")
            << QStringList{a, b, c} << QStringList{"clear", "add|" + b, "clear", "clear"};
        // After the first take the list is a, b, so a must still be found; after the second only b
        // is left. Adding a gives b, a, and deleting row 1 leaves b.
        QTest::newRow("a text listed twice stays until both are gone")
            << QStringList{a, a, b} << QStringList{"take|0", "take|0", "add|" + a, "delete|1"};
        // The rows go from a, b to c, b, then c, c, then a, c: c must still be found after row 0
        // gives it up.
        QTest::newRow("re-labelled: the old text goes, the new one counts")
            << QStringList{a, b} << QStringList{"relabel|0|" + c, "relabel|1|" + c, "relabel|0|" + a};
        QTest::newRow("colour marks leave the texts as they are")
            << QStringList{a, b} << QStringList{"green|0", "green|1", "take|0"};
        QTest::newRow("sorted")
            << QStringList{c, b, a} << QStringList{"sort", "take|0", "add|" + a};
        // The first 17 characters are the address alone, a prefix of the listed text.
        QTest::newRow("letter case and near texts are other texts")
            << QStringList{a} << QStringList{"add|" + a.toLower(), "add|" + a + " ", "add|" + a.left(17)};
        QTest::newRow("empty text, and an entry without any text")
            << QStringList{} << QStringList{"add|", "textless", "take|0", "textless"};
    }

    void answersAsAnExactSearch()
    {
        QFETCH(QStringList, prefill);
        QFETCH(QStringList, steps);

        QListWidget list;
        list.addItems(prefill);
        // Made after the prefill, so it has to pick up entries it saw no insertion for; declared
        // after the list, so it is destroyed first.
        BtEntryTexts texts(&list);

        // Texts of later steps are asked for from the start, before they are listed. Row numbers
        // among the arguments become probes too.
        QStringList probes = prefill;
        for (const QString &step : steps)
            probes << step.split(QLatin1Char('|')).mid(1);
        probes << QString() << QStringLiteral("0A:1B:2C:3D:4E:09 never listed")
               << QStringLiteral("Phone") << QStringLiteral("0a:1b:2c:3d:4e:01 phone");

        // The list's own search is the reference, so no row has to spell out expected answers. A
        // failure here leaves only the lambda, hence the test of currentTestFailed() after the
        // call.
        auto check = [&](const QString &after) {
            for (const QString &probe : qAsConst(probes)) {
                const bool listed = !list.findItems(probe, Qt::MatchExactly).isEmpty();
                if (texts.contains(probe) != listed)
                    QFAIL(qPrintable(QStringLiteral("after \"%1\": \"%2\" listed %3, look-up says %4")
                                         .arg(after, probe)
                                         .arg(listed)
                                         .arg(texts.contains(probe))));
            }
        };
        check(QStringLiteral("start"));
        for (const QString &step : steps) {
            apply(list, step);
            if (QTest::currentTestFailed())
                return;
            check(step);
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_MAIN(tst_BtEntryTexts)
#include "tst_btentrytexts.moc"
