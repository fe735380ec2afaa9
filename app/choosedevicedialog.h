#pragma once
// The "Choose Device" dialog: the device nodes that may be the player's USB
// link, each with what the kernel tells of its USB device, and a field to
// type a path. OK gives the chosen path; the dialog itself writes nothing.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class TChooseDeviceFrm : public QDialog {
    Q_OBJECT
public:
    // Lists the nodes below DevRoot with their strings from SysRoot; DevicePath
    // is the proposal shown in the path field.
    TChooseDeviceFrm(const QString& DevicePath, const QString& DevRoot, const QString& SysRoot,
                     QWidget* parent = nullptr);

    // Shows the dialog modally over the machine's /dev and /sys. DevicePath
    // holds the proposal on entry and the choice on return; false for Cancel.
    static bool Execute(QWidget* parent, QString& DevicePath);

    // The path OK gives: the field's text without blanks at its ends.
    QString DevicePath() const;
    // Lists the nodes again (after the player was plugged in, say).
    void btnRefreshClick();

    QLabel* lblDevices = nullptr;
    QTreeWidget* ListViewDevices = nullptr; // columns "Device" and "USB device"
    QLabel* lblNoDevices = nullptr;         // shown when nothing is listed
    QLabel* lblDevicePath = nullptr;
    QLineEdit* edtDevicePath = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void ListViewDevicesSelectionChanged();
    void UpdateOK();

    QString FDevRoot;
    QString FSysRoot;
};
