// SPDX-License-Identifier: MIT
#include "btProcess.h"
#include "btstatusarea.h"
#include "dialogworld.h"
#include "logcapture.h"
#include "objectbirths.h"
#include "scriptedtool.h"
#include "staysfor.h"
#include "widgetdriver.h"

#include "ui_btscannerdialog.h"

#include <QBluetoothLocalDevice>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QMutexLocker>
#include <QThread>
#include <QVector>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest/QTest>

#include <memory>

// QTest stores column values in a QVariant, which needs the type known to the meta-type system.
// Without this line the "access" column of slotTable_data() would not compile.
Q_DECLARE_METATYPE(QMetaMethod::Access)

namespace {

// The two blanks at the end are part of the label's text. With an alias of "Kitchen Pi" the test
// expects "Local Bluetooth Device name:  Kitchen Pi", and with no alias the text ends right after
// the blanks.
const char namePrefix[] = "Local Bluetooth Device name:  ";

// Readable form of a property value, so a failing comparison says what differs.
QString describe(const QVariant &value)
{
    // QObject::property() answers an unknown name with an invalid QVariant. Giving that its own
    // text keeps a missing property from looking like an empty string or a zero.
    if (!value.isValid())
        return QStringLiteral("<no such property>");
    // A size policy has no string conversion, so the general case at the end would print every
    // policy alike and two different ones would compare equal. Spelling out the parts, control
    // type included, is what makes the power and discoverable rows tell their policies apart.
    if (value.userType() == QMetaType::QSizePolicy) {
        const QSizePolicy p = value.value<QSizePolicy>();
        return QStringLiteral("policy(h=%1 v=%2 hstretch=%3 vstretch=%4 hfw=%5 type=%6)")
            .arg(p.horizontalPolicy())
            .arg(p.verticalPolicy())
            .arg(p.horizontalStretch())
            .arg(p.verticalStretch())
            .arg(p.hasHeightForWidth())
            .arg(p.controlType());
    }
    // QSize has no string conversion either. The dialog's size comes out as "644x512".
    if (value.userType() == QMetaType::QSize) {
        const QSize s = value.toSize();
        return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
    }
    // A list of several strings does not convert to one string, so it is joined. The order stays
    // visible, and a changed order of children therefore fails the comparison.
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    // The type name is part of the text, so a value of the wrong type differs even when it prints
    // the same. An unchecked box gives "bool(false)", the form in which the expected changes of
    // constructorChangesOnlySwitchesScanAndName() are written.
    return QStringLiteral("%1(%2)").arg(QLatin1String(value.typeName()), value.toString());
}

// Names of the direct child widgets, in the order of the parent's child list. Layouts are children
// too but are skipped, and widgets further down, such as those inside groupBox, are not listed.
QStringList childWidgetNames(const QObject *parent)
{
    QStringList names;
    for (const QObject *child : parent->children()) {
        if (child->isWidgetType())
            names << child->objectName();
    }
    return names;
}

// Facts about an object that are not plain Q_PROPERTYs carry a '@' key.
QVariant fact(QObject *object, const QString &key)
{
    // The '@' keys cast without a check, so the table has to match key and object: "@margins" and
    // "@count" belong to layouts, "@size", "@layout" and "@childWidgets" to widgets.
    if (key == QLatin1String("@margins"))
    {
        const QMargins m = qobject_cast<QLayout *>(object)->contentsMargins();
        return QStringLiteral("%1,%2,%3,%4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom());
    }
    if (key == QLatin1String("@count"))
        return qobject_cast<QLayout *>(object)->count();
    if (key == QLatin1String("@size"))
        return qobject_cast<QWidget *>(object)->size();
    if (key == QLatin1String("@layout")) {
        QLayout *layout = qobject_cast<QWidget *>(object)->layout();
        return layout ? layout->objectName() : QStringLiteral("<none>");
    }
    if (key == QLatin1String("@childWidgets"))
        return childWidgetNames(object);
    // Whatever has no '@' goes to the property system as it stands. A misspelt key comes back
    // invalid and shows up in describe() as "<no such property>".
    return object->property(key.toLatin1().constData());
}

// Where an object sits: its index among its layout's items, or -1.
int layoutIndex(QLayout *layout, QObject *object)
{
    // A layout item holds a widget or is itself a nested layout, so both pointers are compared.
    // That is how horizontalLayout is found at position 4 of verticalLayout. The object must not
    // be null, since a spacer item answers null to both questions.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == object || item->layout() == object)
            return i;
    }
    return -1;
}

// The size policy the form gives the power box. A policy built this way has the default control
// type, while the one a QCheckBox sets for itself is marked as a check box. describe() prints that
// type, so the power row fails if the form leaves the box's own policy in place.
QSizePolicy powerPolicy()
{
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    // Height-for-width is taken from a fresh check box instead of being written down, as the form
    // carries it over from the widget. Making a widget needs the application object, so this
    // function can run only once main() has created it.
    policy.setHeightForWidth(QCheckBox().sizePolicy().hasHeightForWidth());
    return policy;
}

// Looks a child up by type and name. The search goes through all levels, so power and discoverable
// are found from the dialog although they sit inside groupBox. T must be a class with its own
// meta-object, which the warning uses to name it.
template<typename T>
T *child(QObject *dialog, const char *name)
{
    T *object = dialog->findChild<T *>(QLatin1String(name));
    // Callers use the pointer straight away, so this warning is what tells a renamed or missing
    // widget from other failures.
    if (!object)
        qWarning("no %s named %s", T::staticMetaObject.className(), name);
    return object;
}

// The switches and the Scan button as one line, so one comparison (and one
// wait) covers them all.
QString switches(QObject *dialog)
{
    auto *power = child<QCheckBox>(dialog, "power");
    auto *discoverable = child<QCheckBox>(dialog, "discoverable");
    auto *scan = child<QPushButton>(dialog, "scan");
    // The wording has to match expectedSwitches() letter for letter, since the tests compare the
    // two strings. A powered, hidden adapter reads "power checked enabled, discoverable unchecked
    // enabled, scan enabled".
    return QStringLiteral("power %1 %2, discoverable %3 %4, scan %5")
        .arg(QLatin1String(power->isChecked() ? "checked" : "unchecked"),
             QLatin1String(power->isEnabled() ? "enabled" : "disabled"),
             QLatin1String(discoverable->isChecked() ? "checked" : "unchecked"),
             QLatin1String(discoverable->isEnabled() ? "enabled" : "disabled"),
             QLatin1String(scan->isEnabled() ? "enabled" : "disabled"));
}

// Builds the line switches() should return. The power box is expected to be enabled in every
// state, for it is the way to turn the adapter on again.
QString expectedSwitches(bool powerChecked, bool discoverableChecked, bool on)
{
    // Place %3 stands twice, so the one flag decides both Discoverable and Scan: the two are
    // usable together or not at all. With (false, false, false) the result is "power unchecked
    // enabled, discoverable unchecked disabled, scan disabled".
    return QStringLiteral("power %1 enabled, discoverable %2 %3, scan %3")
        .arg(QLatin1String(powerChecked ? "checked" : "unchecked"),
             QLatin1String(discoverableChecked ? "checked" : "unchecked"),
             QLatin1String(on ? "enabled" : "disabled"));
}

// Counts the lines that contain the text, not its occurrences: a line holding it twice counts
// once.
int countOf(const QStringList &lines, const QString &text)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.contains(text) ? 1 : 0;
    return n;
}


} // namespace

