// The "Choose Device" dialog; the listing itself is platform/usbdevices.

#include "app/choosedevicedialog.h"

#include "platform/usbdevices.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Builds the widgets, connects them, then fills the list. The path field holds the result: a
// selected row only copies its path there, so a typed path and a listed one leave the dialog the
// same way.
TChooseDeviceFrm::TChooseDeviceFrm(const QString& DevicePath, const QString& DevRoot, const QString& SysRoot,
                                   QWidget* parent)
    : QDialog(parent)
    , FDevRoot(DevRoot)
    , FSysRoot(SysRoot)
{
    setObjectName(QStringLiteral("ChooseDeviceFrm"));
    setWindowTitle(QStringLiteral("Choose Device"));

    lblDevices = new QLabel(QStringLiteral("Device nodes that may be the player's USB link:"), this);
    ListViewDevices = new QTreeWidget(this);
    ListViewDevices->setObjectName(QStringLiteral("ListViewDevices"));
    ListViewDevices->setHeaderLabels({ QStringLiteral("Device"), QStringLiteral("USB device") });
    ListViewDevices->setRootIsDecorated(false);
    ListViewDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewDevices->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    lblNoDevices = new QLabel(
        QStringLiteral("No USB serial device node was found. Is the player plugged in, and does a udev rule "
                       "give its USB link a driver? (README: \"Connecting a real player\".)"),
        this);
    lblNoDevices->setObjectName(QStringLiteral("lblNoDevices"));
    lblNoDevices->setWordWrap(true);

    lblDevicePath = new QLabel(QStringLiteral("Device path:"), this);
    edtDevicePath = new QLineEdit(DevicePath, this);
    edtDevicePath->setObjectName(QStringLiteral("edtDevicePath"));
    lblDevicePath->setBuddy(edtDevicePath);

    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter in the
    // path field could press Refresh instead of OK.
    btnRefresh->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QDialogButtonBox::Ok);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = buttons->addButton(QDialogButtonBox::Cancel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* listRow = new QHBoxLayout;
    listRow->addWidget(lblDevices, 1);
    listRow->addWidget(btnRefresh);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(lblDevicePath);
    pathRow->addWidget(edtDevicePath, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(listRow);
    layout->addWidget(ListViewDevices, 1);
    layout->addWidget(lblNoDevices);
    layout->addLayout(pathRow);
    layout->addWidget(buttons);
    // Wide enough for a serial/by-id name and its USB strings side by side.
    resize(800, 320);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(btnRefresh, &QPushButton::clicked, this, &TChooseDeviceFrm::btnRefreshClick);
    connect(ListViewDevices, &QTreeWidget::itemSelectionChanged, this,
            &TChooseDeviceFrm::ListViewDevicesSelectionChanged);
    // The first click of the pair has already selected the row and put its path in the field, so
    // accepting here gives the row under the mouse.
    connect(ListViewDevices, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(edtDevicePath, &QLineEdit::textChanged, this, &TChooseDeviceFrm::UpdateOK);

    // This must follow the connections, since the first selection reaches the path field only
    // through the selection signal. UpdateOK is still called afterwards: textChanged stays silent
    // when the text does not change, as with an empty field and no nodes.
    btnRefreshClick();
    UpdateOK();
}

bool TChooseDeviceFrm::Execute(QWidget* parent, QString& DevicePath)
{
    TChooseDeviceFrm dialog(DevicePath, QStringLiteral("/dev"), QStringLiteral("/sys"), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Written after OK alone, so on Cancel the caller's proposal stays as it was.
    DevicePath = dialog.DevicePath();
    return true;
}

QString TChooseDeviceFrm::DevicePath() const
{
    return edtDevicePath->text().trimmed();
}

void TChooseDeviceFrm::btnRefreshClick()
{
    // Clearing also drops the selection, but the selection handler ignores an empty one, so the
    // field's text survives to serve as the proposal below.
    ListViewDevices->clear();
    const QList<TUsbDeviceNode> nodes = ListUsbDeviceNodes(FDevRoot, FSysRoot);
    for (const TUsbDeviceNode& node : nodes) {
        // Passing the tree as parent appends the row and gives the tree ownership, so clear()
        // deletes it on the next refresh.
        auto* item = new QTreeWidgetItem(ListViewDevices, { node.Path, UsbDeviceDescription(node) });
        item->setToolTip(0, item->text(1));
    }
    lblNoDevices->setVisible(nodes.isEmpty());
    // The proposal is kept when it is listed or was typed; an empty field
    // takes the name the udev rule gives, else the first node.
    const QString proposal = DevicePath();
    QTreeWidgetItem* select = nullptr;
    for (int i = 0; i < ListViewDevices->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ListViewDevices->topLevelItem(i);
        // With an empty field, "/dev/vorlo" matches and "/dev/ttyUSB0" does not. Otherwise the
        // whole path must be equal, case included. The loop runs on after a match, so the last
        // match wins.
        if (proposal.isEmpty() ? item->text(0).endsWith(QStringLiteral("/vorlo")) : item->text(0) == proposal)
            select = item;
    }
    // With no rows topLevelItem(0) is null and nothing gets selected. A typed path that is not
    // listed also selects nothing, which keeps it from being overwritten.
    if (!select && proposal.isEmpty())
        select = ListViewDevices->topLevelItem(0);
    if (select)
        ListViewDevices->setCurrentItem(select);
}

void TChooseDeviceFrm::ListViewDevicesSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = ListViewDevices->selectedItems();
    if (!selected.isEmpty())
        edtDevicePath->setText(selected.first()->text(0));
}

void TChooseDeviceFrm::UpdateOK()
{
    // DevicePath() trims, so a field holding only blanks disables OK as an empty one does.
    btnOK->setEnabled(!DevicePath().isEmpty());
}