// Tests the scanner dialog against a simulated Bluetooth adapter. A test that needs the adapter
// calls startSim() first and then either opens the world's own dialog, where clicks on a shown
// window or the pairing agent matter, or builds a local one. It acts on the widgets or on the
// simulator and checks both ends: what the dialog shows and what the adapter holds. Much of that
// passes through another thread and D-Bus, so such results are waited for with QTRY_ macros, while
// effects within the dialog are compared at once.
class tst_BtScannerDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<DialogWorld> world;
    // Name of the adapter of the running test. startSim() sets it, and setAdapter() and
    // adapterProperty() use it, so neither may be called before startSim().
    QString adapter;

    // A fresh simulated adapter in the given state. Qt Bluetooth keeps a
    // process-wide record of the adapters it has discovery running on, keyed
    // by object path, and an agent deleted mid-scan never clears it; so every
    // test gets an adapter path of its own, or a scan left running by one test
    // would keep the next test's scan from ever reaching the adapter.
    bool startSim(bool powered = true, bool discoverable = false,
                  const QString &alias = QStringLiteral("kestrune-test"))
    {
        // Being static, the counter lives on across tests and data rows: the first start uses
        // hci0, the next hci1, and so on, with no name used twice in a run.
        static int serial = 0;
        adapter = QStringLiteral("hci%1").arg(serial++);
        // The adapter is added once the simulated service is up. On failure nothing is added, and
        // the caller's QVERIFY ends the test.
        if (!world->startBluez({}, QString()))
            return false;
        world->sim.addAdapter(adapter, alias);
        // Both flags are written here, so the starting state does not hang on what a newly added
        // adapter holds.
        setAdapter(powered, discoverable);
        return true;
    }
    void setAdapter(bool powered, bool discoverable)
    {
        // The two flags are written independently, so an adapter can be powered off with
        // Discoverable still set, a state the mirror tests need. They are two separate changes,
        // and a dialog that is already running may show the state in between.
        world->sim.setAdapterProperty(QStringLiteral("Discoverable"), discoverable, adapter);
        world->sim.setAdapterProperty(QStringLiteral("Powered"), powered, adapter);
    }
    // Reads the simulator's own value, not what the dialog or Qt believes, so a test can tell a
    // request that arrived from a box that merely changed its look.
    QVariant adapterProperty(const char *name) const
    {
        return world->sim.adapterProperty(QLatin1String(name), adapter);
    }

private slots:
    // QtTest runs init() and cleanup() around every data row, so rows share no world. A dialog
    // that a test makes as a local is destroyed when the test returns, before cleanup() takes the
    // simulated adapter away.
    void init() { world.reset(new DialogWorld); }
    void cleanup() { world.reset(); }

    // ----- the form ---------------------------------------------------------

    void form_data()
    {
        // One row for each named object of the form; the row's tag is the object name. An empty
        // layoutName with position -1 means the object is not an item of a layout, and form() then
        // skips the position checks.
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("layoutName");
        QTest::addColumn<int>("position");
        QTest::addColumn<QVariantMap>("properties");

        const QVariant yes(true);
        const QString dialog = QStringLiteral("BtScannerDialog");
        const QString column = QStringLiteral("verticalLayout");
        const QString buttons = QStringLiteral("horizontalLayout");
        const QString group = QStringLiteral("horizontalLayout_2");

        // The three buttons count as direct children although horizontalLayout arranges them,
        // because a layout does not own its widgets. The two check boxes are missing here since
        // groupBox is their parent.
        QTest::newRow("BtScannerDialog")
            << "QDialog" << "" << "" << -1
            << QVariantMap{{"windowTitle", "Bluetooth Scanner"},
                           {"@size", QSize(644, 512)},
                           {"@layout", column},
                           {"@childWidgets", QStringList{"label", "pairedList", "label_2", "list", "scan",
                                                         "clear", "quit", "groupBox", "devicename"}}};
        // The count of 7 is label, pairedList, label_2, list, the nested button row, groupBox and
        // devicename, at positions 0 to 6. The row has no layout of its own to name because this
        // is the dialog's top layout.
        QTest::newRow("verticalLayout")
            << "QVBoxLayout" << dialog << "" << -1
            << QVariantMap{{"spacing", 6}, {"@margins", "11,11,11,11"}, {"@count", 7}};
        QTest::newRow("label") << "QLabel" << dialog << column << 0
                               << QVariantMap{{"text", "Paired Devices"}, {"enabled", yes}};
        // The two lists differ in one value: spacing is -1 here and 0 for the list of available
        // devices.
        QTest::newRow("pairedList") << "QListWidget" << dialog << column << 1
                                    << QVariantMap{{"enabled", yes}, {"spacing", -1}, {"batchSize", 100},
                                                   {"sortingEnabled", false}, {"count", 0}};
        QTest::newRow("label_2") << "QLabel" << dialog << column << 2
                                 << QVariantMap{{"text", "Available Devices"}, {"enabled", yes}};
        QTest::newRow("list") << "QListWidget" << dialog << column << 3
                              << QVariantMap{{"enabled", yes}, {"spacing", 0}, {"batchSize", 100},
                                             {"sortingEnabled", false}, {"count", 0}};
        // Added as a nested layout, so verticalLayout becomes its parent; its
        // margins are left alone, which for a nested layout means none.
        QTest::newRow("horizontalLayout")
            << "QHBoxLayout" << column << column << 4
            << QVariantMap{{"spacing", 6}, {"@margins", "0,0,0,0"}, {"@count", 3}};
        QTest::newRow("scan") << "QPushButton" << dialog << buttons << 0
                              << QVariantMap{{"text", "Scan"}, {"enabled", yes}};
        QTest::newRow("clear") << "QPushButton" << dialog << buttons << 1
                               << QVariantMap{{"text", "Clear"}, {"enabled", yes}};
        QTest::newRow("quit") << "QPushButton" << dialog << buttons << 2
                              << QVariantMap{{"text", "Quit"}, {"enabled", yes}};
        QTest::newRow("groupBox") << "QGroupBox" << dialog << column << 5
                                  << QVariantMap{{"title", "Local Device"}, {"enabled", yes},
                                                 {"@layout", group},
                                                 {"@childWidgets", QStringList{"power", "discoverable"}}};
        // This layout is set on groupBox directly, so the box is its parent and it is an item of
        // no other layout. Unlike the nested button row it has margins of its own.
        QTest::newRow("horizontalLayout_2")
            << "QHBoxLayout" << "groupBox" << "" << -1
            << QVariantMap{{"spacing", 6}, {"@margins", "11,11,11,11"}, {"@count", 2}};
        // The form ticks both boxes by default. The real dialog has to correct that once it knows
        // the adapter's state, which the constructor test below checks.
        QTest::newRow("power") << "QCheckBox" << "groupBox" << group << 0
                               << QVariantMap{{"text", "Bluetooth Powered On"}, {"enabled", yes},
                                              {"checked", yes}, {"sizePolicy", powerPolicy()}};
        QTest::newRow("discoverable") << "QCheckBox" << "groupBox" << group << 1
                                      << QVariantMap{{"text", "Discoverable"}, {"enabled", yes}, {"checked", yes},
                                                     {"sizePolicy", QCheckBox().sizePolicy()}};
        // Empty in the form; the alias is filled in by the dialog.
        QTest::newRow("devicename") << "QLabel" << dialog << column << 6
                                    << QVariantMap{{"text", ""}, {"enabled", yes}};
    }

    // The form as setupUi leaves it, before the dialog's constructor changes
    // anything: built into a bare QDialog.
    void form()
    {
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QString, layoutName);
        QFETCH(int, position);
        QFETCH(QVariantMap, properties);
        // The tag doubles as the object name to look for, so renaming a row changes what it tests.
        const QString name = QString::fromLatin1(QTest::currentDataTag());

        QDialog dialog;
        Ui::BtScannerDialog ui;
        ui.setupUi(&dialog);

        // Pairs each name with the Ui member meant to point to it. Finding an object by name does
        // not prove that the member holds the same object, so the two are compared below.
        const QHash<QString, QObject *> members{
            {"verticalLayout", ui.verticalLayout}, {"label", ui.label},
            {"pairedList", ui.pairedList},         {"label_2", ui.label_2},
            {"list", ui.list},                     {"horizontalLayout", ui.horizontalLayout},
            {"scan", ui.scan},                     {"clear", ui.clear},
            {"quit", ui.quit},                     {"groupBox", ui.groupBox},
            {"horizontalLayout_2", ui.horizontalLayout_2}, {"power", ui.power},
            {"discoverable", ui.discoverable},     {"devicename", ui.devicename}};

        // findChild() searches descendants only and would not return the dialog itself, hence the
        // special case.
        QObject *object = name == QLatin1String("BtScannerDialog") ? &dialog : dialog.findChild<QObject *>(name);
        QVERIFY2(object, qPrintable(name));
        QCOMPARE(object->objectName(), name);
        if (object != &dialog)
            QCOMPARE(members.value(name), object);
        // The meta-object gives the exact class, so a subclass in place of the plain Qt widget
        // fails here.
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
        QCOMPARE(object->parent() ? object->parent()->objectName() : QString(), parentName);

        if (!layoutName.isEmpty()) {
            // QBoxLayout is the common base of the vertical and horizontal layouts and has the
            // stretch() the check needs.
            auto *layout = dialog.findChild<QBoxLayout *>(layoutName);
            QVERIFY(layout);
            const int index = layoutIndex(layout, object);
            // This has to come before the next two lines: an object missing from the layout gives
            // -1, the comparison ends the test, and itemAt() is not asked for an item that does
            // not exist.
            QCOMPARE(index, position);
            QCOMPARE(layout->stretch(index), 0);
            QCOMPARE(int(layout->itemAt(index)->alignment()), 0);
        }

        for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
            // The key is put into both strings, so a failure names the property along with the two
            // values, for example "spacing=int(6)".
            const QString actual = it.key() + QLatin1Char('=') + describe(fact(object, it.key()));
            const QString expected = it.key() + QLatin1Char('=') + describe(it.value());
            QCOMPARE(actual, expected);
        }
    }

    void setupUiKeepsAnExistingObjectName()
    {
        QDialog dialog;
        // setupUi gives the dialog its name only when it has none, so a name set beforehand must
        // survive.
        dialog.setObjectName(QStringLiteral("named"));
        Ui::BtScannerDialog ui;
        ui.setupUi(&dialog);
        QCOMPARE(dialog.objectName(), QStringLiteral("named"));
    }

    // The real dialog against a powered-off adapter, where every constructor
    // change differs from the form's own state: only the switches, Scan and the
    // name label may differ from what setupUi built.
    void constructorChangesOnlySwitchesScanAndName()
    {
        QVERIFY(startSim(false, false));
        // One list serves all object types. A property an object does not have comes back invalid
        // and is left out of its snapshot.
        const QStringList props{"objectName", "enabled", "checked", "text", "title", "windowTitle",
                                "spacing", "batchSize", "sortingEnabled", "count", "sizePolicy"};
        // Turns a dialog into a sorted map from "object.property" to readable text, so that two
        // dialogs can be compared key by key.
        auto snapshot = [&props](QDialog *dialog) {
            QMap<QString, QString> facts;
            QList<QObject *> objects{dialog};
            for (QObject *o : dialog->findChildren<QObject *>()) {
                // Unnamed objects could not be told apart by key, and names starting with "qt_"
                // belong to the inner parts of Qt's own widgets, such as a list's viewport.
                // Objects that are neither widget nor layout are not part of the form.
                if (!o->objectName().isEmpty() && !o->objectName().startsWith(QLatin1String("qt_"))
                    && (o->isWidgetType() || qobject_cast<QLayout *>(o)))
                    objects << o;
            }
            for (QObject *o : objects) {
                const QString prefix = o->objectName() + QLatin1Char('.');
                // Parent and children are recorded too, so a widget moved elsewhere counts as a
                // change even if its properties stay the same.
                facts[prefix + "parent"] = o->parent() ? o->parent()->objectName() : QString();
                if (o->isWidgetType())
                    facts[prefix + "children"] = childWidgetNames(o).join(QLatin1Char(','));
                for (const QString &p : props) {
                    const QVariant v = o->property(p.toLatin1().constData());
                    if (v.isValid())
                        facts[prefix + p] = describe(v);
                }
            }
            return facts;
        };

        QDialog bare;
        Ui::BtScannerDialog ui;
        ui.setupUi(&bare);
        const QMap<QString, QString> before = snapshot(&bare);

        BtScannerDialog dialog;
        // Once the first look at the adapter, made on the Bluetooth thread,
        // is back.
        QVERIFY(waitForAdapter(&dialog));
        const QMap<QString, QString> after = snapshot(&dialog);
        // Around the form, not in it: the status line and its Cancel are the
        // widgets added.
        QStringList added;
        // A key that only the real dialog has is cut at the first dot, so "statusArea.enabled"
        // gives "statusArea", and an object is listed once however many keys it brings. A new
        // property on an old object would also put that object's name here.
        for (const QString &key : after.keys()) {
            if (!before.contains(key) && !added.contains(key.section(QLatin1Char('.'), 0, 0)))
                added << key.section(QLatin1Char('.'), 0, 0);
        }
        // The map is sorted by key, so the names come in alphabetical order and not in the order
        // the widgets were made.
        QCOMPARE(added, (QStringList{"cancelPairing", "statusArea"}));

        QStringList changed;
        // Runs over the form's keys, so a widget that vanished is caught as well: its value in the
        // second map is empty and differs from the first.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            // The button row's spacing may only grow: a finger between buttons.
            if (it.key() == QLatin1String("horizontalLayout.spacing"))
                QVERIFY(child<QHBoxLayout>(&dialog, "horizontalLayout")->spacing() >= 6);
            else if (after.value(it.key()) != it.value())
                changed << it.key() + QLatin1String(" -> ") + after.value(it.key());
        }
        // Sorted like the map, with the capital B first. The power box changes its tick but not
        // its enabled state, so there is no "power.enabled" entry. Any further change the
        // constructor makes to a form object has to be added here.
        QCOMPARE(changed, (QStringList{
                              "BtScannerDialog.children -> label,pairedList,label_2,list,scan,clear,quit,groupBox,"
                              "devicename,statusArea,cancelPairing",
                              "devicename.text -> QString(Local Bluetooth Device name:  kestrune-test)",
                              "discoverable.checked -> bool(false)",
                              "discoverable.enabled -> bool(false)",
                              "power.checked -> bool(false)",
                              "scan.enabled -> bool(false)",
                          }));
        // Built without arguments, the dialog has no parent.
        QVERIFY(!dialog.parent());
    }

    // ----- the meta-object --------------------------------------------------

    void slotTable_data()
    {
        // The tag is the slot's index among the class's own methods. moc numbers slots in the
        // order of their declaration, so a slot added or moved in the header shifts the rows after
        // it.
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QMetaMethod::Access>("access");
        QTest::addColumn<QList<QByteArray>>("parameterNames");

        const auto pub = QMetaMethod::Public;
        const auto priv = QMetaMethod::Private;
        const QList<QByteArray> item{"qListWidgetItem"};
        // A parameter without a name in the declaration is reported as an empty name, not left
        // out. These lists therefore also fix how many parameters a slot has.
        const QList<QByteArray> one{""};
        const QList<QByteArray> two{"", ""};
        QTest::newRow("0") << QByteArray("addDevice(QBluetoothDeviceInfo)") << pub << one;
        QTest::newRow("1") << QByteArray("on_power_clicked(bool)") << pub << QList<QByteArray>{"clicked"};
        QTest::newRow("2") << QByteArray("on_discoverable_clicked(bool)") << pub << QList<QByteArray>{"clicked"};
        QTest::newRow("3") << QByteArray("displayPairingMenu(QListWidgetItem*)") << pub << item;
        QTest::newRow("4") << QByteArray("deviceConnected(QBluetoothAddress)") << pub << one;
        QTest::newRow("5") << QByteArray("deviceDisconnected(QBluetoothAddress)") << pub << one;
        QTest::newRow("6") << QByteArray("pairingDisplayConfirmation(QBluetoothAddress,QString)") << pub << two;
        QTest::newRow("7") << QByteArray("pairingDisplayPinCode(QBluetoothAddress,QString)") << pub << two;
        QTest::newRow("8") << QByteArray("onLocalDeviceError(QBluetoothLocalDevice::Error)") << pub << one;
        QTest::newRow("9") << QByteArray("pairingDone(QBluetoothAddress,QBluetoothLocalDevice::Pairing)") << pub << two;
        QTest::newRow("10") << QByteArray("onConfirmPasskey(QString)") << pub << QList<QByteArray>{"passkey"};
        QTest::newRow("11") << QByteArray("requestPairing(QListWidgetItem*)") << pub << item;
        QTest::newRow("12") << QByteArray("displayPairedDialog(QListWidgetItem*)") << pub << item;
        QTest::newRow("13") << QByteArray("pairedListItemClicked(QListWidgetItem*)") << pub << item;
        QTest::newRow("14") << QByteArray("startScan()") << priv << QList<QByteArray>{};
        QTest::newRow("15") << QByteArray("scanFinished()") << priv << QList<QByteArray>{};
        QTest::newRow("16") << QByteArray("hostModeStateChanged(QBluetoothLocalDevice::HostMode)") << priv << one;
    }

    void slotTable()
    {
        QFETCH(QByteArray, signature);
        QFETCH(QMetaMethod::Access, access);
        QFETCH(QList<QByteArray>, parameterNames);

        const QMetaObject &mo = BtScannerDialog::staticMetaObject;
        // Inherited methods come first in a meta-object, so the class's own slot n stands at
        // methodOffset() + n.
        const int index = mo.methodOffset() + QByteArray(QTest::currentDataTag()).toInt();
        // Checked first, so a table longer than the class fails on the index and not on an invalid
        // method.
        QVERIFY(index < mo.methodCount());
        const QMetaMethod method = mo.method(index);
        QCOMPARE(method.methodSignature(), signature);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), access);
        QCOMPARE(method.parameterNames(), parameterNames);
        QCOMPARE(method.returnType(), int(QMetaType::Void));
    }

    // moc puts signals before slots, so a signal of the class's own would
    // shift the slot table; properties and enums would show up in the
    // meta-object as well.
    void declaresNothingButSlots()
    {
        const QMetaObject &mo = BtScannerDialog::staticMetaObject;
        QCOMPARE(mo.superClass(), &QDialog::staticMetaObject);
        QCOMPARE(QByteArray(mo.className()), QByteArray("BtScannerDialog"));
        // The class's own methods begin right where QDialog's end.
        QCOMPARE(mo.methodOffset(), QDialog::staticMetaObject.methodCount());
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            QVERIFY2(mo.method(i).methodType() == QMetaMethod::Slot, mo.method(i).methodSignature().constData());
        // The counts include what is inherited and the offsets are where the class's own entries
        // begin, so equal numbers mean that it adds none.
        QCOMPARE(mo.propertyCount(), mo.propertyOffset());
        QCOMPARE(mo.enumeratorCount(), mo.enumeratorOffset());
        QCOMPARE(mo.constructorCount(), 0);
    }

    // ----- the host-mode mirror ---------------------------------------------

    void hostModeMirror_data()
    {
        // The flags are the adapter's state at the start. With slotMode at -1 the adapter's own
        // state is tested, and another value is handed to the slot directly.
        QTest::addColumn<bool>("powered");
        QTest::addColumn<bool>("discoverable");
        QTest::addColumn<int>("slotMode"); // -1: the adapter's own state
        QTest::addColumn<QString>("expected");

        QTest::newRow("powered off") << false << false << -1 << expectedSwitches(false, false, false);
        // Power decides over the flag: with the adapter off, Discoverable shows unticked and
        // disabled whatever the adapter still holds.
        QTest::newRow("powered off, discoverable flag left set")
            << false << true << -1 << expectedSwitches(false, false, false);
        QTest::newRow("connectable") << true << false << -1 << expectedSwitches(true, false, true);
        QTest::newRow("discoverable") << true << true << -1 << expectedSwitches(true, true, true);
        // BlueZ has no limited-inquiry state: no adapter here can report it,
        // so it is handed to the host-mode slot as Qt would hand it on.
        QTest::newRow("limited inquiry")
            << false << false << int(QBluetoothLocalDevice::HostDiscoverableLimitedInquiry)
            << expectedSwitches(true, false, true);
    }

    void hostModeMirror()
    {
        QFETCH(bool, powered);
        QFETCH(bool, discoverable);
        QFETCH(int, slotMode);
        QFETCH(QString, expected);

        QVERIFY(startSim(powered, discoverable));
        BtScannerDialog dialog;
        QVERIFY(waitForAdapter(&dialog));

        if (slotMode >= 0) {
            // The adapter is off in this row, so the switches first read all off and the slot call
            // has something to change.
            QCOMPARE(switches(&dialog), expectedSwitches(false, false, false));
            // The slot is private, so it is called by name through the meta-object. Caller and
            // dialog share a thread, so the call has finished when the next line compares.
            QVERIFY(QMetaObject::invokeMethod(&dialog, "hostModeStateChanged",
                                              Q_ARG(QBluetoothLocalDevice::HostMode,
                                                    QBluetoothLocalDevice::HostMode(slotMode))));
            QCOMPARE(switches(&dialog), expected);
            return;
        }

        // The first look at the adapter.
        QCOMPARE(switches(&dialog), expected);

        // Then the adapter's reports: away to the opposite power state and back.
        setAdapter(!powered, !powered);
        // Waiting for the opposite state matters: without it the last comparison could pass on the
        // state still shown from before, with no report having come through.
        QTRY_COMPARE(child<QCheckBox>(&dialog, "power")->isChecked(), !powered);
        setAdapter(powered, discoverable);
        QTRY_COMPARE(switches(&dialog), expected);
    }

    void clickingASwitchDrivesTheAdapter_data()
    {
        QTest::addColumn<bool>("powered");
        QTest::addColumn<bool>("discoverable");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("poweredAfter");
        QTest::addColumn<bool>("discoverableAfter");
        QTest::addColumn<QString>("expected");

        // The after columns are what the adapter must hold; "expected" is what the dialog must
        // show. The two can differ, so both are stated.
        QTest::newRow("power off") << true << false << "power" << false << false
                                   << expectedSwitches(false, false, false);
        QTest::newRow("power on") << false << false << "power" << true << false
                                  << expectedSwitches(true, false, true);
        // Switching the power off leaves the adapter's Discoverable flag set, while the dialog
        // shows the box unticked and disabled.
        QTest::newRow("power off while discoverable") << true << true << "power" << false << true
                                                      << expectedSwitches(false, false, false);
        QTest::newRow("discoverable on") << true << false << "discoverable" << true << true
                                         << expectedSwitches(true, true, true);
        QTest::newRow("discoverable off keeps power") << true << true << "discoverable" << true << false
                                                      << expectedSwitches(true, false, true);
    }

    void clickingASwitchDrivesTheAdapter()
    {
        QFETCH(bool, powered);
        QFETCH(bool, discoverable);
        QFETCH(QString, box);
        QFETCH(bool, poweredAfter);
        QFETCH(bool, discoverableAfter);
        QFETCH(QString, expected);

        QVERIFY(startSim(powered, discoverable));
        QVERIFY(world->open());
        BtScannerDialog *dialog = world->dialog.get();
        // The box's name comes from the data row, so one body serves both switches.
        auto *checkBox = dialog->findChild<QCheckBox *>(box);
        QVERIFY(checkBox);

        // A box only takes clicks on its indicator and text; the rest of a
        // stretched box is dead space.
        QStyleOptionButton option;
        // The option carries the box's present size and state to the style, which answers with the
        // indicator's rectangle in the widget's own coordinates, ready for mouseClick().
        option.initFrom(checkBox);
        const QRect indicator = checkBox->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, checkBox);
        QTest::mouseClick(checkBox, Qt::LeftButton, {}, indicator.center());
        // The adapter is waited for first and the dialog last, since the switches settle once the
        // adapter's own report is back.
        QTRY_COMPARE(adapterProperty("Powered").toBool(), poweredAfter);
        QTRY_COMPARE(adapterProperty("Discoverable").toBool(), discoverableAfter);
        QTRY_COMPARE(switches(dialog), expected);
    }

    // BlueZ refuses to power the adapter (rfkill's block, a failing
    // controller): the box goes back to what the adapter holds, the status
    // line says why, and once the refusal is over one tap powers it on.
    void refusedPowerOnReturnsTheBoxAndSaysWhy_data()
    {
        // Both refusals share the first sentence of the notice; the blocked adapter adds a second
        // one with the cause.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("notice");
        QTest::newRow("blocked by rfkill")
            << "org.bluez.Error.Blocked"
            << "Bluetooth could not be switched on. The adapter is blocked by the system's radio switch.";
        QTest::newRow("failed") << "org.bluez.Error.Failed" << "Bluetooth could not be switched on.";
    }

    void refusedPowerOnReturnsTheBoxAndSaysWhy()
    {
        QFETCH(QString, error);
        QFETCH(QString, notice);
        QVERIFY(startSim(false, false));
        QVERIFY(world->open());
        QVERIFY(world->waitForPairingStatus());
        BtScannerDialog *dialog = world->dialog.get();
        auto *power = child<QCheckBox>(dialog, "power");
        auto *status = child<BtStatusArea>(dialog, "statusArea");
        QTRY_COMPARE(switches(dialog), expectedSwitches(false, false, false));
        // Set up after the dialog has settled, so messages from the start do not get into the
        // count below.
        LogCapture log;

        world->sim.setPowerRefusal(error);
        QStyleOptionButton option;
        option.initFrom(power);
        const QPoint indicator =
            power->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, power).center();
        QTest::mouseClick(power, Qt::LeftButton, {}, indicator);
        // The click ticks the box at once, so reading all off again means that the dialog has
        // taken the tick back.
        QTRY_COMPARE(switches(dialog), expectedSwitches(false, false, false));
        QTRY_COMPARE(status->notice(), notice);
        QVERIFY(status->isVisible());
        QVERIFY(!adapterProperty("Powered").toBool());
        // The error name stands in quotes in the log line. Exactly one such line is expected, so a
        // request repeated on its own would fail the test.
        const QString refusal = QStringLiteral("Powered true refused: \"%1\"").arg(error);
        QVERIFY2(countOf(log.messages(), refusal) == 1, qPrintable(log.messages().join(QLatin1Char('\n'))));

        world->sim.setPowerRefusal(QString());
        // A single click is enough because the box was put back to unticked. Had it kept its tick,
        // this click would have asked for power off.
        QTest::mouseClick(power, Qt::LeftButton, {}, indicator);
        QTRY_VERIFY(adapterProperty("Powered").toBool());
        QTRY_COMPARE(switches(dialog), expectedSwitches(true, false, true));
    }

    // Only clicks reach the adapter: the mirror, and any other check state
    // set from code, leave it alone.
    void checkStatesFromCodeCallNoClickSlot()
    {
        QVERIFY(startSim(true, true));
        BtScannerDialog dialog;
        QVERIFY(waitForAdapter(&dialog));
        // Counts the property writes that reached this test's adapter. The blank at the end
        // matters: without it, counting for hci1 would also take in hci10.
        const auto sets = [this] {
            return countOf(world->sim.callLog(), QStringLiteral("Set /org/bluez/") + adapter + QLatin1Char(' '));
        };
        // Another program switches the adapter off: the mirror follows.
        setAdapter(false, false);
        QTRY_COMPARE(switches(&dialog), expectedSwitches(false, false, false));
        // Taken after the mirror has followed, so a write caused by the mirroring before this
        // point is outside this comparison; the property checks below cover the adapter's values.
        const int setsBefore = sets();

        // Both boxes start unticked, so each of the four calls really changes a state and sends
        // toggled(). Setting a state the box already has would send nothing and prove nothing.
        child<QCheckBox>(&dialog, "discoverable")->setChecked(true);
        child<QCheckBox>(&dialog, "power")->setChecked(true);
        child<QCheckBox>(&dialog, "power")->setChecked(false);
        child<QCheckBox>(&dialog, "discoverable")->setChecked(false);

        // A write would arrive with a delay, so one look right now could miss it. The condition
        // has to hold over a span of time instead.
        QVERIFY(staysFor([&] {
            return sets() == setsBefore && !adapterProperty("Powered").toBool()
                && !adapterProperty("Discoverable").toBool();
        }, 300));
    }

    // ----- Scan, Clear, Quit ------------------------------------------------

    // While a scan runs, Scan reads "Stop" and stops it; the lists stay as
    // they are.
    void scanReadsStopAndStopsTheScan()
    {
        QVERIFY(startSim());
        QVERIFY(world->open());
        BtScannerDialog *dialog = world->dialog.get();
        auto *scan = child<QPushButton>(dialog, "scan");
        auto *list = child<QListWidget>(dialog, "list");
        auto *pairedList = child<QListWidget>(dialog, "pairedList");
        // One entry in each list beforehand: if starting or stopping a scan emptied a list, the
        // counts of 1 below would fail. The adapter has no devices, so nothing is added either.
        list->addItem(QStringLiteral("00:11:22:33:44:55 earlier find"));
        pairedList->addItem(QStringLiteral("00:11:22:33:44:66 paired before"));

        QTest::mouseClick(scan, Qt::LeftButton);
        // The label changes within the click itself and is compared at once. The adapter starts
        // discovering later, so that is waited for.
        QCOMPARE(scan->text(), QStringLiteral("Stop"));
        QTRY_VERIFY(adapterProperty("Discovering").toBool());
        QVERIFY(scan->isEnabled());
        QCOMPARE(list->count(), 1);
        QCOMPARE(pairedList->count(), 1);

        QTest::mouseClick(scan, Qt::LeftButton);
        QCOMPARE(scan->text(), QStringLiteral("Scan"));
        QTRY_VERIFY(!adapterProperty("Discovering").toBool());
        // Qt's canceled() after the stop changes nothing more; a new scan
        // starts as the first did.
        QVERIFY(staysFor([scan] { return scan->text() == QLatin1String("Scan") && scan->isEnabled(); }, 200));
        QTest::mouseClick(scan, Qt::LeftButton);
        QCOMPARE(scan->text(), QStringLiteral("Stop"));
        QTRY_VERIFY(adapterProperty("Discovering").toBool());
        // The agent's finished() at the end of the restarted scan; its real
        // 20 s end is scanEndsWithTheAgentsFinished, and BlueZ gives no other
        // way to end a scan that Qt reports as finished.
        QVERIFY(QMetaObject::invokeMethod(dialog, "scanFinished"));
        // Called in the dialog's own thread, the slot has already run here, so no waiting is
        // needed.
        QCOMPARE(scan->text(), QStringLiteral("Scan"));
        QVERIFY(scan->isEnabled());
        QCOMPARE(list->count(), 1);
        QCOMPARE(pairedList->count(), 1);
    }

    // The agent's own end of a scan, with its real 20 s default: the button
    // reads Scan again through finished(), which Qt emits after it has asked
    // the adapter to stop discovering.
    void scanEndsWithTheAgentsFinished()
    {
        QVERIFY(startSim());
        BtScannerDialog dialog;
        QVERIFY(waitForAdapter(&dialog));
        auto *scan = child<QPushButton>(&dialog, "scan");
        QTest::mouseClick(scan, Qt::LeftButton);
        QCOMPARE(scan->text(), QStringLiteral("Stop"));
        QTRY_VERIFY(adapterProperty("Discovering").toBool());

        // The usual QTRY timeout of five seconds would end long before the scan does. 40000 ms is
        // twice the agent's 20 s and leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(scan->text(), QStringLiteral("Scan"), 40000);
        QVERIFY(scan->isEnabled());
        // Compared without waiting: the request to stop comes before finished(), so by the time
        // the button reads Scan the adapter has already stopped.
        QVERIFY(!adapterProperty("Discovering").toBool());
    }

    void clearEmptiesTheAvailableListOnly_data()
    {
        QTest::addColumn<bool>("scanning");
        QTest::newRow("idle") << false;
        QTest::newRow("during a scan") << true;
    }

    void clearEmptiesTheAvailableListOnly()
    {
        QFETCH(bool, scanning);
        QVERIFY(startSim());
        // Gives the scan something to find, which the scanning row waits for below.
        world->sim.addDevice(QStringLiteral("11:22:33:44:55:66"), QStringLiteral("My Phone"), adapter);
        QVERIFY(world->open());
        BtScannerDialog *dialog = world->dialog.get();
        auto *list = child<QListWidget>(dialog, "list");
        auto *pairedList = child<QListWidget>(dialog, "pairedList");
        auto *scan = child<QPushButton>(dialog, "scan");
        list->addItem(QStringLiteral("AA:BB:CC:DD:EE:01 one"));
        list->addItem(QStringLiteral("AA:BB:CC:DD:EE:02 two"));
        pairedList->addItem(QStringLiteral("AA:BB:CC:DD:EE:03 paired"));
        if (scanning) {
            QTest::mouseClick(scan, Qt::LeftButton);
            QTRY_VERIFY(adapterProperty("Discovering").toBool());
            // The find has to be in the list before Clear is clicked. If it came in afterwards,
            // the list would hold an entry again and the count of 0 would fail.
            QTRY_VERIFY(!list->findItems(QStringLiteral("My Phone"), Qt::MatchEndsWith).isEmpty());
        }

        QTest::mouseClick(child<QPushButton>(dialog, "clear"), Qt::LeftButton);
        QCOMPARE(list->count(), 0);
        QCOMPARE(pairedList->count(), 1);
        QCOMPARE(pairedList->item(0)->text(), QStringLiteral("AA:BB:CC:DD:EE:03 paired"));
        // A scan in progress goes on.
        QCOMPARE(scan->text(), scanning ? QStringLiteral("Stop") : QStringLiteral("Scan"));
        // No waiting here: the adapter was already in this state before the click, and Clear must
        // not have changed it.
        QCOMPARE(adapterProperty("Discovering").toBool(), scanning);

        // What was cleared is listed again when it is next reported.
        dialog->addDevice(QBluetoothDeviceInfo(QBluetoothAddress(QStringLiteral("AA:BB:CC:DD:EE:01")),
                                               QStringLiteral("one"), 0));
        // The entry comes back, so clearing also makes the dialog forget which devices it has
        // listed. A count of 1 further shows that none of the other entries returned.
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), QStringLiteral("AA:BB:CC:DD:EE:01 one"));
    }

    void quitAcceptsTheDialog()
    {
        QVERIFY(startSim());
        QVERIFY(world->open());
        BtScannerDialog *dialog = world->dialog.get();
        // Quit closes the dialog by accepting it. Both signals are watched, since a dialog that
        // was rejected would be hidden just the same and only the signals and the result code
        // differ.
        QSignalSpy accepted(dialog, &QDialog::accepted);
        QSignalSpy rejected(dialog, &QDialog::rejected);
        QTest::mouseClick(child<QPushButton>(dialog, "quit"), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(rejected.count(), 0);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(!dialog->isVisible());
    }

    // ----- the device name, errors ------------------------------------------

    void deviceNameLabel_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::newRow("adapter alias") << QStringLiteral("Kitchen Pi");
        QTest::newRow("empty alias ends in the two blanks") << QStringLiteral("");
        // A name put through a further QString::arg() would have its "%1" replaced. The label must
        // show it unchanged.
        QTest::newRow("alias with percent signs") << QStringLiteral("lab %1 50%");
    }

    void deviceNameLabel()
    {
        QFETCH(QString, alias);
        QVERIFY(startSim(true, false, alias));
        BtScannerDialog dialog;
        QVERIFY(waitForAdapter(&dialog));
        // The expected text is joined with a plain plus, so percent signs in the alias have no
        // meaning here.
        QCOMPARE(child<QLabel>(&dialog, "devicename")->text(), QLatin1String(namePrefix) + alias);
    }

    // An adapter error reaches the log through the error() connection and
    // changes nothing else. Pairing with an entry that holds no address makes
    // the adapter object report PairingError.
    void adapterErrorIsLoggedOnly()
    {
        QVERIFY(startSim());
        // Pairing goes out only once the program's agent is registered.
        QVERIFY(world->open());
        BtScannerDialog &dialog = *world->dialog;
        // Taken before the error, to show afterwards that it moved none of the switches.
        const QString before = switches(&dialog);
        LogCapture log;

        auto *list = child<QListWidget>(&dialog, "list");
        list->addItem(QStringLiteral("not-an-address Phone"));
        doubleClick(list, list->item(0));
        // The log line starts with the full signature of the slot, so the match proves which
        // function logged it, and ends with the name of the error.
        const QString pairingError = QStringLiteral(
            "void BtScannerDialog::onLocalDeviceError(QBluetoothLocalDevice::Error) QBluetoothLocalDevice::PairingError");
        QTRY_VERIFY2(log.contains(pairingError), qPrintable(log.messages().join(QLatin1Char('\n'))));

        // An error no adapter here can be made to report, as Qt hands it on.
        QVERIFY(QMetaObject::invokeMethod(&dialog, "onLocalDeviceError",
                                          Q_ARG(QBluetoothLocalDevice::Error, QBluetoothLocalDevice::UnknownError)));
        // The slot runs within the call above, so its message must be the last one in the log by
        // now.
        QCOMPARE(log.messages().constLast(),
                 QStringLiteral("void BtScannerDialog::onLocalDeviceError(QBluetoothLocalDevice::Error) "
                                "QBluetoothLocalDevice::UnknownError"));
        QCOMPARE(switches(&dialog), before);
        // No message box or other dialog may have been opened for the error.
        QVERIFY(dialog.findChildren<QDialog *>().isEmpty());
    }
    // ----- teardown ---------------------------------------------------------

    // The dialog deletes the agent and then the adapter object itself; the
    // bridge and the widgets go afterwards, as the dialog's children.
    void destructorDeletesAgentAndAdapterBeforeChildren()
    {
        QVERIFY(startSim());
        // A failed QVERIFY returns from the test early. The guard's destructor makes sure that
        // recording is stopped on that way out too.
        struct HookGuard {
            ~HookGuard() { ObjectBirths::stop(); }
        } guard;
        // Recording has to begin before the dialog exists, or the agent and the adapter object
        // would not be among the recorded births.
        QVERIFY(ObjectBirths::start());
        ScriptedTool tool;
        // Held by pointer so that the test can destroy the dialog at a chosen moment and look at
        // the record afterwards.
        std::unique_ptr<BtScannerDialog> dialog(new BtScannerDialog(nullptr, ScriptedTool::program()));
        // Not shown: the discovery agent and the tool follow at the first
        // event-loop turn.
        QVERIFY(tool.waitReady());

        // Made on the Bluetooth thread, the agent once the adapter object is
        // there; each reports its real class once made.
        QObject *agent = nullptr;
        QObject *adapterObject = nullptr;
        const auto bothMade = [&agent, &adapterObject] {
            // The objects are made on the Bluetooth thread while this one reads, so the shared
            // table is read under its mutex.
            QMutexLocker lock(&ObjectBirths::mutex);
            for (auto it = ObjectBirths::alive.cbegin(); it != ObjectBirths::alive.cend(); ++it) {
                if (qobject_cast<QBluetoothDeviceDiscoveryAgent *>(it.key()))
                    agent = it.key();
                else if (qobject_cast<QBluetoothLocalDevice *>(it.key()))
                    adapterObject = it.key();
            }
            return agent && adapterObject;
        };
        QTRY_VERIFY(bothMade());
        // Both objects are known now, so further births are of no interest. Destructions are still
        // recorded until stop().
        ObjectBirths::stopBirths();
        {
            // Clearing the record means that the positions below count the dialog's teardown and
            // nothing before it. The block ends the lock, so it is not held while the dialog is
            // being destroyed.
            QMutexLocker lock(&ObjectBirths::mutex);
            ObjectBirths::destroyed.clear();
        }
        // With no parent, neither object would be deleted by Qt's ownership, so their entries in
        // the record come from an explicit delete.
        QVERIFY(!agent->parent() && !adapterObject->parent());
        // The addresses are taken while the objects live. After the reset they serve only as keys
        // into the record and must not be dereferenced.
        QObject *bridge = dialog->findChild<BtProcess *>();
        QObject *list = dialog->findChild<QListWidget *>(QStringLiteral("list"));
        QObject *power = dialog->findChild<QCheckBox *>(QStringLiteral("power"));
        QVERIFY(bridge && list && power);

        dialog.reset();
        ObjectBirths::stop();

        QMutexLocker lock(&ObjectBirths::mutex);
        // indexOf() gives -1 for an object that was not destroyed. The agent is checked against 0,
        // and because the others must come after it, they cannot be missing either. An agent at 0
        // and an adapter object at 1 would leave 2 and up for the bridge and the widgets.
        const int agentGone = ObjectBirths::destroyed.indexOf(agent);
        const int adapterGone = ObjectBirths::destroyed.indexOf(adapterObject);
        QVERIFY(agentGone >= 0);
        QVERIFY(adapterGone > agentGone);
        for (QObject *later : {bridge, list, power})
            QVERIFY(ObjectBirths::destroyed.indexOf(later) > adapterGone);
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots as
// tests. The moc output is included after it because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(tst_BtScannerDialog)
#include "tst_btscannerdialog.moc"
